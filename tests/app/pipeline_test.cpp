#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "calibration/calibration_controller.h"
#include "platform/displays.h"
#include "tracking/iris_tracker.h"

namespace orvanti {

inline void PrintTo(const Point& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}

namespace {

using platform::InputEventType;
using testing::AppFixture;

constexpr double degrees = 180 / std::numbers::pi;

// A head model that maps the head direction straight onto the display: looking at the
// calibration's centre yaw gives the middle, and each 0.1 of tan(yaw) or tan(pitch) away from
// it half a display (s = 1 at the reference face height).
GazeModel headModel(double centreYaw) {
    return {{5 * std::tan(centreYaw / degrees), 0, 0, 0, 0},
            {0.5, 1, 0, 0, 0, 0},
            {0.5, 0, 1, 0, 0, 0}};
}

// An eye model that always says the same display position.
GazeModel eyeModelAt(Point at) {
    return {std::vector<double>(7, 0.0), {at.x, 0, 0, 0, 0, 0, 0, 0}, {at.y, 0, 0, 0, 0, 0, 0, 0}};
}

// Dots in a 3 × 3 grid, 8 degrees of yaw and 5 of pitch apart, around the centre yaw.
ScreenCalibration calibratedAround(double centreYaw) {
    ScreenCalibration c;
    c.center = {centreYaw, 0};
    for (double dy : {-8.0, 0.0, 8.0}) {
        for (double dp : {-5.0, 0.0, 5.0}) c.dots.push_back({centreYaw + dy, dp});
    }
    c.head = headModel(centreYaw);
    return c;
}

// The pose (face at the reference height, so measured and normalised agree) that the head model
// of calibratedAround(centreYaw) reads as the display position (u, v).
Pose looking(double centreYaw, double u, double v = 0.5) {
    Pose p;
    p.yaw = std::atan(std::tan(centreYaw / degrees) + (u - 0.5) / 5) * degrees;
    p.pitch = std::atan((v - 0.5) / 5) * degrees;
    p.faceHeight = ScreenCalibration::defaultReferenceFaceHeight;
    p.faceX = 0.5;
    p.faceY = 0.5;
    return p;
}

// Display points come out of trigonometry: equal to well within a pixel's thousandth.
::testing::AssertionResult near(const std::optional<Point>& actual, Point expected) {
    if (actual && std::abs(actual->x - expected.x) < 1e-6 &&
        std::abs(actual->y - expected.y) < 1e-6) {
        return ::testing::AssertionSuccess();
    }
    auto failure = ::testing::AssertionFailure()
                   << "expected (" << expected.x << ", " << expected.y << "), got ";
    if (!actual) return failure << "none";
    return failure << "(" << actual->x << ", " << actual->y << ")";
}

Pose withEyes(Pose p) {
    p.eyeX = 0.1;
    p.eyeY = 0;
    p.eyeOpen = 0.3;
    return p;
}

// Left display's dots around yaw 0, right display's around yaw 30: 14 degrees apart.
constexpr double leftYaw = 0;
constexpr double rightYaw = 30;
// Exact in binary, so that dwell edges fall exactly on frames.
constexpr double frameStep = 1.0 / 16;

class PipelineTest : public AppFixture {
protected:
    static constexpr platform::Pid browser = 100;

    void SetUp() override {
        storeTable(
            {{"uuid-left", calibratedAround(leftYaw)}, {"uuid-right", calibratedAround(rightYaw)}});
        withOverlays();
        launch();
        ASSERT_EQ(statusKind(), Kind::tracking);
        app().pipeline().restart("uuid-left");
        sim.desktop.addApplication(browser, "org.example.Browser");
    }

    // Stores the calibrations as an earlier run would have left them. Before launch() only.
    void storeTable(const CalibrationTable& table) {
        settings().setActiveCamera("cam-1");
        settings().calibration = table;
        Settings::configure(sim.defaults, sim.loginItems);
    }

