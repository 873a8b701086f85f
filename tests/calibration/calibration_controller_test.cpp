/*
 * Drives a CalibrationController under a manual clock and executor, with a recording overlay
 * factory, and checks what the shared CalibrationModel shows and what onFinish receives. The
 * fixture builds the controller, advances the clock before handing it each pose frame, and presses
 * keys. The factory notes every display it opens, what each new window first shows, the model it
 * was given and how many overlays are still alive. By default onFinish destroys the controller
 * from inside the callback, so every test also checks that nothing runs on it afterwards. Cases
 * cover the intro, dot timing, dots without frames or faces, retries, the eyes-only phase under
 * the "iris2" signal, several displays, the separation restart, Escape and screens that cannot
 * open.
 */
#include "calibration/calibration_controller.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/manual_executor.h"

namespace orvanti::test {
namespace {

using Controller = CalibrationController;
using ::testing::ElementsAre;

// The stored key codes the overlay hands over.
constexpr std::uint16_t returnKey = 36, spaceKey = 49, escapeKey = 53;

// Intro text for a display with no screen above or below; the subtitle then adds the spot count.
const std::string plainIntro = "Look at the dot the way you normally would — head and eyes.\n";
// Intro text expected when another screen sits above or below the calibrated one, as with `bottom`
// under `top`.
const std::string stackedIntro =
    "Look at the dot the way you normally would — head and eyes. Your screens are stacked, so "
    "tilt your head a little toward each dot: the camera reads a tilt far better than eyes alone "
    "looking up or down.\n";
// Shown when a dot ends with too few faces or gets no frames before the time-out; the dot stays
// where it failed.
const std::string retryTitle = "Couldn't see your face";
const std::string retrySubtitle =
    "Check the lighting, that the camera isn't covered, and that Settings uses the camera facing "
    "you, then try this screen again.";
// Title of the eyes-only intro and of its dots, which only appear when the signal is "iris2".
const std::string eyesTitle = "Eyes only — don't move your head";

Display makeDisplay(std::uint32_t id, std::string uuid, std::string name, Rect bounds) {
    return Display{id, std::move(uuid), std::move(name), bounds};
}

// `solo` and `left` share id 1 but differ in uuid. The overlays and results are keyed by uuid.
const Display solo = makeDisplay(1, "solo", "Built-in", Rect(0, 0, 1920, 1080));
// `left` and `right` touch at x = 1920, so each one gets three extra edge targets: 9 + 3 = 12
// spots.
const Display left = makeDisplay(1, "left", "Left", Rect(0, 0, 1920, 1080));
const Display right = makeDisplay(2, "right", "Right", Rect(1920, 0, 1920, 1080));

// Bumps the shared counter while it exists, so `FakeOverlays::live` counts the windows the
// controller has not yet released.
class FakeOverlay final : public Overlay {
public:
    explicit FakeOverlay(int& live) : live_(live) { ++live_; }
    ~FakeOverlay() override { --live_; }

private:
    int& live_;
};

// Records what the controller opens; a display listed in `missing` has no screen.
class FakeOverlays final : public OverlayFactory {
public:
    // Returns null for a display in `missing` before recording anything, so `opened` lists only
    // windows that really opened. Every successful open replaces `onKey`, so tests reach only the
    // newest window's handler.
    std::unique_ptr<Overlay> open(const Display& display, CalibrationModel& model,
                                  std::function<void(std::uint16_t)> onKey) override {
        if (missing.count(display.uuid)) return nullptr;
        opened.push_back(display.uuid);
        models.insert(&model);
        // Captured at open time, so it shows whether the controller reset the model to the intro
        // before opening the next window.
        firstLook.push_back({model.step(), model.dot(), model.sampling()});
        this->onKey = std::move(onKey);
        return std::make_unique<FakeOverlay>(live);
    }

