// The head tracker's camera supervision on the real Video4Linux layer and emulated webcams: the
// first-frame check and the restart after it, and cameras plugged in and pulled out while it
// runs. The tracker's queue runs on the test's thread in virtual time; the capture and udev
// threads post into it from outside.
#include <deque>
#include <mutex>

#include "core/manual_executor.h"
#include "integration/camera/emulated_webcam_fixture.h"
#include "platform/sim/face_analyzer.h"
#include "tracking/head_tracker.h"
#include "tracking/tracking_log.h"

namespace orvanti::emulated {
namespace {

// A manual executor that other threads may post to: their tasks wait in an inbox until the test
// thread moves them over. Timers are armed only by the tracker, on the test thread.
class Inbox final : public Executor {
public:
    explicit Inbox(ManualExecutor& queue) : queue_(queue) {}
    void post(Task fn) override {
        inbox_.change([&] { tasks_.push_back(std::move(fn)); });
    }
    TaskHandle after(double seconds, Task fn) override {
        return queue_.after(seconds, std::move(fn));
    }
    TaskHandle every(double seconds, Task fn) override {
        return queue_.every(seconds, std::move(fn));
    }

    // Runs what arrives, on this thread, until the condition holds; false after the bound.
    bool runUntil(ManualClock& clock, const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            for (Task& task : take()) queue_.post(std::move(task));
            clock.runDue();
            if (condition()) return true;
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) return false;
            inbox_.waitFor([&] { return !tasks_.empty(); },
                           std::chrono::duration_cast<std::chrono::milliseconds>(left));
        }
    }

private:
    std::deque<Task> take() {
        return inbox_.with([&] { return std::exchange(tasks_, {}); });
    }
    ManualExecutor& queue_;
    Reports inbox_;
    std::deque<Task> tasks_;
};

class HeadTrackerWebcamTest : public EmulatedWebcamTest {
protected:
    HeadTrackerWebcamTest() {
        TrackingLog::setUp(clock, nullptr, nullptr);
        tracker = HeadTracker::create(cameras, analyzer, queue, main, clock);
        tracker->onError = [this](const std::optional<std::string>& error) {
            errors.push_back(error.value_or("recovered"));
        };
        tracker->onPose = [](std::optional<Pose>) {};
    }
    ~HeadTrackerWebcamTest() override {
        tracker.reset();
        TrackingLog::reset();
    }

    // Runs the tracker until it has reported `count` errors or recoveries in all.
    bool runUntilReports(std::size_t count) {
        return queue.runUntil(clock, [&] { return errors.size() >= count; });
    }

    ManualClock clock{0.0};
    ManualExecutor manual{clock};
    Inbox queue{manual};
    ManualExecutor main{clock};
    sim::FaceAnalyzer analyzer;
    std::shared_ptr<HeadTracker> tracker;
    std::vector<std::string> errors;
};

TEST_F(HeadTrackerWebcamTest, ACameraThatSendsNothingIsReportedAndRecoversOnTheRestart) {
    auto& webcam = webcams.plug(WebcamSpec::mjpegOnly());
    webcam.stall(true);
    tracker->start(std::nullopt);
    ASSERT_TRUE(queue.runUntil(clock, [&] { return webcam.streaming(); }));
    clock.advance(HeadTracker::firstFrameTimeout - 0.1);
    EXPECT_TRUE(errors.empty());
    clock.advance(0.1);
    EXPECT_EQ(errors, (std::vector<std::string>{"Camera isn't sending video"}));
    EXPECT_FALSE(webcam.streaming());
    EXPECT_EQ(webcam.handles(), 0) << "a failed camera is let go";

    // The supervisor's retry starts the tracker again; the camera sends this time.
    webcam.stall(false);
    tracker->start(std::nullopt);
    ASSERT_TRUE(runUntilReports(2));
    EXPECT_EQ(errors.back(), "recovered");
    EXPECT_TRUE(webcam.streaming());
}

TEST_F(HeadTrackerWebcamTest, ACameraInUseElsewhereIsTakenOnceTheOtherProgramLetsGo) {
    auto& webcam = webcams.plug(WebcamSpec::yuyv());
    webcam.holdElsewhere(true);
    tracker->start(std::nullopt);
    ASSERT_TRUE(runUntilReports(1));
    EXPECT_EQ(errors, (std::vector<std::string>{"Camera is in use by another application"}));
    EXPECT_EQ(webcam.handles(), 0) << "not kept open meanwhile";

    webcam.holdElsewhere(false);
    tracker->start(std::nullopt);  // the supervisor's retry
    ASSERT_TRUE(runUntilReports(2));
    EXPECT_EQ(errors.back(), "recovered");
    EXPECT_TRUE(webcam.streaming());
}

TEST_F(HeadTrackerWebcamTest, CamerasPluggedInAndPulledOutReachTheTracker) {
    tracker->start(std::nullopt);
    ASSERT_TRUE(runUntilReports(1));
    EXPECT_EQ(errors, (std::vector<std::string>{"No usable camera found"}));

    // Plugged in while the tracker waits: it captures without being asked again.
    auto& webcam = webcams.plug(WebcamSpec::yuyv());
    ASSERT_TRUE(runUntilReports(2));
    EXPECT_EQ(errors.back(), "recovered");
    EXPECT_TRUE(webcam.streaming());

    // Pulled out mid-stream, with no other camera left.
    webcam.unplug();
    ASSERT_TRUE(runUntilReports(3));
    EXPECT_EQ(errors.back(), "No usable camera found");

    // Plugged back in: capture resumes by itself.
    webcam.plugIn();
    ASSERT_TRUE(runUntilReports(4));
    EXPECT_EQ(errors.back(), "recovered");
    EXPECT_TRUE(webcam.streaming());
}

// With two cameras, pulling out the one in use moves capture to the other.
TEST_F(HeadTrackerWebcamTest, PullingOutTheCameraInUseMovesToTheOther) {
    auto& first = webcams.plug(WebcamSpec::mjpegOnly());
    WebcamSpec other = WebcamSpec::yuyv();
    other.port = 3;
    auto& second = webcams.plug(other);
    tracker->start(std::nullopt);
    ASSERT_TRUE(runUntilReports(1));
    ASSERT_EQ(errors.back(), "recovered");
    ASSERT_TRUE(first.streaming());

    first.unplug();
    ASSERT_TRUE(queue.runUntil(clock, [&] { return second.streaming() && errors.size() >= 2; }));
    EXPECT_EQ(errors, (std::vector<std::string>{"recovered", "recovered"}))
        << "no error shows for a camera that another one replaces";
}

}  // namespace
}  // namespace orvanti::emulated