    // The next tracked frame, one frame time after the last.
    void frame(const std::optional<Pose>& pose) {
        run(frameStep);
        app().pipeline().handle(pose);
    }
    // Frames until the focus manager raises a window or moves the pointer; how many it took.
    int framesUntilFocusMoves(const Pose& pose, int most = 20) {
        for (int n = 1; n <= most; ++n) {
            frame(pose);
            if (!sim.desktop.raises().empty() || !sim.desktop.warps().empty()) return n;
        }
        return 0;
    }

    std::optional<Point> rawGaze(const Pose& pose, const std::string& uuid) {
        for (const auto& d : app().displays()) {
            if (d.uuid == uuid)
                return app().pipeline().gazePoint(pose, d, app().connectedCalibration());
        }
        return std::nullopt;
    }

    // The user looks at window 98, low on the left display, until it is the pending target
    // (not long enough for it to be focused).
    void pend() {
        static constexpr platform::WindowNumber low = 98;
        if (!pendWindow_) sim.desktop.addWindow(low, browser, Rect(100, 900, 800, 150));
        pendWindow_ = true;
        const bool withinScreen = settings().focusWithinScreen();
        settings().focusWithinScreen = true;
        const auto pending = [&] {
            const auto& target = app().pipeline().pendingTarget();
            return target && target->window.element == sim.desktop.windowElement(low);
        };
        // The smoothed gaze point needs a few frames to get there.
        for (int i = 0; i < 20 && !pending(); ++i) frame(looking(leftYaw, 0.25, 0.9));
        settings().focusWithinScreen = withinScreen;
        ASSERT_TRUE(pending());
    }

