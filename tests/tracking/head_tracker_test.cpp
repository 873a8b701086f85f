/*
 * Tests HeadTracker against a simulated camera system and a scripted face analyzer, with a manual
 * clock behind both executors so that timers, queued callbacks and frames run when the test
 * advances the clock or runs due work. The fixture turns each onPose and onError call into an
 * event string, and the session keeps every configuration. Tests therefore compare exact histories
 * of camera choices and of "pose", "noface", "error ..." and "recovered". Covered are camera
 * choice and restarts, the first-frame watchdog and runtime failures, frame pacing, the measured
 * pose and its per-signal One Euro smoothing, the eye hold, blink rejection against the typical
 * openness, and an optional eye landmark reader.
 */
#include "tracking/head_tracker.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <thread>

#include "core/manual_executor.h"
#include "platform/sim/camera.h"
#include "platform/sim/face_analyzer.h"
#include "tracking/tracking_log.h"

namespace orvanti {
namespace {

using platform::CameraDevice;
using platform::CameraKind;
using platform::FaceLandmarks;
using platform::FaceObservation;
using platform::NormalizedPoint;
using platform::NormalizedRect;
using Analysis = sim::FaceAnalyzer::Analysis;

// One pacing slot: the 30 fps run below yields a pose for every other frame, 15 in a second.
constexpr double period = 1.0 / 15;

CameraDevice camera(std::string id, CameraKind kind = CameraKind::external,
                    std::string name = "Cam", std::string model = "UVC") {
    return CameraDevice{std::move(id), std::move(name), std::move(model), kind, true};
}

// Landmarks whose left eye reads exactly (x, y, openness) when all three are dyadic.
FaceLandmarks eyesReading(double x, double y, double openness) {
    // Eye corners sit at x 0.25 and 0.5, so w is the eye width and the lids are h = openness × w
    // apart. The pupil is offset x × w and y × w from the centre, which the tracker reads back
    // divided by w. With openness 0.5, h is 0.125 and cy is 0.5625. Dyadic inputs keep every
    // product exact, so tests can compare with EXPECT_EQ.
    const double w = 0.25, h = openness * w, cx = 0.375, cy = 0.5 + h / 2;
    FaceLandmarks marks;
    marks.leftEye = std::vector<NormalizedPoint>{{0.25, cy}, {cx, 0.5 + h}, {0.5, cy}, {cx, 0.5}};
    marks.leftPupil = std::vector<NormalizedPoint>{{cx + x * w, cy + y * w}};
    return marks;
}

// Its midpoint (0.5, 0.375) and height 0.5 are the face=, fx= and fy= values of the expected first
// pose.
const NormalizedRect faceBox{0.25, 0.125, 0.5, 0.5};

// Yaw and pitch are in radians; the poses report them in degrees. Without landmarks the face still
// gives a pose, only without eye values.
Analysis faceWith(std::optional<FaceLandmarks> marks, double yaw = 0.5, double pitch = -0.25) {
    Analysis a;
    a.faces = {FaceObservation{faceBox, yaw, pitch}};
    if (marks) a.landmarks = platform::LandmarkObservation{faceBox, std::move(marks)};
    return a;
}

// Stands in for the eye reader: records every face box it is asked about and returns whatever
// answer holds, none until a test sets one.
class FakeIris final : public EyeLandmarkReader {
public:
    std::optional<EyeReading> reading(const platform::ImageBuffer&, const NormalizedRect& box,
                                      const FaceLandmarks&) override {
        boxes.push_back(box);
        return answer;
    }
    std::optional<EyeReading> answer;
    std::vector<NormalizedRect> boxes;
};

class HeadTrackerTest : public ::testing::Test {
protected:
    HeadTrackerTest() {
        // The log is stamped from the manual clock, so lines start with its time, as in "1.000
        // frame ...".
        TrackingLog::setUp(clock, nullptr, nullptr);
        makeTracker(nullptr);
    }
    ~HeadTrackerTest() override {
        // The tracker is destroyed before the log it writes to is reset.
        tracker.reset();
        TrackingLog::reset();
    }

    // Replaces the tracker, optionally with an eye reader, and turns every callback into an event
    // string. onError's nullopt, the end of an error, becomes "recovered".
    void makeTracker(std::unique_ptr<EyeLandmarkReader> iris) {
        tracker = HeadTracker::create(cameras, analyzer, queue, main, clock, std::move(iris));
        tracker->onPose = [this](std::optional<Pose> pose) {
            events.push_back(pose ? "pose" : "noface");
            poses.push_back(pose);
        };
        tracker->onError = [this](std::optional<std::string> error) {
            events.push_back(error ? "error " + *error : "recovered");
        };
    }