    std::set<std::string> missing;
    std::vector<std::string> opened;
    // What each new window first draws: the step line, the dot and whether it samples.
    struct Look {
        std::string step;
        std::optional<Point> dot;
        bool sampling;
        friend bool operator==(const Look&, const Look&) = default;
    };
    std::vector<Look> firstLook;
    // Stored as pointers, so a size of one proves the same model object was handed to every
    // window.
    std::set<const CalibrationModel*> models;
    // Stays callable after the controller is destroyed; the Escape test relies on that to send
    // keys into a finished run.
    std::function<void(std::uint16_t)> onKey;  // of the latest overlay
    int live = 0;                              // overlays not yet destroyed
};

// The head turns toward the dot: 30° across a display, 20° from top to bottom, plus a turn of
// `yaw` toward the display itself. The eyes follow the dot too.
Pose lookingAt(Point dot, double yaw) {
    Pose pose;
    pose.yaw = yaw + (dot.x - 0.5) * 30;
    pose.pitch = (0.5 - dot.y) * 20;
    pose.eyeX = (dot.x - 0.5) * 0.2;
    pose.eyeY = (0.5 - dot.y) * 0.1;
    pose.eyeOpen = 0.3;
    pose.faceHeight = 0.3;
    pose.faceX = 0.5;
    pose.faceY = 0.5;
    return pose;
}

class CalibrationRun : public ::testing::Test {
public:
    // Eight frames per second. Because 0.125 is exact, sums of frames land exactly on the dot
    // thresholds, e.g. five frames make 0.625 s and twelve make 1.5 s.
    static constexpr double frame = 0.125;  // seconds between frames (exact in binary)

    // `run` lists the displays to calibrate and `all` the full layout used for targets and intro
    // text. `kept` holds earlier results. The two lambdas read `inset` and `signal` each time they
    // are called, so a test sets them before calling start.
    void start(std::vector<Display> run, std::vector<Display> all,
               const CalibrationTable& kept = {}) {
        controller = std::make_unique<Controller>(
            std::move(run), std::move(all), kept, clock, executor, overlays,
            [this](const Display&) { return inset; }, [this] { return signal; });
        // Stores every report, so a count above one would reveal a duplicate finish.
        controller->onFinish = [this](std::optional<CalibrationTable> results) {
            finishes.push_back(std::move(results));
            // As the core does: the controller must touch nothing of itself after this.
            if (releaseOnFinish) controller.reset();
        };
        // Opens the first display of the run; with a missing screen this alone can end the run.
        controller->showDisplay();
    }

    const CalibrationModel& model() const { return controller->model(); }
    // False while the controller is gone, and also on an intro or retry screen, where the model
    // shows no progress.
    bool dotRuns() const { return controller && model().progress().has_value(); }

    // One frame `dt` after the previous one.
    void feed(std::optional<Pose> pose, double dt = frame, bool faceTooSmall = false) {
        clock.advance(dt);
        controller->add(pose, faceTooSmall);
    }
    // Needs a shown dot, because it dereferences `model().dot()`.
    void feedLooking(double yaw) { feed(lookingAt(*model().dot(), yaw)); }

    // Follows the dots of the current phase until none runs.
    void follow(double yaw) {
        // The cap of 500 frames stops a controller that never leaves its dots from hanging the
        // test; the assert then reports it.
        for (int i = 0; i < 500 && dotRuns(); ++i) feedLooking(yaw);
        ASSERT_FALSE(dotRuns());
    }
    // Starts and follows every phase of the current display.
    void calibrate(double yaw) {
        controller->handleKey(spaceKey);
        follow(yaw);
        // Only the eyes-only intro carries the "eye" icon, so the second phase is entered only
        // under the "iris2" signal. The controller may already be null here if the run finished
        // and released it.
        if (controller && model().icon() == std::optional<std::string>("eye")) {
            controller->handleKey(spaceKey);
            follow(yaw);
        }
    }
    // One dot without a single face.
    void failDot() {
        // Every frame lacks a face, so the dot collects no samples and fails when it ends.
        for (int i = 0; i < 500 && dotRuns(); ++i) feed(std::nullopt);
    }