    bool pendWindow_ = false;
};

// Turning to the right display from the left: enough for a candidate on the first frame.
Pose facingRight() {
    return looking(rightYaw, 0.5);
}

TEST_F(PipelineTest, RunningCalibrationTakesEveryPoseAndNothingElseHappens) {
    app().windows().calibrate({app().state().displays()[0]});
    ASSERT_TRUE(app().windows().calibration());
    overlays.onKey(CalibrationController::returnKey);
    run();
    const auto& model = app().windows().calibration()->model();
    settings().showGazeDot = true;
    const int hides = sim.gazeDot.hides();

    run(CalibrationController::normalSettle);
    frame(facingRight());
    EXPECT_TRUE(model.sampling());
    EXPECT_EQ(app().state().pose(), facingRight());
    // Frames without a face count as unseen, not as a face too small.
    while (model.sampling()) {
        frame(std::nullopt);
        EXPECT_EQ(app().state().pose(), std::nullopt);
    }
    EXPECT_EQ(model.title(), "Couldn't see your face");

    EXPECT_EQ(sim.gazeDot.shows(), 0);
    EXPECT_EQ(sim.gazeDot.hides(), hides);
    EXPECT_EQ(app().state().facingUUID(), std::nullopt);
    EXPECT_EQ(app().state().gazePoint(), std::nullopt);
    EXPECT_EQ(app().pipeline().classifier().current(), "uuid-left");
    EXPECT_EQ(app().pipeline().classifier().candidate(), std::nullopt);
    EXPECT_EQ(app().pipeline().lastPose(), std::nullopt);
    EXPECT_EQ(app().pipeline().frameCount(), 0);
    EXPECT_TRUE(sim.desktop.warps().empty());
}

TEST_F(PipelineTest, WithoutTrackingOrFaceActingStateGoesAndWhereTheUserLookedStays) {
    struct Case {
        std::string name;
        std::function<void()> stop;
        std::optional<Pose> pose;
    };
    // The lock stays: the last case.
    const std::vector<Case> cases{
        {"no face while tracking", [] {}, std::nullopt},
        {"a face while the screen is locked",
         [&] { sim.systemEvents.fire(platform::SystemEvent::screenLocked); },
         looking(leftYaw, 0.3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings().showGazeDot = true;
        frame(looking(leftYaw, 0.75));
        ASSERT_EQ(app().state().gazeDisplay(), "LEFT");
        ASSERT_TRUE(sim.gazeDot.visible());
        pend();
        frame(facingRight());
        ASSERT_EQ(app().pipeline().classifier().candidate(), "uuid-right");
        ASSERT_TRUE(app().pipeline().pendingTarget());
        const auto facing = app().state().facingUUID();
        const auto gaze = app().state().gazePoint();
        const auto lastPose = app().pipeline().lastPose();
        const auto filter = app().pipeline().gazeXFilter();

        c.stop();
        frame(c.pose);

        EXPECT_EQ(app().state().pose(), c.pose);
        EXPECT_EQ(app().pipeline().classifier().candidate(), std::nullopt);
        EXPECT_EQ(app().pipeline().pendingTarget(), std::nullopt);
        EXPECT_FALSE(sim.gazeDot.visible());
        EXPECT_EQ(app().state().gazeDisplay(), std::nullopt);
        EXPECT_EQ(app().state().facingUUID(), facing);
        EXPECT_EQ(app().state().gazePoint(), gaze);
        EXPECT_EQ(app().pipeline().lastPose(), lastPose);
        EXPECT_EQ(app().pipeline().gazeXFilter(), filter);
        EXPECT_EQ(app().pipeline().classifier().current(), "uuid-left");
    }
}

TEST_F(PipelineTest, FacedDisplayIsTheClassifiersElseTheNearestOne) {
    // The classifier still holds the left display: the gaze is read on it, whatever the pose.
    frame(facingRight());
    EXPECT_EQ(app().state().facingUUID(), "uuid-left");
    EXPECT_EQ(app().state().gazeDisplay(), "LEFT");
    EXPECT_TRUE(near(app().state().gazePoint(), {1920, 540})) << "clamped to the left display";

    // Without a current display, the nearest dots decide, before the classifier learns it.
    app().pipeline().restart(std::nullopt);
    frame(facingRight());
    EXPECT_EQ(app().state().facingUUID(), "uuid-right");
    EXPECT_EQ(app().state().gazeDisplay(), "RIGHT");
    EXPECT_TRUE(near(app().state().gazePoint(), {2880, 540}));
    EXPECT_EQ(app().pipeline().classifier().current(), "uuid-right");
    EXPECT_EQ(app().pipeline().lastPose(), (TimedPose{facingRight(), sim.clock.media()}));
}

TEST_F(PipelineTest, CalibrationOfADisconnectedDisplayPlaysNoPart) {
    auto table = settings().calibration();
    table["uuid-gone"] = calibratedAround(60);
    settings().calibration = table;
    app().pipeline().restart(std::nullopt);
    frame(looking(60, 0.5));
    EXPECT_EQ(app().state().facingUUID(), "uuid-right");
    EXPECT_EQ(app().state().gazeDisplay(), "RIGHT");
    EXPECT_EQ(app().connectedCalibration().count("uuid-gone"), 0u);
}

TEST_F(PipelineTest, FramesFollowEveryChangeOfTheCalibrationsAndTheDisplays) {
    // What a frame prepares from the calibrations and the displays is kept between frames.
    const auto faced = [&](double yaw) {
        app().pipeline().restart(std::nullopt);
        frame(looking(yaw, 0.5));
        return app().state().facingUUID();
    };
    ASSERT_EQ(faced(33), "uuid-right");

    auto table = settings().calibration();
    table["uuid-right"].dots = calibratedAround(70).dots;
    settings().calibration = table;
    EXPECT_EQ(faced(33), "uuid-left") << "the right display calibrated again farther right";

    table["uuid-left"].headOffsets = std::vector<HeadOffset>(4, {-40, 0, 0.5, 0.5});
    settings().calibration = table;
    EXPECT_EQ(faced(33), "uuid-right") << "head offsets move the left dots 20 degrees away";

    table["uuid-third"] = calibratedAround(33);
    // Where it was calibrated, so that connecting it writes no calibration.
    table["uuid-third"].bounds = Rect(3840, 0, 1920, 1080);
    settings().calibration = table;
    EXPECT_EQ(faced(33), "uuid-right") << "not connected";
    setScreens({leftScreen(), rightScreen(),
                sim::DisplaySource::screen(3, "uuid-third", "THIRD", Rect(3840, 0, 1920, 1080))});
    ASSERT_EQ(statusKind(), Kind::tracking);
    EXPECT_EQ(faced(33), "uuid-third") << "connected";
}

TEST_F(PipelineTest, GazeDotFollowsTheSmoothedPointWhileSwitchedOn) {
    frame(looking(leftYaw, 0.25, 0.75));
    EXPECT_EQ(sim.gazeDot.shows(), 0) << "off by default";
    EXPECT_FALSE(sim.gazeDot.visible());

    settings().showGazeDot = true;
    frame(looking(leftYaw, 0.25, 0.75));
    ASSERT_TRUE(sim.gazeDot.visible());
    EXPECT_EQ(sim.gazeDot.position(), app().state().gazePoint());
    // Top-left based, like every global point: a quarter across, three quarters down.
    EXPECT_TRUE(near(sim.gazeDot.position(), {480, 810}));

    // No model for the faced display: no point, no dot.
    auto table = settings().calibration();
    table["uuid-left"].head.reset();
    settings().calibration = table;
    frame(looking(leftYaw, 0.25));
    EXPECT_EQ(app().state().gazePoint(), std::nullopt);
    EXPECT_FALSE(sim.gazeDot.visible());
}

TEST_F(PipelineTest, GazeFiltersSmoothWithinADisplayAndStartOverOnAnother) {
    const auto calibrations = app().connectedCalibration();
    const Display left = app().displays()[0];
    const Display right = app().displays()[1];
    const auto smoothed = [&](const Display& d, const Pose& p) {
        run(frameStep);
        return app().pipeline().smoothedGazePoint(p, d, calibrations);
    };

    EXPECT_TRUE(near(smoothed(left, looking(leftYaw, 0.25)), {480, 540}));
    const auto next = smoothed(left, looking(leftYaw, 0.75));
    ASSERT_TRUE(next);
    EXPECT_GT(next->x, 480);
    EXPECT_LT(next->x, 1440) << "a jump is smoothed";
    EXPECT_TRUE(
        near(app().pipeline().gazePoint(looking(leftYaw, 0.75), left, calibrations), {1440, 540}));

    // On another display the first point is taken as it is.
    EXPECT_TRUE(near(smoothed(right, looking(rightYaw, 0.75)), {3360, 540}));
    EXPECT_EQ(app().pipeline().gazeDisplay(), "uuid-right");
    // An unsmoothed read leaves the filters alone.
    const auto filter = app().pipeline().gazeXFilter();
    app().pipeline().gazePoint(looking(leftYaw, 0.1), left, calibrations);
    EXPECT_EQ(app().pipeline().gazeXFilter(), filter);
    // A display without a calibration has no point and leaves the filters alone.
    EXPECT_EQ(smoothed(Display{9, "uuid-none", "NONE", Rect(0, 1080, 100, 100)}, facingRight()),
              std::nullopt);
    EXPECT_EQ(app().pipeline().gazeDisplay(), "uuid-right");
}

TEST_F(PipelineTest, PointerOnAnUncalibratedDisplayStopsSwitchingButNotTheDot) {
    auto screens = sim::Services::defaultScreens();
    screens.push_back(
        sim::DisplaySource::screen(3, "uuid-third", "THIRD", Rect(3840, 0, 1920, 1080)));
    setScreens(screens);
    ASSERT_EQ(statusKind(), Kind::tracking);
    settings().showGazeDot = true;
    // The user has just turned from the right display to the left one, and a window there waits
    // for its dwell.
    app().pipeline().restart("uuid-right");
    for (int i = 0; i < 20 && app().pipeline().classifier().current() != "uuid-left"; ++i) {
        frame(looking(leftYaw, 0.5));
    }
    ASSERT_EQ(app().pipeline().classifier().state().previous, "uuid-right");
    ASSERT_TRUE(app().pipeline().classifier().state().anchor);
    pend();
    const int frames = app().pipeline().frameCount();
    sim.desktop.clearLog();
    sim.desktop.setPointer({4000, 500});

    for (double u : {0.5, 0.6, 0.7, 0.8, 0.9, 0.5, 0.6, 0.7}) {
        frame(looking(rightYaw, u));
        EXPECT_EQ(app().pipeline().classifier().current(), std::nullopt);
        EXPECT_EQ(app().pipeline().classifier().state().previous, std::nullopt);
        EXPECT_EQ(app().pipeline().classifier().state().anchor, std::nullopt);
        EXPECT_EQ(app().pipeline().classifier().candidate(), std::nullopt);
        EXPECT_EQ(app().pipeline().pendingTarget(), std::nullopt);
        ASSERT_TRUE(app().state().gazePoint());
        EXPECT_EQ(sim.gazeDot.position(), app().state().gazePoint());
    }
    // With the classifier cleared the nearest display is faced, and its point and dot still
    // follow the pose.
    EXPECT_EQ(app().state().facingUUID(), "uuid-right");
    EXPECT_TRUE(sim.gazeDot.visible());
    EXPECT_GT(app().state().gazePoint()->x, 1920 + 960) << "the point moved with the pose";
    EXPECT_TRUE(sim.desktop.warps().empty());
    EXPECT_TRUE(sim.desktop.raises().empty());
    EXPECT_EQ(app().pipeline().frameCount(), frames);

    // Once the pointer leaves it, the classifier starts over on the display faced.
    sim.desktop.setPointer({500, 500});
    frame(facingRight());
    EXPECT_EQ(app().pipeline().classifier().current(), "uuid-right");
}

struct PauseCase {
    std::string name;
    std::optional<InputEventType> input;  // the user's last input, `age` seconds ago
    double age = 0;
    std::uint32_t held = 0;  // mouse buttons down
    bool pauseWhileTyping = true;
    bool pauses = false;

    friend void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.name; }
};

class PauseTest : public PipelineTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PauseTest, RecentInputPausesSwitching) {
    const auto& c = GetParam();
    settings().pauseWhileTyping = c.pauseWhileTyping;
    settings().typingGraceSeconds = 2.0;
    pend();
    const int frames = app().pipeline().frameCount();
    if (c.input) {
        sim.systemEvents.input(*c.input);
        run(c.age - frameStep);  // frame() adds the last step
    }
    sim.systemEvents.setPressedMouseButtons(c.held);
    frame(facingRight());
    if (c.pauses) {
        EXPECT_EQ(app().pipeline().classifier().candidate(), std::nullopt);
        EXPECT_EQ(app().pipeline().pendingTarget(), std::nullopt);
        EXPECT_EQ(app().pipeline().frameCount(), frames);
    } else {
        EXPECT_EQ(app().pipeline().classifier().candidate(), "uuid-right");
        EXPECT_EQ(app().pipeline().frameCount(), frames + 1);
    }
    // The gaze point is published either way.
    EXPECT_TRUE(app().state().gazePoint());
}

// The user's last input of that type, some seconds before the frame.
PauseCase input(std::string name, InputEventType type, double age, bool pauses,
                bool pauseWhileTyping = true) {
    return {std::move(name), type, age, 0, pauseWhileTyping, pauses};
}

INSTANTIATE_TEST_SUITE_P(
    Input, PauseTest,
    ::testing::Values(PauseCase{"Nothing", std::nullopt, 0, 0, true, false},
                      input("MouseMoved1_4", InputEventType::mouseMoved, 1.4, true),
                      input("MouseMoved1_6", InputEventType::mouseMoved, 1.6, false),
                      input("LeftDown1_4", InputEventType::leftMouseDown, 1.4, true),
                      input("RightDown1_4", InputEventType::rightMouseDown, 1.4, true),
                      input("Dragged1_4", InputEventType::leftMouseDragged, 1.4, true),
                      input("Scrolled1_4", InputEventType::scrollWheel, 1.4, true),
                      PauseCase{"ButtonHeld", std::nullopt, 0, platform::mouse_button::middle, true,
                                true},
                      input("Typed1_9", InputEventType::keyDown, 1.9, true),
                      input("Typed2_1", InputEventType::keyDown, 2.1, false),
                      input("Typed1_9WhileTypingOff", InputEventType::keyDown, 1.9, false, false)),
    [](const ::testing::TestParamInfo<PauseCase>& info) { return info.param.name; });

// The right display holds window A under the gaze point and window B, in front of it, over the
// display's middle; the focused window is on the left display.
class SwitchTest : public PipelineTest, public ::testing::WithParamInterface<bool> {
protected:
    static constexpr platform::WindowNumber focused = 11;
    static constexpr platform::WindowNumber underGaze = 21;
    static constexpr platform::WindowNumber overMiddle = 22;