    void start(std::optional<std::string> id = std::nullopt) {
        tracker->start(std::move(id));
        clock.runDue();
    }
    // A frame from the running camera, handled at once.
    void frame(bool withImage = true) {
        session().pushFrame(withImage ? std::optional(sim::CaptureState::tinyImage())
                                      : std::nullopt);
        clock.runDue();
    }
    sim::CaptureState& session() { return cameras.session(); }
    std::vector<std::string> configured() const {
        std::vector<std::string> ids;
        // The simulated session keeps every configuration applied, in order, so this is the whole
        // history of cameras the tracker has used. session() is non-const, hence the cast.
        for (const auto& c : const_cast<sim::CameraSystem&>(cameras).session().configurations())
            ids.push_back(c.device.uniqueID);
        return ids;
    }
    // Hands back the events since the last call and clears them, so each check sees only what its
    // own steps caused.
    std::vector<std::string> takeEvents() { return std::exchange(events, {}); }

    // Time starts at 0 so sums of dyadic steps stay exact.
    ManualClock clock{0.0};
    sim::CameraSystem cameras;
    sim::FaceAnalyzer analyzer;
    ManualExecutor queue{clock};
    ManualExecutor main{clock};
    std::vector<std::string> events;
    std::vector<std::optional<Pose>> poses;
    std::shared_ptr<HeadTracker> tracker;
};

using Strings = std::vector<std::string>;

// The cases show the rule HeadTracker::device keeps. A connected chosen id wins. Otherwise it
// takes the first real external camera, then a built-in one, skipping cameras marked virtual by
// kind, name or model. Only when every camera is virtual is the first of them taken, and no camera
// gives none.
TEST(CameraChoiceTest, ChosenCameraElseAutomaticChoice) {
    const auto builtIn = camera("b", CameraKind::builtIn, "Integrated Camera");
    const auto external = camera("e", CameraKind::external, "Desk Cam");
    const auto virtualByName = camera("v1", CameraKind::external, "OBS Virtual Camera");
    const auto virtualByModel = camera("v2", CameraKind::external, "Loop", "VIRTUAL device");
    const auto loopback = camera("l", CameraKind::virtualCamera, "Loopback");
    struct Case {
        const char* name;
        std::vector<CameraDevice> devices;
        std::optional<std::string> id;
        std::optional<std::string> chosen;
    };
    const Case cases[] = {
        {"no camera", {}, std::nullopt, std::nullopt},
        {"no camera, with an id", {}, "e", std::nullopt},
        {"chosen id", {builtIn, external}, "b", "b"},
        {"unknown id falls back", {builtIn, external}, "gone", "e"},
        {"external before built-in", {builtIn, external}, std::nullopt, "e"},
        {"virtual in any case skipped",
         {virtualByName, virtualByModel, builtIn},
         std::nullopt,
         "b"},
        {"real external after virtual ones", {virtualByName, builtIn, external}, std::nullopt, "e"},
        {"virtual kind is no built-in", {loopback, builtIn}, std::nullopt, "b"},
        {"only virtual ones: the first", {virtualByModel, loopback}, std::nullopt, "v2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::CameraSystem cameras;
        for (const auto& d : c.devices) cameras.connect(d);
        const auto found = HeadTracker::device(cameras, c.id);
        EXPECT_EQ(found ? std::optional(found->uniqueID) : std::nullopt, c.chosen);
    }

    sim::CameraSystem cameras;
    cameras.connect(external);
    cameras.connect(builtIn);
    // A disconnected camera leaves the available list, and a request for it falls back to the
    // automatic choice.
    cameras.disconnect("e");
    EXPECT_EQ(HeadTracker::availableCameras(cameras), std::vector{builtIn});
    EXPECT_EQ(HeadTracker::device(cameras, "e")->uniqueID, "b");
}

TEST_F(HeadTrackerTest, RestartsOnlyForANewRequestOrAfterAFailure) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> starts;
        Strings configured;
    };
    // One configuration is enough for a repeat of the same request, automatic or by id. Switching
    // between automatic and an id configures again, even when both resolve to the same camera.
    const Case cases[] = {
        {"automatic twice", {std::nullopt, std::nullopt}, {"e"}},
        {"same id twice", {"b", "b"}, {"b"}},
        {"id after automatic, even the same camera", {std::nullopt, "e"}, {"e", "e"}},
        {"automatic after id", {"b", std::nullopt}, {"b", "e"}},
        {"another id", {"b", "e"}, {"b", "e"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::CameraSystem cams;
        cams.connect(camera("b", CameraKind::builtIn));
        cams.connect(camera("e"));
        auto t = HeadTracker::create(cams, analyzer, queue, main, clock);
        for (const auto& id : c.starts) t->start(id);
        clock.runDue();
        Strings ids;
        for (const auto& conf : cams.session().configurations())
            ids.push_back(conf.device.uniqueID);
        EXPECT_EQ(ids, c.configured);
        // The last configuration asks for HeadTracker::maxFPS as frame rate.
        EXPECT_EQ(cams.session().configurations().back().frameRate, HeadTracker::maxFPS);
    }

    // After a failure the same request configures again; after stop() any request does.
    cameras.connect(camera("e"));
    // With e's input failing, the first start can't configure and reports the missing camera. The
    // second, identical request is still retried once the input works, and the start after stop()
    // configures a third time.
    session().failInput("e");
    start();
    session().failInput("e", false);
    start();
    tracker->stop();
    start();
    clock.runDue();
    EXPECT_EQ(configured(), (Strings{"e", "e", "e"}));
    // The error is reported once, and no "recovered" follows because no frame arrives.
    EXPECT_EQ(takeEvents(), Strings{"error No usable camera found"});
}

TEST_F(HeadTrackerTest, NoCameraReportsOnceAndRecoversWhenOneIsConnected) {
    start();
    clock.advance(30);
    EXPECT_EQ(takeEvents(), Strings{"error No usable camera found"});
    EXPECT_TRUE(configured().empty());

    // Connecting a camera while started is enough to configure it; no new start is needed.
    cameras.connect(camera("e"));
    clock.runDue();
    EXPECT_EQ(configured(), Strings{"e"});
    EXPECT_TRUE(session().running());
    analyzer.setSteady(faceWith(std::nullopt));
    frame();
    // The recovery is reported before the frame's pose.
    EXPECT_EQ(takeEvents(), (Strings{"recovered", "pose"}));
}

TEST_F(HeadTrackerTest, FirstFrameWatchdog) {
    cameras.connect(camera("a"));
    cameras.connect(camera("b"));

    // No frame for 10 s.
    start("a");
    // The report comes exactly at firstFrameTimeout after the start, stops the session, and is
    // neither repeated nor retried later.
    clock.advance(HeadTracker::firstFrameTimeout - 0.001);
    EXPECT_TRUE(takeEvents().empty());
    clock.advance(0.001);
    EXPECT_EQ(takeEvents(), Strings{"error Camera isn't sending video"});
    EXPECT_FALSE(session().running());
    clock.advance(60);
    EXPECT_TRUE(takeEvents().empty());

    // A reconfiguration within the 10 s re-arms the check for the new camera only.
    start("a");
    clock.advance(5);
    // Started at 5 s, b's check falls due at 15 s. a's would have fired at 10 s, within the 9.5 s
    // that follow, yet reports nothing.
    start("b");
    clock.advance(9.5);
    EXPECT_TRUE(takeEvents().empty());
    clock.advance(0.5);
    EXPECT_EQ(takeEvents(), Strings{"error Camera isn't sending video"});

    // A frame in time, or a stop, disarms it.
    start("a");
    clock.advance(3);
    // A frame without an image still counts as video: it disarms the check and ends the earlier
    // error with "recovered".
    frame(false);
    clock.advance(20);
    EXPECT_EQ(takeEvents(), Strings{"recovered"});
    start("b");
    tracker->stop();
    clock.advance(20);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_FALSE(session().running());  // the camera is released

    // A session that starts without a frame output is caught the same way.
    session().failOutput();
    start("a");
    clock.advance(10);
    EXPECT_EQ(takeEvents(), Strings{"error Camera isn't sending video"});
}

// A camera another program holds cannot start: the cause is reported at once, not as missing
// video ten seconds later, and every restart (the core retries) tries and reports again until the
// camera is free.
TEST_F(HeadTrackerTest, ACameraInUseElsewhereIsReportedAtOnceOnEveryTry) {
    cameras.connect(camera("a"));
    session().failStart("Camera is in use by another application");
    start();
    EXPECT_EQ(takeEvents(), Strings{"error Camera is in use by another application"});
    clock.advance(10);
    EXPECT_TRUE(takeEvents().empty()) << "no first-frame report on top";

    start();
    EXPECT_EQ(takeEvents(), Strings{"error Camera is in use by another application"});
    session().failStart(std::nullopt);
    start();
    frame(false);
    EXPECT_EQ(takeEvents(), Strings{"recovered"});
    // Each of the three starts configured a, the failing ones included.
    EXPECT_EQ(configured(), (Strings{"a", "a", "a"}));
}

TEST_F(HeadTrackerTest, FollowsCamerasBeingConnectedAndDisconnected) {
    cameras.connect(camera("b", CameraKind::builtIn));
    cameras.connect(camera("e"));
    start();
    EXPECT_EQ(configured(), Strings{"e"});

    cameras.connect(camera("other", CameraKind::builtIn));  // resolves to the same camera
    clock.runDue();
    EXPECT_EQ(configured(), Strings{"e"});

    cameras.disconnect("e");  // the active camera
    clock.runDue();
    cameras.connect(camera("e"));
    clock.runDue();
    // Losing e falls back to the built-in b; when e returns, the automatic choice prefers it
    // again.
    EXPECT_EQ(configured(), (Strings{"e", "b", "e"}));

    // A chosen camera that is missing is stood in for, and taken back when it returns.
    start("x");
    // start("x") with x missing configured e in its place; connecting x then switches to it,
    // adding "e", "x" to the history.
    cameras.connect(camera("x", CameraKind::builtIn));
    clock.runDue();
    EXPECT_EQ(configured(), (Strings{"e", "b", "e", "e", "x"}));

    // Losing the last camera fails; nothing happens while stopped.
    for (const char* id : {"x", "e", "b", "other"}) cameras.disconnect(id);
    // Every camera connected so far is gone, "other" included, so the tracker reports the failure
    // and stops the session.
    clock.runDue();
    EXPECT_EQ(takeEvents(), Strings{"error No usable camera found"});
    EXPECT_FALSE(session().running());
    tracker->stop();
    cameras.connect(camera("e"));
    clock.runDue();
    // Still the five configurations from before: the connection while stopped configures nothing.
    EXPECT_EQ(configured().size(), 5u);
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(HeadTrackerTest, RuntimeErrors) {
    cameras.connect(camera("a"));
    cameras.connect(camera("b"));
    struct Case {
        const char* name;
        std::optional<std::string> message;
        bool stopFirst;
        Strings events;
    };
    // A runtime error without a message is reported as "Camera stopped"; one after stop() is
    // dropped.
    const Case cases[] = {
        {"with message", "Device was unplugged", false, {"error Device was unplugged"}},
        {"without message", std::nullopt, false, {"error Camera stopped"}},
        {"after stop", "late", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start("a");
        frame(false);
        // Clears the "recovered" of the frame, so only the error's events are compared.
        takeEvents();
        if (c.stopFirst) tracker->stop();
        clock.runDue();
        session().raiseRuntimeError(c.message);
        clock.runDue();
        EXPECT_EQ(takeEvents(), c.events);
        if (!c.stopFirst) {
            EXPECT_FALSE(session().running());
        }
        tracker->stop();
        clock.runDue();
    }

    // A late error of the previous configuration leaves the current one alone.
    start("a");
    start("b");
    // raiseRuntimeError takes a configuration index; size − 2 is a's, the one b replaced.
    const auto previous = session().configurations().size() - 2;
    session().raiseRuntimeError("old camera failed", previous);
    clock.runDue();
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_TRUE(session().running());

    // An error may arrive on any thread; it only reaches the tracker through its queue.
    std::thread other([&] { session().raiseRuntimeError("from another thread"); });
    // The event is queued, not delivered on that thread: nothing shows until runDue.
    other.join();
    EXPECT_TRUE(takeEvents().empty());
    clock.runDue();
    EXPECT_EQ(takeEvents(), Strings{"error from another thread"});
    start("b");  // recovery: the same request configures again
    EXPECT_TRUE(session().running());
}

// Unplugging the active camera ends its capture with the system's "No such device", often before
// the system lists the camera as gone. The error is taken for what it is: the camera left, and
// the tracker follows the cameras as for a disconnection.
TEST_F(HeadTrackerTest, AnUnpluggedCameraIsFollowedWhicheverNewsComesFirst) {
    struct Case {
        const char* what;
        bool otherCamera;
        bool errorFirst;
        Strings configured;
        Strings events;
    };
    const Case cases[] = {
        {"the other camera takes over", true, true, {"a", "b"}, {"recovered"}},
        {"the same, the system first", true, false, {"a", "b"}, {"recovered"}},
        {"none is left", false, true, {"a"}, {"error No usable camera found"}},
        {"none is left, the system first", false, false, {"a"}, {"error No usable camera found"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cameras.connect(camera("a"));
        if (c.otherCamera) cameras.connect(camera("b", CameraKind::builtIn));
        // The session's history spans every loop pass, so only configurations after this point are
        // compared.
        const auto before = configured().size();
        start();
        frame(false);
        takeEvents();

        const auto configurationOfA = session().configurations().size() - 1;
        // Both orders must end the same way. The "No such device" error is never reported itself;
        // the tracker acts as on the disconnection, switching to b or reporting that no camera is
        // left.
        if (c.errorFirst) {
            // The capture thread's error is on its way to the queue when udev reports.
            session().raiseRuntimeError("No such device", configurationOfA);
            cameras.disconnect("a");
        } else {
            cameras.disconnect("a");
            session().raiseRuntimeError("No such device", configurationOfA);
        }
        clock.runDue();
        // b needs a frame before its "recovered" is reported.
        if (c.otherCamera) frame(false);
        const auto all = configured();
        EXPECT_EQ(Strings(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
                  c.configured);
        EXPECT_EQ(takeEvents(), c.events);
        EXPECT_EQ(session().running(), c.otherCamera);

        // a was already disconnected; removing b leaves no camera for the next pass.
        tracker->stop();
        cameras.disconnect("b");
        clock.runDue();
    }
}

TEST_F(HeadTrackerTest, RecoveryIsReportedBeforeTheFirstPoseOfEachConfiguration) {
    cameras.connect(camera("a"));
    cameras.connect(camera("b"));
    analyzer.setSteady(faceWith(std::nullopt));
    start("a");
    clock.advance(1);  // a pause: the first frame's slot is its own time
    // After the 1 s pause, two frames 1 ms apart both give poses.
    frame();
    clock.advance(0.001);
    frame();
    EXPECT_EQ(takeEvents(), (Strings{"recovered", "pose", "pose"}));

    // The next slot now lies a period ahead: the new configuration's first frame is paced out,
    // yet still counts as video arriving.
    start("b");
    clock.advance(0.001);
    // This frame, 1 ms after b starts, is dropped by pacing, yet it ends the watchdog and is
    // reported as recovery. One period later the next frame gives the pose.
    frame();
    EXPECT_EQ(takeEvents(), Strings{"recovered"});
    clock.advance(period);
    frame();
    EXPECT_EQ(takeEvents(), Strings{"pose"});
}

TEST_F(HeadTrackerTest, FramesOfAFinishedConfigurationAreIgnored) {
    cameras.connect(camera("a"));
    cameras.connect(camera("b"));
    analyzer.setSteady(faceWith(std::nullopt));
    start("a");
    start("b");
    // This frame, pushed with explicit arguments for a configuration that is no longer current,
    // gives no event.
    session().pushFrame(sim::CaptureState::tinyImage(), 0, 0);
    clock.runDue();
    EXPECT_TRUE(takeEvents().empty());

    frame();
    tracker->stop();
    clock.advance(1);
    session().pushFrame(sim::CaptureState::tinyImage(), 0, 1);
    clock.runDue();
    // Both events come from the frame of b; the one pushed after stop() adds nothing.
    EXPECT_EQ(takeEvents(), (Strings{"recovered", "pose"}));
}

TEST_F(HeadTrackerTest, PacesFramesAndDropsFramesWithoutImage) {
    cameras.connect(camera("a"));
    session().failFrameRateLock();  // the camera runs at its own rate; pacing still holds
    analyzer.setSteady(faceWith(std::nullopt));
    start();
    EXPECT_FALSE(session().configurations().back().result.frameRateLocked);
    frame(false);  // no image: dropped without taking the slot
    frame();
    EXPECT_EQ(analyzer.analysedFrames(), 1);
    takeEvents();
    for (int i = 0; i < 30; ++i) {  // one second at 30 frames per second
        clock.advance(1.0 / 30);
        frame();
    }
    // Frames every 1/30 s against slots of 1/15 s: every other frame passes, 15 poses in the
    // second.
    EXPECT_EQ(std::count(events.begin(), events.end(), "pose"), 15);
}

TEST_F(HeadTrackerTest, UnusableFacesGiveNoPose) {
    cameras.connect(camera("a"));
    start();
    frame(false);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Analysis narrow = faceWith(std::nullopt);
    narrow.faces[0].boundingBox.width = 0.079;
    Analysis noPitch = faceWith(std::nullopt);
    noPitch.faces[0].pitch.reset();
    Analysis badBox = faceWith(std::nullopt);
    badBox.faces[0].boundingBox.height = nan;
    struct Case {
        const char* name;
        Analysis analysis;
    };
    const Case cases[] = {
        {"no face", Analysis{}},
        {"face 0.079 wide", narrow},
        {"yaw without pitch", noPitch},
        {"yaw not a number", faceWith(std::nullopt, nan)},
        {"face height not a number", badBox},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a good face, whose pose feeds the filters, then gets one frame of
        // the unusable analysis.
        analyzer.setSteady(faceWith(eyesReading(0.25, 0.125, 0.5), 0.5));
        clock.advance(1);
        frame();
        analyzer.push(c.analysis);
        clock.advance(period);
        frame();
        EXPECT_EQ(poses.back(), std::nullopt);
        // The log line after its time stamp reads just "noface".
        EXPECT_EQ(TrackingLog::recent().back().substr(TrackingLog::recent().back().find(' ') + 1),
                  "noface");
        // The filters start afresh: the next pose is the raw measurement.
        analyzer.setSteady(faceWith(eyesReading(0.25, 0.125, 0.5), -0.5));
        clock.advance(period);
        frame();
        ASSERT_TRUE(poses.back());
        // Exactly −0.5 rad in degrees, with nothing of the earlier +0.5 rad left in it.
        EXPECT_EQ(poses.back()->yaw, -0.5 * 180.0 / std::numbers::pi);
        EXPECT_EQ(poses.back()->eyeX, 0.25);
    }
}

TEST_F(HeadTrackerTest, MeasuresAndSmoothsAFrame) {
    cameras.connect(camera("a"));
    start();
    analyzer.setSteady(faceWith(eyesReading(0.25, 0.125, 0.5)));
    clock.advance(1);
    frame();
    // Pose fields in order: yaw and pitch in degrees, eyeX, eyeY, eye openness, face height, face
    // centre x and y. A first frame passes every signal unsmoothed.
    const Pose first{0.5 * 180.0 / std::numbers::pi,
                     -0.25 * 180.0 / std::numbers::pi,
                     0.25,
                     0.125,
                     0.5,
                     0.5,
                     0.5,
                     0.375};
    EXPECT_EQ(poses.back(), first);
    // 0.5 rad is 28.65° and −0.25 rad is −14.32°. The angles and eye values are logged raw, each
    // followed by its filtered f= value.
    EXPECT_EQ(TrackingLog::recent().back(),
              "1.000 frame yaw=28.65 f=28.65 pitch=-14.32 f=-14.32 eyeX=0.250 f=0.250 "
              "eyeY=0.125 f=0.125 face=0.500 fx=0.500 fy=0.375 open=0.500 typical=0.500");
    // Landmarks were asked for the chosen face only.
    ASSERT_EQ(analyzer.landmarkRequests().size(), 1u);
    EXPECT_EQ(analyzer.landmarkRequests()[0].boundingBox, faceBox);

    // The second frame is smoothed towards the new measurement.
    analyzer.setSteady(faceWith(eyesReading(-0.25, 0.125, 0.5), 0.75));
    clock.advance(period);
    frame();
    ASSERT_TRUE(poses.back());
    EXPECT_GT(poses.back()->yaw, first.yaw);
    EXPECT_LT(poses.back()->yaw, 0.75 * 180.0 / std::numbers::pi);
    // The eye position is the upper median of the last positions, 0.25 and -0.25.
    EXPECT_EQ(poses.back()->eyeX, 0.25);
}

// Each of the eight filters smooths its own signal with its own parameters: the second frame
// gives exactly what a filter with those parameters makes of the two samples.
TEST_F(HeadTrackerTest, EachSignalIsSmoothedWithItsOwnFilter) {
    cameras.connect(camera("a"));
    start();
    const NormalizedRect moved{0.375, 0.25, 0.5, 0.625};
    // Every signal changes between the two frames. Yaw goes 0.25 to 0.5 rad and pitch −0.125 to
    // 0.125. The eyes go (0.125, 0.125, 0.5) to (0.375, 0.25, 0.75), and the box moves and grows.
    Analysis after = faceWith(eyesReading(0.375, 0.25, 0.75), 0.5, 0.125);
    after.faces[0].boundingBox = moved;
    after.landmarks->boundingBox = moved;
    analyzer.push(faceWith(eyesReading(0.125, 0.125, 0.5), 0.25, -0.125));
    analyzer.push(after);
    clock.advance(1);
    frame();
    clock.advance(period);
    frame();
    ASSERT_EQ(poses.size(), 2u);
    ASSERT_TRUE(poses[0] && poses[1] && poses[1]->eyeX);

    const double degrees = 180.0 / std::numbers::pi;
    struct Signal {
        const char* name;
        double minCutoff, beta;
        // Plain double fields use field, eye values eyeField; the other pointer is null.
        double Pose::*field;
        std::optional<double> Pose::*eyeField;
        double first, second;  // raw samples
    };
    const Signal signals[] = {
        {"yaw", 0.25, 0.03, &Pose::yaw, nullptr, 0.25 * degrees, 0.5 * degrees},
        {"pitch", 0.25, 0.03, &Pose::pitch, nullptr, -0.125 * degrees, 0.125 * degrees},
        {"eyeX", 1.0, 0.8, nullptr, &Pose::eyeX, 0.125, 0.375},
        {"eyeY", 1.0, 0.8, nullptr, &Pose::eyeY, 0.125, 0.25},
        {"eyeOpen", 1.0, 0.8, nullptr, &Pose::eyeOpen, 0.5, 0.75},
        {"faceHeight", 0.5, 1.0, &Pose::faceHeight, nullptr, faceBox.height, moved.height},
        {"faceX", 0.5, 1.0, &Pose::faceX, nullptr, faceBox.midX(), moved.midX()},
        {"faceY", 0.5, 1.0, &Pose::faceY, nullptr, faceBox.midY(), moved.midY()},
    };
    for (const auto& signal : signals) {
        SCOPED_TRACE(signal.name);
        // Fed the same two samples at the same times, 1 and 1 + period, a fresh filter with the
        // case's parameters gives the expected second value.
        OneEuroFilter filter(signal.minCutoff, signal.beta, 1.0);
        filter.filter(signal.first, 1);
        const double expected = filter.filter(signal.second, 1 + period);
        const auto value = [&](const Pose& pose) {
            return signal.field ? pose.*signal.field : (pose.*signal.eyeField).value();
        };
        EXPECT_DOUBLE_EQ(value(*poses[0]), signal.first);
        EXPECT_DOUBLE_EQ(value(*poses[1]), expected);
        // Ensures the filtered value differs from the raw one, so a filter that passed samples
        // through would fail.
        EXPECT_GT(std::abs(expected - signal.second), 1e-3) << "smoothing shows";
    }
}

// Whatever resets the filters also forgets the eye openness seen so far: the typical openness,
// which blinks are judged against, starts again from the next reading.
TEST_F(HeadTrackerTest, EveryFilterResetForgetsTheOpennessHistory) {
    cameras.connect(camera("a"));
    cameras.connect(camera("b"));
    struct Case {
        const char* what;
        std::function<void()> reset;
    };
    const Case cases[] = {
        {"a frame without a face",
         [&] {
             analyzer.push(Analysis{});
             clock.advance(1);
             frame();
         }},
        {"stopping and starting",
         [&] {
             tracker->stop();
             start("a");
         }},
        {"the camera failing",
         [&] {
             session().raiseRuntimeError("Input/output error");
             clock.runDue();
             start("a");
         }},
        {"another camera", [&] { start("b"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start("a");
        // Twenty readings of openness 0.5 make 0.5 the typical value. If that history were kept,
        // the 0.25 after the reset would be half of it, which the blink test rejects.
        analyzer.setSteady(faceWith(eyesReading(0.25, 0.125, 0.5)));
        for (int i = 0; i < 20; ++i) {
            clock.advance(1);
            frame();
        }
        c.reset();
        analyzer.setSteady(faceWith(eyesReading(0.25, 0.125, 0.25)));
        clock.advance(1);
        frame();
        const std::string line = TrackingLog::recent().back();
        EXPECT_NE(line.find(" open=0.250 typical=0.250"), std::string::npos) << line;
        ASSERT_TRUE(poses.back());
        EXPECT_EQ(poses.back()->eyeOpen, 0.25) << "not taken for a blink";
        // Stopping ends each pass, so the next start("a") configures afresh.
        tracker->stop();
        clock.runDue();
    }
}

TEST_F(HeadTrackerTest, HoldsEyeValuesForLessThanAThirdOfASecond) {
    cameras.connect(camera("a"));
    start();
    const Analysis eyes = faceWith(eyesReading(0.25, 0.125, 0.5));
    const Analysis noEyes = faceWith(std::nullopt);
    auto eyeValues = [&] {
        const auto& p = poses.back();
        return p && p->eyeX ? std::optional(std::array{*p->eyeX, *p->eyeY, *p->eyeOpen})
                            : std::nullopt;
    };
    // Times from 0 are exact in binary: the frame 0.3 s after the last reading is past the hold.
    analyzer.push(eyes);
    frame();
    analyzer.push(noEyes);
    clock.advance(0.3);
    frame();
    EXPECT_EQ(eyeValues(), std::nullopt);

    analyzer.push(faceWith(eyesReading(0.5, -0.25, 0.25)));
    clock.advance(1);
    frame();
    const auto held = eyeValues();  // a single reading after the reset passes unchanged
    EXPECT_EQ(held, (std::array{0.5, -0.25, 0.25}));
    // Readings missing at 0.125 s and 0.25 s after the last one keep the held values; at 0.375 s
    // they are gone.
    for (double dt : {0.125, 0.125}) {
        analyzer.push(noEyes);
        clock.advance(dt);
        frame();
        EXPECT_EQ(eyeValues(), held);
    }
    analyzer.push(noEyes);
    clock.advance(0.125);
    frame();
    EXPECT_EQ(eyeValues(), std::nullopt);
    // Missing eye values are logged as "-" for both raw and filtered.
    EXPECT_NE(TrackingLog::recent().back().find(" eyeX=- f=- eyeY=- f=- "), std::string::npos);
}

TEST_F(HeadTrackerTest, RejectsBlinksAndShowsTheHeldEyes) {
    cameras.connect(camera("a"));
    start();
    analyzer.setSteady(faceWith(eyesReading(0.25, 0.125, 0.5)));
    // Fourteen readings of openness 0.5, 0.125 s apart, set the typical openness to 0.5.
    for (int i = 0; i < 14; ++i) {
        clock.advance(0.125);
        frame();
    }
    const auto before = *poses.back();
    analyzer.push(faceWith(eyesReading(0.5, 0.5, 0.25)));  // half the typical openness
    clock.advance(0.125);
    frame();
    ASSERT_TRUE(poses.back());
    // The blink's pose repeats the previous eye values exactly instead of filtering towards (0.5,
    // 0.5, 0.25).
    EXPECT_EQ(poses.back()->eyeX, before.eyeX);
    EXPECT_EQ(poses.back()->eyeOpen, before.eyeOpen);
    // The blink's raw openness is still logged, and joins the history.
    const auto line = TrackingLog::recent().back();
    EXPECT_NE(line.find(" eyeX=0.500 f=0.250 "), std::string::npos) << line;
    EXPECT_NE(line.find(" open=0.250 typical=0.500"), std::string::npos) << line;
}

TEST_F(HeadTrackerTest, EyeLandmarkReaderTakesOverWhileEnabled) {
    auto iris = std::make_unique<FakeIris>();
    FakeIris& reader = *iris;
    makeTracker(std::move(iris));
    cameras.connect(camera("a"));
    start();
    analyzer.setSteady(faceWith(eyesReading(0.25, 0.125, 0.5)));
    auto nextFrame = [&] {
        clock.advance(1);
        frame();
        // Each frame is a second after the last, so pacing never drops one.
        return poses.back().value();
    };

    // The reader's "none" stands: no fall-back to the landmark pupils.
    EXPECT_EQ(nextFrame().eyeX, std::nullopt);
    ASSERT_EQ(reader.boxes.size(), 1u);
    // The reader is asked with the chosen face's box.
    EXPECT_EQ(reader.boxes[0], faceBox);

    reader.answer = EyeReading{0.125, 0.0, 0.75};
    EXPECT_EQ(nextFrame().eyeOpen, 0.75);
    reader.answer = EyeReading{std::numeric_limits<double>::quiet_NaN(), 0.0, 0.75};
    // A NaN coordinate from the reader gives no eye values.
    EXPECT_EQ(nextFrame().eyeX, std::nullopt);

    tracker->setIrisEnabled(false);
    EXPECT_EQ(nextFrame().eyeX, 0.25);
    // Disabled, the pupils give 0.25 and the reader isn't asked: still three boxes from the three
    // enabled frames.
    EXPECT_EQ(reader.boxes.size(), 3u);
}

TEST_F(HeadTrackerTest, SwitchingTheEyeSourceClearsTheOpennessHistory) {
    cameras.connect(camera("a"));
    start();
    struct Case {
        bool enabled;
        const char* typical;
    };
    // Without a reader the source stays the same, but the history is cleared all the same.
    const Case cases[] = {{true, "typical=0.500"}, {false, "typical=0.250"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.enabled);
        tracker->stop();
        start();
        analyzer.setSteady(faceWith(eyesReading(0.25, 0.125, 0.5)));
        for (int i = 0; i < 3; ++i) {
            clock.advance(1);
            frame();
        }
        // Setting true leaves three readings of 0.5 in the history, so typical stays 0.500.
        // Setting false clears them, and the 0.25 reading alone makes the typical.
        tracker->setIrisEnabled(c.enabled);
        analyzer.setSteady(faceWith(eyesReading(0.25, 0.125, 0.25)));
        clock.advance(1);
        frame();
        EXPECT_NE(TrackingLog::recent().back().find(c.typical), std::string::npos)
            << TrackingLog::recent().back();
    }
}

}  // namespace
}  // namespace orvanti