    ManualClock clock;
    ManualExecutor executor{clock};
    FakeOverlays overlays;
    double inset = 0;
    std::string signal = "vision";
    // Set to false when a test must keep calling the controller after it has reported.
    bool releaseOnFinish = true;
    std::vector<std::optional<CalibrationTable>> finishes;
    std::unique_ptr<Controller> controller;
};

TEST_F(CalibrationRun, IntroWaitsForAKey) {
    start({solo}, {solo});

    EXPECT_THAT(overlays.opened, ElementsAre("solo"));
    // Steps are numbered from 1, with a "·" before the display name.
    EXPECT_EQ(model().step(), "Screen 1 of 1 · Built-in");
    EXPECT_EQ(model().icon(), std::nullopt);
    EXPECT_EQ(model().title(), "Follow the dot");
    EXPECT_EQ(model().subtitle(), plainIntro + "It will move through 9 spots on this screen.");
    EXPECT_EQ(model().progress(), std::nullopt);
    // The intro already shows the idle dot at the centre but takes no samples.
    EXPECT_EQ(model().dot(), (Point{0.5, 0.5}));
    EXPECT_FALSE(model().sampling());

    // Frames and other keys move nothing.
    for (int i = 0; i < 20; ++i) feedLooking(0);
    controller->handleKey(0);   // A
    controller->handleKey(48);  // Tab
    // No progress means the dot has not started, despite 2.5 s of frames.
    EXPECT_EQ(model().progress(), std::nullopt);
    EXPECT_EQ(model().title(), "Follow the dot");
    EXPECT_TRUE(finishes.empty());
}

TEST_F(CalibrationRun, IntroTextFollowsTheLayout) {
    const Display top = makeDisplay(1, "top", "Top", Rect(0, 0, 1920, 1080));
    const Display bottom = makeDisplay(2, "bottom", "Bottom", Rect(0, 1080, 1920, 1080));
    struct Case {
        std::string name;
        Display display;
        std::vector<Display> all;
        std::string subtitle;
    };
    const std::vector<Case> cases{
        {"side by side",
         left,
         {left, right},
         plainIntro + "It will move through 12 spots on this screen."},
        {"stacked",
         bottom,
         {top, bottom},
         stackedIntro + "It will move through 12 spots on this screen."},
    };
    // The fixture replaces the controller on every start, so the cases do not share state.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start({c.display}, c.all);
        EXPECT_EQ(model().subtitle(), c.subtitle);
        EXPECT_EQ(model().step(), "Screen 1 of 1 · " + c.display.name);
    }
}

TEST_F(CalibrationRun, ReturnOrSpaceStartsTheFirstDot) {
    for (std::uint16_t key : {returnKey, spaceKey}) {
        SCOPED_TRACE(key);
        start({solo}, {solo});
        controller->handleKey(key);
        EXPECT_EQ(model().title(), "Look at the dot");
        EXPECT_EQ(model().subtitle(), "Point 1 of 9 · keep following it");
        // Progress starts at exactly 0 on the key press, before any frame arrives.
        EXPECT_EQ(model().progress(), 0.0);
        EXPECT_EQ(model().dot(), (Point{0.5, 0.5}));
        EXPECT_FALSE(model().sampling());
    }
}

TEST_F(CalibrationRun, SpaceWhileADotRunsChangesNothing) {
    start({solo}, {solo});
    controller->handleKey(spaceKey);
    // 6 × 0.125 = 0.75 s is past the 0.625 s settle time, so the dot already samples. Progress is
    // 0.75 / 1.5 of one dot out of nine: 0.5 / 9.
    for (int i = 0; i < 6; ++i) feedLooking(0);  // 0.75 s in
    const auto progress = model().progress();
    ASSERT_EQ(progress, 0.5 / 9);

    // Both keys are ignored while a dot runs and do not restart its timer.
    controller->handleKey(spaceKey);
    controller->handleKey(returnKey);
    EXPECT_EQ(model().progress(), progress);
    EXPECT_TRUE(model().sampling());

    // Still timed from the first press: the dot ends 1.5 s after it.
    for (int i = 0; i < 6; ++i) feedLooking(0);
    EXPECT_EQ(model().subtitle(), "Point 2 of 9 · keep following it");
    EXPECT_EQ(model().dot(), (Point{0.1, 0.1}));
}

// A dot samples from its settle time and ends with the first frame at or after its duration; it
// never ends without a frame, and a late frame within the frame time-out still ends it.
TEST_F(CalibrationRun, DotTiming) {
    // `beforeSettle` and `atSettle` straddle the time sampling begins; `beforeEnd` and `atEnd`
    // straddle the dot's duration. Normal dots settle at 0.625 s and last 1.5 s; eyes-only dots
    // settle at 1.0 s and last 2.0 s.
    struct Case {
        std::string name;
        bool eyesOnly;
        double beforeSettle, atSettle, beforeEnd, atEnd;
        std::string firstPoint, secondPoint;
        double count;
    };
    const std::vector<Case> cases{
        {"normal", false, 0.5, 0.625, 1.375, 1.5, "Point 1 of 9 · keep following it",
         "Point 2 of 9 · keep following it", 9},
        {"eyes only", true, 0.875, 1.0, 1.875, 2.0, "Point 1 of 4 · keep following it",
         "Point 2 of 4 · keep following it", 4},
    };
    for (const Case& c : cases) {
        for (bool framesStop : {false, true}) {
            SCOPED_TRACE(c.name + (framesStop ? ", frames stop" : ""));
            // Always "iris2", so the normal phase is followed by the eyes-only phase that the
            // second case needs.
            signal = "iris2";
            start({solo}, {solo});
            if (c.eyesOnly) {
                controller->handleKey(spaceKey);
                follow(0);
                ASSERT_EQ(model().title(), eyesTitle);
            }
            controller->handleKey(spaceKey);
            const double t0 = clock.wall();
            const Pose pose = lookingAt(*model().dot(), 0);

            feed(pose, c.beforeSettle);
            EXPECT_FALSE(model().sampling());
            // Progress is the elapsed share of this dot divided by the dot count. For a normal
            // dot: 0.5 / 1.5 / 9 = 1/27.
            EXPECT_DOUBLE_EQ(*model().progress(), c.beforeSettle / (c.atEnd) / c.count);
            feed(pose, c.atSettle - c.beforeSettle);
            EXPECT_TRUE(model().sampling());
            while (clock.wall() - t0 < c.beforeEnd) feed(pose);
            EXPECT_EQ(model().subtitle(), c.firstPoint);

            if (framesStop) {
                // No frame arrives, so time runs past the dot's end while the dot stays. The next
                // frame then comes frameTimeout - 0.125 after the last one, still inside the
                // time-out, and it ends the dot.
                clock.advance(Controller::frameTimeout - 0.25);
                EXPECT_EQ(model().subtitle(), c.firstPoint);
                feed(pose);  // after the end: the one late frame ends the dot
            } else {
                feed(pose, c.atEnd - c.beforeEnd);
            }
            EXPECT_EQ(model().subtitle(), c.secondPoint);
            // Exactly one dot done out of `count`, and the next dot has not started sampling.
            EXPECT_DOUBLE_EQ(*model().progress(), 1 / c.count);
            EXPECT_FALSE(model().sampling());
        }
    }
}

// A camera that sends nothing (none connected, or it stopped): the dot fails as one that saw too
// few faces once no frame came for the time-out, and Space starts the phase again.
TEST_F(CalibrationRun, ADotWithoutFramesFails) {
    struct Case {
        std::string name;
        bool eyesOnly;
        int framesFirst;  // frames of the dot before they stop
    };
    const std::vector<Case> cases{
        {"no frame at all", false, 0},
        {"frames stop after the settle time", false, 8},
        {"eyes-only dot", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The signal is set per case because the fixture keeps it between iterations.
        signal = c.eyesOnly ? "iris2" : "vision";
        // `finishes` also persists across iterations, so it is cleared before the size checks
        // below.
        finishes.clear();
        start({solo}, {solo});
        if (c.eyesOnly) {
            controller->handleKey(spaceKey);
            follow(0);
            ASSERT_EQ(model().title(), eyesTitle);
        }
        controller->handleKey(spaceKey);
        const auto dot = model().dot();
        for (int i = 0; i < c.framesFirst; ++i) feedLooking(0);

        // No frame arrives here, so the retry state below comes only from time passing. One frame
        // interval short of the time-out the dot still runs; the last 0.125 s makes the failure.
        clock.advance(Controller::frameTimeout - 0.125);
        EXPECT_TRUE(dotRuns()) << "waits for frames up to the time-out";
        clock.advance(0.125);
        EXPECT_EQ(model().title(), retryTitle);
        EXPECT_EQ(model().subtitle(), retrySubtitle);
        EXPECT_EQ(model().progress(), std::nullopt);
        EXPECT_FALSE(model().sampling());
        EXPECT_EQ(model().dot(), dot);
        EXPECT_TRUE(finishes.empty());

        // Frames back: the phase starts again from its first dot.
        controller->handleKey(spaceKey);
        EXPECT_EQ(model().subtitle(),
                  fmt::format("Point 1 of {} · keep following it", c.eyesOnly ? 4 : 9));
        follow(0);
        // One report means the retried phase finished the run normally.
        EXPECT_EQ(finishes.size(), 1u);
    }
}

TEST_F(CalibrationRun, FramesWithoutAFaceAddNoSamples) {
    // Frames k = 1…12 of a normal dot, k / 8 seconds in; samples count from k = 5 (0.625 s).
    struct Case {
        std::string name;
        std::function<bool(int)> posed;
        bool faceTooSmall;
        // An empty title marks a case where the dot passes; the later fields then go unused.
        std::string title;  // empty: the dot counted and the next one runs
        std::string subtitle;
    };
    const std::string smallTitle = "Your face is too small in the camera";
    const std::string smallSubtitle =
        "Sit closer to the camera, or pick the camera nearest you in Settings, then try this "
        "screen again.";
    const std::vector<Case> cases{
        {"no face at all", [](int) { return false; }, false, retryTitle, retrySubtitle},
        {"four faces", [](int k) { return k >= 9; }, false, retryTitle, retrySubtitle},
        {"five faces", [](int k) { return k >= 8; }, false, "", ""},
        {"faces before the settle time do not count", [](int k) { return k <= 4 || k >= 9; }, false,
         retryTitle, retrySubtitle},
        {"face too small", [](int) { return false; }, true, smallTitle, smallSubtitle},
        {"face too small on no more frames than samples", [](int k) { return k >= 9; }, true,
         retryTitle, retrySubtitle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start({solo}, {solo});
        controller->handleKey(spaceKey);
        for (int k = 1; k <= 12; ++k) {
            const bool posed = c.posed(k);
            feed(posed ? std::optional(lookingAt(*model().dot(), 0)) : std::nullopt, frame,
                 c.faceTooSmall && !posed);
            // Sampling depends on time alone, not on whether the frame had a face.
            if (k == 5 && !posed) {
                EXPECT_TRUE(model().sampling());
            }
        }
        if (c.title.empty()) {
            EXPECT_EQ(model().subtitle(), "Point 2 of 9 · keep following it");
            continue;
        }
        EXPECT_EQ(model().title(), c.title);
        EXPECT_EQ(model().subtitle(), c.subtitle);
        EXPECT_EQ(model().progress(), std::nullopt);
        EXPECT_FALSE(model().sampling());
        // The first dot is the centre, so a failure of it leaves the dot there.
        EXPECT_EQ(model().dot(), (Point{0.5, 0.5}));
        EXPECT_EQ(model().step(), "Screen 1 of 1 · Built-in");
        // Retry waits for a key, whatever frames come.
        for (int i = 0; i < 20; ++i) feedLooking(0);
        EXPECT_EQ(model().title(), c.title);
    }
}

TEST_F(CalibrationRun, RetryStartsThePhaseAgainWithoutItsSamples) {
    start({solo}, {solo});
    controller->handleKey(spaceKey);
    for (int dot = 0; dot < 2; ++dot) {
        // Twelve frames make 1.5 s, so each pass of the loop completes one dot. At yaw 40 these
        // samples sit far from those of the yaw-0 rerun.
        for (int k = 0; k < 12; ++k) feedLooking(40);  // samples that must not survive
    }
    ASSERT_EQ(model().subtitle(), "Point 3 of 9 · keep following it");
    failDot();
    EXPECT_EQ(model().title(), retryTitle);
    // The third base target; failing it keeps it on screen until the key.
    EXPECT_EQ(model().dot(), (Point{0.5, 0.1}));  // stays on the failed dot

    controller->handleKey(returnKey);
    EXPECT_EQ(model().subtitle(), "Point 1 of 9 · keep following it");
    EXPECT_EQ(model().dot(), (Point{0.5, 0.5}));
    follow(0);

    ASSERT_EQ(finishes.size(), 1u);
    const ScreenCalibration& result = finishes[0]->at("solo");
    // Nine dots of eight samples each, all from the rerun. Under lookingAt with yaw 0 the sampled
    // yaws stay within 15°, so any yaw-40 leftover would break the bound.
    EXPECT_EQ(result.calibrationSamples.size(), 9u * 8u);
    for (const GazeSample& sample : result.calibrationSamples) EXPECT_LE(std::abs(sample.yaw), 15);
    EXPECT_NEAR(result.center.yaw, 0, 1e-9);
}

TEST_F(CalibrationRun, EyesOnlyPhaseFollowsTheEyeSignal) {
    // With "vision" the run ends after the normal phase; with "iris2" the eyes-only phase follows
    // before the report.
    for (const std::string eyeSignal : {"vision", "iris2"}) {
        SCOPED_TRACE(eyeSignal);
        signal = eyeSignal;
        finishes.clear();
        start({solo}, {solo});
        controller->handleKey(spaceKey);
        follow(0);

        if (eyeSignal == "iris2") {
            ASSERT_TRUE(finishes.empty());
            EXPECT_EQ(model().step(), "Screen 1 of 1 · Eyes only");
            EXPECT_EQ(model().icon(), std::optional<std::string>("eye"));
            EXPECT_EQ(model().title(), eyesTitle);
            EXPECT_EQ(model().subtitle(),
                      "Keep your head exactly where it is and move just your eyes to follow the "
                      "next 4 dots. Each dot waits about 2 seconds.");
            EXPECT_EQ(model().progress(), std::nullopt);
            EXPECT_FALSE(model().sampling());
            EXPECT_EQ(model().dot(), (Point{0.5, 0.5}));

            controller->handleKey(spaceKey);
            EXPECT_EQ(model().title(), eyesTitle);
            EXPECT_EQ(model().subtitle(), "Point 1 of 4 · keep following it");
            // The eyes-only phase starts off-centre at (0.15, 0.5), unlike the normal phase.
            EXPECT_EQ(model().dot(), (Point{0.15, 0.5}));
            EXPECT_EQ(model().progress(), 0.0);
            follow(0);
        }

        ASSERT_EQ(finishes.size(), 1u);
        ASSERT_TRUE(finishes[0]);
        const ScreenCalibration& result = finishes[0]->at("solo");
        // `dots` counts only the normal targets, even when eyes-only samples exist.
        EXPECT_EQ(result.dots.size(), 9u);
        EXPECT_EQ(result.bounds, solo.bounds);
        // Eight samples per 1.5 s normal dot (0.625 s to 1.5 s), nine per 2.0 s eyes-only dot (1.0
        // s to 2.0 s).
        const std::size_t normal = std::size_t{9} * 8,
                          eyes = eyeSignal == "iris2" ? std::size_t{4} * 9 : 0;
        ASSERT_EQ(result.calibrationSamples.size(), normal + eyes);
        for (std::size_t i = 0; i < result.calibrationSamples.size(); ++i) {
            const GazeSample& sample = result.calibrationSamples[i];
            // Normal samples leave `eyesOnly` unset rather than false; only eyes-only samples mark
            // it true.
            EXPECT_EQ(sample.eyesOnly, i < normal ? std::nullopt : std::optional(true)) << i;
        }
        if (eyes > 0) {
            const GazeSample& first = result.calibrationSamples[normal];
            // A sample's u, v is the dot it was taken at.
            EXPECT_EQ((Point{first.u, first.v}), (Point{0.15, 0.5}));
        }
    }
}

TEST_F(CalibrationRun, EyesOnlyFailureKeepsTheNormalSamples) {
    signal = "iris2";
    start({solo}, {solo});
    controller->handleKey(spaceKey);
    follow(0);
    controller->handleKey(spaceKey);
    // Sixteen frames make the full 2.0 s of the first eyes-only dot.
    for (int k = 0; k < 16; ++k) feedLooking(0);
    ASSERT_EQ(model().subtitle(), "Point 2 of 4 · keep following it");
    failDot();
    EXPECT_EQ(model().title(), retryTitle);
    EXPECT_EQ(model().step(), "Screen 1 of 1 · Eyes only");

    controller->handleKey(returnKey);
    EXPECT_EQ(model().title(), eyesTitle);
    EXPECT_EQ(model().subtitle(), "Point 1 of 4 · keep following it");
    follow(0);

    ASSERT_EQ(finishes.size(), 1u);
    const auto& samples = finishes[0]->at("solo").calibrationSamples;
    // The 72 normal samples survive the eyes-only retry, and the rerun adds 4 × 9.
    EXPECT_EQ(samples.size(), 9u * 8u + 4u * 9u);
}

TEST_F(CalibrationRun, TwoDisplaysOneAfterTheOther) {
    start({left, right}, {left, right});
    // Each side turns the head toward its own screen, far enough apart that no separation restart
    // happens.
    calibrate(-20);

    EXPECT_THAT(overlays.opened, ElementsAre("left", "right"));
    // Each window opens on its own intro: the idle dot at the centre, not the last dot sampling.
    using Look = FakeOverlays::Look;
    EXPECT_THAT(overlays.firstLook,
                ElementsAre(Look{"Screen 1 of 2 \u00B7 Left", Point{0.5, 0.5}, false},
                            Look{"Screen 2 of 2 \u00B7 Right", Point{0.5, 0.5}, false}));
    // The first window was released when the second opened.
    EXPECT_EQ(overlays.live, 1);
    EXPECT_EQ(overlays.models.size(), 1u);  // one model for the whole run
    EXPECT_TRUE(finishes.empty());
    EXPECT_EQ(model().step(), "Screen 2 of 2 · Right");
    EXPECT_EQ(model().title(), "Follow the dot");
    EXPECT_EQ(model().subtitle(), plainIntro + "It will move through 12 spots on this screen.");
    EXPECT_EQ(model().progress(), std::nullopt);

    calibrate(20);
    // Finishing releases the last window too.
    EXPECT_EQ(overlays.live, 0);
    ASSERT_EQ(finishes.size(), 1u);
    ASSERT_TRUE(finishes[0]);
    const CalibrationTable& results = *finishes[0];
    ASSERT_EQ(results.size(), 2u);
    // The centre dot sees the pose yaw exactly, so each display's centre is its head turn.
    EXPECT_NEAR(results.at("left").center.yaw, -20, 1e-9);
    EXPECT_NEAR(results.at("right").center.yaw, 20, 1e-9);
    EXPECT_EQ(results.at("left").dots.size(), 12u);
    EXPECT_EQ(results.at("right").bounds, right.bounds);
}

TEST_F(CalibrationRun, SeparationCheck) {
    // Builds an earlier calibration whose only set value is the centre yaw.
    auto kept = [](double yaw) {
        ScreenCalibration calibration;
        calibration.center = {yaw, 0};
        return calibration;
    };
    struct Case {
        std::string name;
        std::vector<Display> run;
        CalibrationTable kept;
        std::vector<double> yaws;  // per display of the run
        bool restarts;
    };
    // Centres 3° apart force a restart while 4.5° do not. Kept calibrations are compared with the
    // new ones, not with each other, and one of the same display is replaced rather than compared.
    const std::vector<Case> cases{
        {"displays of this run look alike", {left, right}, {}, {0, 3}, true},
        {"far enough apart", {left, right}, {}, {0, 4.5}, false},
        {"a kept calibration looks like a new one", {left}, {{"other", kept(2)}}, {0}, true},
        {"kept calibrations alike among themselves",
         {left},
         {{"a", kept(30)}, {"b", kept(30.5)}},
         {0},
         false},
        {"the run replaces a kept calibration of its display",
         {left},
         {{"left", kept(1)}},
         {0},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        finishes.clear();
        overlays.opened.clear();
        // The layout always holds both displays, so `left` gets 12 spots even when the run holds
        // only `left`.
        start(c.run, {left, right}, c.kept);
        for (double yaw : c.yaws) calibrate(yaw);
        if (!c.restarts) {
            ASSERT_EQ(finishes.size(), 1u);
            // The report holds only the run's displays, even when the run started with kept
            // entries.
            EXPECT_EQ(finishes[0]->size(), c.run.size());
            continue;
        }
        EXPECT_TRUE(finishes.empty());
        // The restart reopens the first display of the run once more.
        EXPECT_EQ(overlays.opened.size(), c.run.size() + 1);
        EXPECT_EQ(overlays.opened.back(), c.run.front().uuid);
        EXPECT_EQ(overlays.live, 1);
        EXPECT_EQ(model().step(), fmt::format("Screen 1 of {} · Left", c.run.size()));
        EXPECT_EQ(model().title(), "Those screens looked the same to the camera");
        EXPECT_EQ(model().subtitle(),
                  "Turn your head toward each screen, not just your eyes, then start again.");
        EXPECT_EQ(model().progress(), std::nullopt);
        EXPECT_EQ(model().dot(), (Point{0.5, 0.5}));

        // Every display again; only the new pass counts.
        for (std::size_t i = 0; i < c.run.size(); ++i) calibrate(-30 + 60.0 * i);
        ASSERT_EQ(finishes.size(), 1u);
        ASSERT_TRUE(finishes[0]);
        EXPECT_NEAR(finishes[0]->at("left").center.yaw, -30, 1e-9);
        EXPECT_EQ(finishes[0]->size(), c.run.size());
    }
}

TEST_F(CalibrationRun, EscapeCancelsInEveryState) {
    struct Case {
        std::string name;
        std::string signal;
        std::function<void(CalibrationRun&)> reach;
    };
    // Space starts an intro, a dot phase or a retry.
    auto press = [](CalibrationRun& t) { t.controller->handleKey(spaceKey); };
    const std::vector<Case> cases{
        {"intro", "vision", [](CalibrationRun&) {}},
        {"normal dot", "vision",
         [&](CalibrationRun& t) {
             press(t);
             for (int k = 0; k < 7; ++k) t.feedLooking(0);
         }},
        {"retry", "vision",
         [&](CalibrationRun& t) {
             press(t);
             t.failDot();
         }},
        {"eyes-only intro", "iris2",
         [&](CalibrationRun& t) {
             press(t);
             t.follow(0);
         }},
        {"eyes-only dot", "iris2",
         [&](CalibrationRun& t) {
             press(t);
             t.follow(0);
             press(t);
             t.feedLooking(0);
         }},
        {"eyes-only retry", "iris2",
         [&](CalibrationRun& t) {
             press(t);
             t.follow(0);
             press(t);
             t.failDot();
         }},
        {"second display, first done", "vision", [](CalibrationRun& t) { t.calibrate(-20); }},
        {"after a separation restart", "vision",
         [](CalibrationRun& t) {
             // Both displays at yaw 0 trigger the separation restart, leaving its screen open.
             t.calibrate(0);
             t.calibrate(0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signal = c.signal;
        finishes.clear();
        start({left, right}, {left, right});
        c.reach(*this);
        ASSERT_TRUE(controller);
        ASSERT_EQ(overlays.live, 1);

        // Through the overlay: handled on the main queue's next turn.
        overlays.onKey(escapeKey);
        EXPECT_TRUE(finishes.empty());
        // Runs the posted Escape, which reports no result and, through onFinish, destroys the
        // controller.
        executor.runDue();
        ASSERT_EQ(finishes.size(), 1u);
        EXPECT_EQ(finishes[0], std::nullopt);
        EXPECT_EQ(overlays.live, 0);
        EXPECT_FALSE(controller);

        // The window's handler may still fire once the controller is gone.
        overlays.onKey(escapeKey);
        overlays.onKey(spaceKey);
        executor.runDue();
        EXPECT_EQ(finishes.size(), 1u);
    }
}

TEST_F(CalibrationRun, FinishReportsOnce) {
    // Keeps the controller alive after finishing, so later calls on it can be checked.
    releaseOnFinish = false;
    start({left, right}, {left, right});
    CalibrationTable results{{"left", ScreenCalibration()}};
    // The first finish wins; the nullopt finish and Escape after it are ignored.
    controller->finish(results);
    controller->finish(std::nullopt);
    controller->handleKey(escapeKey);
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0], results);
    EXPECT_EQ(overlays.live, 0);

    // A finished run starts nothing again.
    controller->handleKey(spaceKey);
    feedLooking(0);
    controller->showDisplay();
    EXPECT_EQ(model().progress(), std::nullopt);
    EXPECT_THAT(overlays.opened, ElementsAre("left"));
    EXPECT_EQ(finishes.size(), 1u);
}

TEST_F(CalibrationRun, MissingScreenEndsTheRunWithoutResult) {
    struct Case {
        std::string name;
        std::set<std::string> missingAtStart;
        std::function<void(CalibrationRun&)> run;
        std::vector<std::string> opened;
    };
    // In every case the run ends without a result as soon as a window fails to open, after
    // releasing any window already open.
    const std::vector<Case> cases{
        {"first display", {"left"}, [](CalibrationRun&) {}, {}},
        {"next display", {"right"}, [](CalibrationRun& t) { t.calibrate(-20); }, {"left"}},
        {"first display again after a separation restart",
         {},
         [](CalibrationRun& t) {
             t.calibrate(0);
             // Set only after the first pass, so the restart is what fails to reopen `left`.
             t.overlays.missing = {"left"};
             t.calibrate(0);
         },
         {"left", "right"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        finishes.clear();
        overlays.opened.clear();
        overlays.missing = c.missingAtStart;
        start({left, right}, {left, right});
        c.run(*this);
        ASSERT_EQ(finishes.size(), 1u);
        EXPECT_EQ(finishes[0], std::nullopt);
        EXPECT_EQ(overlays.opened, c.opened);
        EXPECT_EQ(overlays.live, 0);
    }
}

}  // namespace
}  // namespace orvanti::test