    void SetUp() override {
        PipelineTest::SetUp();
        sim.desktop.addWindow(focused, browser, Rect(0, 0, 800, 800));
        sim.desktop.addWindow(underGaze, browser, Rect(3100, 300, 700, 500));
        sim.desktop.addWindow(overMiddle, browser, Rect(2400, 100, 900, 900));
        sim.desktop.focus(focused);
        run(1);  // the focus manager samples the scene
        sim.desktop.clearLog();
    }
};

TEST_P(SwitchTest, SwitchFocusesTheNewDisplayWithTheGazePointOnlyWithinScreen) {
    const bool withinScreen = GetParam();
    settings().focusWithinScreen = withinScreen;
    const Pose pose = looking(rightYaw, 0.7375);
    ASSERT_TRUE(near(rawGaze(pose, "uuid-right"), {3336, 540}));
    pend();
    sim.desktop.clearLog();

    // The first frame makes the candidate; the switch comes once it was held for the dwell.
    const int frames = framesUntilFocusMoves(pose);
    EXPECT_EQ(frames, 1 + static_cast<int>(std::ceil(0.3 / frameStep)));
    EXPECT_EQ(app().pipeline().classifier().current(), "uuid-right");
    EXPECT_EQ(app().pipeline().pendingTarget(), std::nullopt);
    ASSERT_FALSE(sim.desktop.raises().empty());
    EXPECT_EQ(sim.desktop.raises().back(), withinScreen ? underGaze : overMiddle);
}

INSTANTIATE_TEST_SUITE_P(FocusWithinScreen, SwitchTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "On" : "Off";
                         });

// The pipeline alone, on a display list of its own (the core's changes only with a reload).
class PipelineAlone : public AppFixture {
protected:
    void SetUp() override {
        settings().setActiveCamera("cam-1");
        settings().calibration = CalibrationTable{{"uuid-left", calibratedAround(leftYaw)},
                                                  {"uuid-right", calibratedAround(rightYaw)}};
        displays = Displays::all(sim.displaySource);
        pipeline = std::make_unique<FramePipeline>(
            FramePipeline::Services{sim.clock, sim.desktop, sim.systemEvents, sim.gazeDot},
            settings(), state, focus, displays,
            FramePipeline::Gates{[](const std::optional<Pose>&) { return false; },
                                 [] { return true; }});
        pipeline->restart("uuid-left");
    }

    void frame(const std::optional<Pose>& pose) {
        run(frameStep);
        pipeline->handle(pose);
    }

    AppState state;
    FocusManager focus{sim.main, sim.displaySource, sim.desktop, sim.desktop, sim.desktop};
    std::vector<Display> displays;
    std::unique_ptr<FramePipeline> pipeline;
};

TEST_F(PipelineAlone, SwitchToADisplayNoLongerConnectedIsIgnored) {
    frame(facingRight());
    ASSERT_EQ(pipeline->classifier().candidate(), "uuid-right");
    // The display list changes behind the classifier's back (no reload yet).
    displays.pop_back();
    displays.push_back(Display{7, "uuid-other", "OTHER", Rect(1920, 0, 1920, 1080)});
    int before = pipeline->frameCount();
    for (int i = 0; i < 8; ++i) frame(facingRight());
    EXPECT_TRUE(sim.desktop.warps().empty());
    EXPECT_EQ(pipeline->frameCount(), before + 8) << "frames go on to the within-screen step";
}

TEST_F(PipelineTest, WithinScreenTargetIsQueriedEverySecondFrameAndAppliedAfterTheDwell) {
    // Looking at window 12 while window 11 has focus, both on the left display.
    sim.desktop.addWindow(11, browser, Rect(0, 0, 700, 1080));
    sim.desktop.addWindow(12, browser, Rect(1100, 100, 800, 800));
    sim.desktop.focus(11);
    const Pose pose = looking(leftYaw, 0.78125);
    ASSERT_TRUE(near(rawGaze(pose, "uuid-left"), {1500, 540}));
    const auto window12 = sim.desktop.windowElement(12);

    std::vector<double> seenAt;
    // Frame 1 asks nothing; frame 2 makes window 12 pending; the dwell (0.2 s) has passed at
    // frame 6 (0.25 s after frame 2), which applies it.
    for (int n = 1; n <= 6; ++n) {
        frame(pose);
        SCOPED_TRACE(n);
        EXPECT_EQ(app().pipeline().frameCount(), n);
        if (n == 1) {
            EXPECT_EQ(app().pipeline().pendingTarget(), std::nullopt);
        }
        if (n == 2) seenAt.push_back(sim.clock.media());
        if (n >= 2 && n < 6) {
            ASSERT_TRUE(app().pipeline().pendingTarget());
            EXPECT_EQ(app().pipeline().pendingTarget()->window.element, window12);
            EXPECT_EQ(app().pipeline().pendingSince(), seenAt[0]);
            EXPECT_TRUE(sim.desktop.raises().empty());
        }
    }
    EXPECT_EQ(app().pipeline().pendingTarget(), std::nullopt);
    EXPECT_EQ(sim.desktop.raises(), std::vector<platform::WindowNumber>{12});

    // The user goes back to window 11: window 12 must be looked at for a full dwell again.
    sim.desktop.focus(11);
    sim.desktop.clearLog();
    for (int n = 7; n <= 11; ++n) frame(pose);
    EXPECT_TRUE(sim.desktop.raises().empty()) << "applied before a full dwell";
    ASSERT_TRUE(app().pipeline().pendingTarget());
    frame(pose);
    EXPECT_EQ(sim.desktop.raises(), std::vector<platform::WindowNumber>{12});

    // Looking away from every target drops the pending one; with focus within a screen off
    // nothing is asked.
    for (int i = 0; i < 4; ++i) frame(looking(leftYaw, 0.02));
    EXPECT_EQ(app().pipeline().pendingTarget(), std::nullopt);
    settings().focusWithinScreen = false;
    sim.desktop.focus(11);
    sim.desktop.clearLog();
    for (int i = 0; i < 8; ++i) frame(pose);
    EXPECT_EQ(app().pipeline().pendingTarget(), std::nullopt);
    EXPECT_TRUE(sim.desktop.raises().empty());
}

TEST_F(PipelineTest, EyesThatLookAcrossHelpTheHeadSwitch) {
    // The eyes look beyond the left display's right edge and into the right display.
    auto table = settings().calibration();
    table["uuid-left"].full = eyeModelAt({1.05, 0.5});
    table["uuid-right"].full = eyeModelAt({0.5, 0.5});
    settings().calibration = table;
    // 40 % of the way from the left display's nearest dot to the right's: short of the switch
    // point for the head alone.
    Pose pose;
    pose.yaw = 8 + 0.4 * 14;
    pose.faceHeight = ScreenCalibration::defaultReferenceFaceHeight;
    pose.faceX = pose.faceY = 0.5;

    frame(pose);
    EXPECT_EQ(app().pipeline().classifier().candidate(), std::nullopt);
    frame(withEyes(pose));
    EXPECT_EQ(app().pipeline().classifier().candidate(), "uuid-right");
}

TEST(AdjustedScreens, HeadShiftIsScaledDownUntilDisplaysStayApart) {
    // Four equal offsets, fewer than the outlier filter needs: the shift is their mean times
    // 4 / (4 + 4), so offsets of twice the wanted shift.
    const auto shifted = [](std::vector<CalPoint> dots, double yaw) {
        ScreenCalibration c;
        c.dots = std::move(dots);
        if (yaw != 0) c.headOffsets = std::vector<HeadOffset>(4, {2 * yaw, 0, 0.5, 0.5});
        return c;
    };
    Pose pose;
    pose.faceHeight = 0.3;
    pose.faceX = pose.faceY = 0.5;

    struct Case {
        std::string name;
        double shift;  // of the left display, toward the right one
        std::vector<CalPoint> right;
        double expectedScale;  // 0: not applied
    };
    const std::vector<CalPoint> spread{{10, 0}, {17, 0}, {24, 0}};
    const std::vector<Case> cases{
        {"stays 6 apart", 4, {{10, 0}, {20, 0}}, 1.0},
        {"would come to 4 apart", 6, {{10, 0}, {20, 0}}, 0.75},
        {"half fits", 8, {{10, 0}, {20, 0}}, 0.5},
        {"a quarter fits", 16, {{10, 0}, {20, 0}}, 0.25},
        {"nothing fits", 24, spread, 0.0},
        {"exactly 5 apart is enough", 5, {{10, 0}, {20, 0}}, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CalibrationTable table{{"a-left", shifted({{-10, 0}, {0, 0}}, c.shift)},
                                     {"b-right", shifted(c.right, 0)}};
        const double moved = c.expectedScale * c.shift;
        const ScreenDots expected{{"a-left", {{-10 + moved, 0}, {moved, 0}}}, {"b-right", c.right}};
        EXPECT_EQ(FramePipeline::adjustedScreens(pose, table), expected);
    }

    // One display has nothing to keep apart from: its whole shift applies.
    const CalibrationTable one{{"a-left", shifted({{-10, 0}, {0, 0}}, 30)}};
    EXPECT_EQ(FramePipeline::adjustedScreens(pose, one),
              (ScreenDots{{"a-left", {{20, 0}, {30, 0}}}}));
    EXPECT_TRUE(FramePipeline::adjustedScreens(pose, {}).empty());
}

TEST(AdjustedScreens, DisplaysCloserThanFourDegreesKeepTwoDegrees) {
    ScreenCalibration left;
    left.dots = {{0, 0}};
    left.headOffsets = std::vector<HeadOffset>(4, {2 * 1.5, 0, 0.5, 0.5});
    ScreenCalibration right;
    right.dots = {{3, 0}};
    Pose pose;
    pose.faceHeight = 0.3;
    // 3 apart: the threshold is 2, not half of 3. The whole shift of 1.5 would leave 1.5 and
    // three quarters of it 1.875; half of it leaves 2.25.
    const CalibrationTable table{{"a", left}, {"b", right}};
    EXPECT_EQ(FramePipeline::adjustedScreens(pose, table),
              (ScreenDots{{"a", {{0.75, 0}}}, {"b", {{3, 0}}}}));
}

TEST(EyeVote, AgreesWhenTheEyesLeaveTheCurrentDisplayForTheProposedOne) {
    IrisTracker::setModelAvailable(false);
    const Pose pose = withEyes(looking(leftYaw, 0.5));
    const auto table = [](std::optional<Point> from, std::optional<Point> to) {
        CalibrationTable t{{"from", calibratedAround(leftYaw)}, {"to", calibratedAround(30)}};
        if (from) t["from"].full = eyeModelAt(*from);
        if (to) t["to"].full = eyeModelAt(*to);
        return t;
    };
    struct Case {
        std::string name;
        CalibrationTable calibrations;
        Pose pose;
        std::optional<std::string> from;
        std::optional<bool> vote;
    };
    const Point middle{0.5, 0.5};
    const std::vector<Case> cases{
        {"out of the current by 0.05", table(Point{1.05, 0.5}, middle), pose, "from", true},
        {"out of the current by 0.01", table(Point{1.01, 0.5}, middle), pose, "from", {}},
        {"staying in the current", table(middle, Point{-0.05, 0.5}), pose, "from", false},
        {"barely into the proposed", table(Point{1.05, 0.5}, Point{0.5, 0.01}), pose, "from", {}},
        {"no display in use", table(Point{1.05, 0.5}, middle), pose, std::nullopt, {}},
        {"no eye model for the proposed", table(Point{1.05, 0.5}, {}), pose, "from", {}},
        {"no eye reading", table(Point{1.05, 0.5}, middle), looking(leftYaw, 0.5), "from", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FramePipeline::eyeVote(c.pose, c.from, "to", c.calibrations), c.vote);
    }
    auto distrusted = table(Point{1.05, 0.5}, middle);
    distrusted["to"].eyesHelp = false;
    EXPECT_EQ(FramePipeline::eyeVote(pose, "from", "to", distrusted), std::nullopt);
    EXPECT_EQ(FramePipeline::eyeVote(pose, "from", "to", {}), std::nullopt);
}

}  // namespace
}  // namespace orvanti
