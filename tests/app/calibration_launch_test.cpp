// Starting a calibration from the core, and what its result changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/windows_fixture.h"
#include "platform/permission_help.h"
#include "platform/permissions.h"

namespace orvanti::testing {
namespace {

using platform::CameraAuthorization;
using ::testing::ElementsAre;
using ::testing::Pair;

// Fixture for every calibration test below; the helpers they call come from WindowsFixture.
class CalibrationLaunch : public WindowsFixture {};

// One ordering case: the screens to install, the UUIDs handed to calibrate() in that order, and
// the order in which overlays must open; name labels the instance.
struct OrderCase {
    const char* name;
    std::vector<platform::Screen> screens;
    std::vector<std::string> given;
    std::vector<std::string> expected;
};

class CalibrationOrder : public CalibrationLaunch,
                         public ::testing::WithParamInterface<OrderCase> {};

// Only the first display's overlay opens on calibrate(); follow(0) ends that display and opens the
// second. Escape then cancels before any result, so nothing is stored.
TEST_P(CalibrationOrder, DisplaysGoLeftToRightKeepingTheGivenOrderOnEqualEdges) {
    const auto& c = GetParam();
    sim.displaySource.setScreens(c.screens);
    start();
    std::vector<Display> list;
    for (const auto& uuid : c.given) list.push_back(display(uuid));

    app().windows().calibrate(list);
    EXPECT_THAT(overlays.opened, ElementsAre(c.expected[0]));
    follow(0);
    EXPECT_THAT(overlays.opened, ElementsAre(c.expected[0], c.expected[1]));

    press(escapeKey);
    EXPECT_FALSE(app().windows().calibration());
    EXPECT_TRUE(settings().calibration().empty());
}

// LEFT and RIGHT side by side, as the fixture sets them up, so their left edges differ.
const auto sideBySide = sim::Services::defaultScreens();
// Both screens have left edge 0 (TOP at y 0, BOTTOM at y 1080), so their left edges tie and the
// given order must survive.
const std::vector<platform::Screen> stacked{
    sim::DisplaySource::screen(1, "uuid-top", "TOP", Rect(0, 0, 1920, 1080)),
    sim::DisplaySource::screen(2, "uuid-bottom", "BOTTOM", Rect(0, 1080, 1920, 1080))};

// leftGivenLast shows the left-edge sort; the two stacked cases show that a tie keeps the order
// given.
INSTANTIATE_TEST_SUITE_P(Cases, CalibrationOrder,
                         ::testing::Values(OrderCase{"leftFirst",
                                                     sideBySide,
                                                     {"uuid-left", "uuid-right"},
                                                     {"uuid-left", "uuid-right"}},
                                           OrderCase{"leftGivenLast",
                                                     sideBySide,
                                                     {"uuid-right", "uuid-left"},
                                                     {"uuid-left", "uuid-right"}},
                                           OrderCase{"sameEdgeBottomGivenFirst",
                                                     stacked,
                                                     {"uuid-bottom", "uuid-top"},
                                                     {"uuid-bottom", "uuid-top"}},
                                           OrderCase{"sameEdgeTopGivenFirst",
                                                     stacked,
                                                     {"uuid-top", "uuid-bottom"},
                                                     {"uuid-top", "uuid-bottom"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CalibrationLaunch, CalibratingOneDisplayKeepsTheOthers) {
    // LEFT is connected and faced straight ahead; GONE is not connected and faced at 20°.
    store({{"uuid-left", 0}, {"uuid-gone", 20}});
    start();
    const auto before = settings().calibration();

    // Only RIGHT is handed over; LEFT (yaw 0) and GONE (yaw 20) are stored results the run must
    // leave alone.
    app().windows().calibrate({display("uuid-right")});
    // Followed almost where LEFT is: too close to the kept LEFT, so the run starts over.
    follow(1);
    EXPECT_EQ(app().windows().calibration()->model().title(),
              "Those screens looked the same to the camera");
    // Two openings on RIGHT: the first attempt and the restart after the clash with LEFT.
    EXPECT_THAT(overlays.opened, ElementsAre("uuid-right", "uuid-right"));

    // Where GONE is: it was not handed over, so nothing stands in the way.
    follow(20);
    EXPECT_FALSE(app().windows().calibration());
    const auto& stored = settings().calibration();
    // LEFT and GONE are unchanged, plus the new RIGHT, whose bounds are the display's current
    // ones.
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored.at("uuid-left"), before.at("uuid-left"));
    EXPECT_EQ(stored.at("uuid-gone"), before.at("uuid-gone"));
    EXPECT_NEAR(stored.at("uuid-right").center.yaw, 20, 0.5);
    EXPECT_EQ(stored.at("uuid-right").bounds, display("uuid-right").bounds);
}

TEST_F(CalibrationLaunch, AResultIsMergedAndClearsTheDriftOfItsDisplaysOnly) {
    store({{"uuid-left", 0}, {"uuid-gone", 40}});
    start();
    // Names tied to no display (a, b, c) sit between the real ones, to show that only the result's
    // displays are removed and the rest keep their order.
    app().state().driftedDisplays =
        std::vector<std::string>{"a", "uuid-left", "b", "uuid-right", "c"};
    // Drift outcomes for all three displays, with LEFT and GONE watched closely; afterwards only
    // GONE, outside the result, keeps its outcome and its watch.
    app().drift().watchClosely({"uuid-left", "uuid-gone"});
    for (const char* uuid : {"uuid-left", "uuid-right", "uuid-gone"})
        app().drift().record(uuid, true);

    app().windows().calibrate(both());
    // A replacement for LEFT without the stored one's eye signal, and a first one for RIGHT;
    // with their bounds, as a run gives them.
    auto left = calibrationAt(3);
    left.bounds = display("uuid-left").bounds;
    auto right = calibrationAt(30);
    right.bounds = display("uuid-right").bounds;
    // finish() is given a table directly, ending the run without driving its dots.
    app().windows().calibration()->finish(
        CalibrationTable{{"uuid-left", left}, {"uuid-right", right}});

    const auto& stored = settings().calibration();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored.at("uuid-left"), left);  // whole: the old eye signal went with it
    EXPECT_EQ(stored.at("uuid-right"), right);
    // GONE keeps what store() wrote, eye signal "vision" included.
    EXPECT_EQ(stored.at("uuid-gone"), calibrationAt(40, "vision"));
    EXPECT_EQ(app().state().driftedDisplays(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_THAT(app().drift().outcomes, ElementsAre(Pair("uuid-gone", ElementsAre(true))));
    EXPECT_THAT(app().drift().watched, ElementsAre("uuid-gone"));
    // Persisted as a new launch reads it.
    delegate.reset();
    Settings::configure(sim.defaults, sim.loginItems);
    Settings::shared().setActiveCamera("cam-1");
    EXPECT_EQ(Settings::shared().calibration().at("uuid-left"), left);
}

TEST_F(CalibrationLaunch, DriftedDisplaysOutsideTheResultKeepTheirOrder) {
    start();
    app().state().driftedDisplays =
        std::vector<std::string>{"uuid-right", "x", "uuid-left", "y", "uuid-right-2"};
    app().windows().calibrate({display("uuid-left")});
    app().windows().calibration()->finish(CalibrationTable{{"uuid-left", calibrationAt(0)}});
    EXPECT_EQ(app().state().driftedDisplays(),
              (std::vector<std::string>{"uuid-right", "x", "y", "uuid-right-2"}));
}

TEST_F(CalibrationLaunch, AResultChecksTheLayoutAgain) {
    // Calibrated the other way round.
    auto left = calibrationAt(0);
    // The stored bounds are swapped against the screens, so the launch reports a changed layout.
    left.bounds = rightScreen().bounds;
    auto right = calibrationAt(20);
    right.bounds = leftScreen().bounds;
    settings().setActiveCamera("cam-1");
    settings().calibration = CalibrationTable{{"uuid-left", left}, {"uuid-right", right}};
    Settings::configure(sim.defaults, sim.loginItems);
    start();
    ASSERT_TRUE(app().state().layoutChanged());

    app().windows().calibrate(both());
    // A cancelled run leaves the changed layout flagged; only a finished result with the current
    // bounds clears it.
    press(escapeKey);
    EXPECT_TRUE(app().state().layoutChanged());

    app().windows().calibrate(both());
    left.bounds = display("uuid-left").bounds;
    right.bounds = display("uuid-right").bounds;
    app().windows().calibration()->finish(
        CalibrationTable{{"uuid-left", left}, {"uuid-right", right}});
    EXPECT_FALSE(app().state().layoutChanged());
}

TEST_F(CalibrationLaunch, ACancelledRunChangesNothingButTheCoreTracksAgain) {
    store({{"uuid-left", 0}});
    start();
    const auto stored = settings().calibration();
    app().state().driftedDisplays = std::vector<std::string>{"uuid-left"};
    app().drift().record("uuid-left", true);
    const auto drift = app().drift();
    settings().enabled = false;  // paused: only the calibration keeps the camera on
    run();
    // The pointer goes to x 2500, on RIGHT as the later check shows.
    sim.desktop.setPointer({2500, 500});

    app().windows().calibrate(both());
    // The run turns the camera on though tracking is paused, and the gaze dot stays hidden
    // meanwhile.
    EXPECT_TRUE(app().camera().running());
    EXPECT_FALSE(sim.gazeDot.visible());
    // Moved to LEFT mid-run, so that after the cancel, classification back on RIGHT shows it was
    // rebuilt from the pointer rather than kept.
    app().pipeline().restart("uuid-left");
    press(escapeKey);

    EXPECT_FALSE(app().windows().calibration());
    EXPECT_EQ(settings().calibration(), stored);
    EXPECT_EQ(app().state().driftedDisplays(), std::vector<std::string>{"uuid-left"});
    EXPECT_EQ(app().drift(), drift);
    // Back on the display under the pointer, from scratch, and the camera off again.
    EXPECT_EQ(app().pipeline().classifier().current(), "uuid-right");
    EXPECT_FALSE(app().pipeline().classifier().state().previous);
    EXPECT_FALSE(app().pipeline().classifier().candidate());
    EXPECT_FALSE(app().camera().running());
    EXPECT_EQ(app().state().statusText(), "Paused");

    // Another run can start at once.
    app().windows().calibrate(both());
    EXPECT_TRUE(app().windows().calibration());
}

// camera is the authorisation set just before the second call; running says whether a run is
// already on by then.
struct IdleCase {
    const char* name;
    CameraAuthorization camera;
    bool running;  // a run is on when calibrate() is called
};

class CalibrateDoesNothing : public CalibrationLaunch,
                             public ::testing::WithParamInterface<IdleCase> {};

// Neither a second calibrate() during a run nor a call with no displays may alert, ask for the
// camera or open anything, even with access denied or unasked, which do both in the tests below.
TEST_P(CalibrateDoesNothing, WhileRunningOrForNoDisplays) {
    const auto& c = GetParam();
    store({{"uuid-left", 0}, {"uuid-right", 20}});
    start();
    if (c.running) app().windows().calibrate(both());
    const auto* controller = app().windows().calibration();
    const auto opened = overlays.opened;
    sim.cameraAccess.status = c.camera;

    if (c.running) {
        app().windows().calibrate(both());
    } else {
        // store() covered both displays, so calibrateMissing() has none to hand over, like
        // calibrate({}).
        app().windows().calibrateMissing();  // none is missing
        app().windows().calibrate({});
    }
    run();

    // The same controller pointer: the running one is neither replaced nor ended.
    EXPECT_EQ(app().windows().calibration(), controller);
    EXPECT_EQ(overlays.opened, opened);
    EXPECT_TRUE(sim.alerts.shown().empty());
    EXPECT_TRUE(sim.cameraAccess.pending.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrateDoesNothing,
    ::testing::Values(IdleCase{"noDisplaysCameraOff", CameraAuthorization::denied, false},
                      IdleCase{"noDisplaysCameraUnasked", CameraAuthorization::notDetermined,
                               false},
                      IdleCase{"runningCameraOff", CameraAuthorization::restricted, true},
                      IdleCase{"runningCameraUnasked", CameraAuthorization::notDetermined, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CalibrationLaunch, CameraOffExplainsWhatToDoEachTime) {
    start();
    // Denied and restricted each show the same alert, one per call, with no run and no access
    // request.
    for (auto status : {CameraAuthorization::denied, CameraAuthorization::restricted}) {
        sim.cameraAccess.status = status;
        app().windows().calibrate(both());
        run();
    }
    const platform::Alert expected{"Camera access is off",
                                   platform::PermissionHelp::cameraInstructions, "OK"};
    EXPECT_THAT(sim.alerts.shown(), ElementsAre(expected, expected));
    EXPECT_TRUE(sim.alerts.dismiss());
    EXPECT_TRUE(sim.alerts.dismiss());
    run();
    // Nothing follows the alert, and nothing ran.
    EXPECT_EQ(sim.alerts.shown().size(), 2u);
    EXPECT_FALSE(app().windows().calibration());
    EXPECT_TRUE(overlays.opened.empty());
    EXPECT_TRUE(sim.cameraAccess.pending.empty());
}

TEST_F(CalibrationLaunch, GrantingCameraAccessAtTheRequestContinuesIntoTheRun) {
    sim.cameraAccess.status = CameraAuthorization::notDetermined;
    start();
    // While access is unasked, calibrate() only asks; the run starts once the answer arrives and
    // run() lets what it posted proceed.
    app().windows().calibrate({display("uuid-right"), display("uuid-left")});
    EXPECT_FALSE(app().windows().calibration());
    ASSERT_EQ(sim.cameraAccess.pending.size(), 1u);

    sim.cameraAccess.answer(true);
    run();
    ASSERT_TRUE(app().windows().calibration());
    // LEFT comes first though RIGHT was given first: the same left-edge order as above.
    EXPECT_THAT(overlays.opened, ElementsAre("uuid-left"));
    // The answer is read afresh, not from the cache of a moment ago.
    EXPECT_EQ(platform::Permissions::cameraStatus(), CameraAuthorization::authorized);
    follow(0);
    EXPECT_THAT(overlays.opened, ElementsAre("uuid-left", "uuid-right"));
}

TEST_F(CalibrationLaunch, RefusingCameraAccessAtTheRequestOnlyRefreshes) {
    sim.cameraAccess.status = CameraAuthorization::notDetermined;
    start();
    app().windows().calibrate(both());
    // A refusal starts nothing and shows no alert; the status text now asks for the camera.
    sim.cameraAccess.answer(false);
    run();
    EXPECT_FALSE(app().windows().calibration());
    EXPECT_TRUE(overlays.opened.empty());
    EXPECT_TRUE(sim.alerts.shown().empty());
    EXPECT_EQ(app().state().statusText(), "Needs Camera permission");
}

TEST_F(CalibrationLaunch, AnAnswerAfterTheCoreIsGoneIsDropped) {
    sim.cameraAccess.status = CameraAuthorization::notDetermined;
    start();
    app().windows().calibrate(both());
    // The core is destroyed before the answer comes; running the clock afterwards must open
    // nothing.
    delegate.reset();
    sim.cameraAccess.answer(true);
    run();
    EXPECT_TRUE(overlays.opened.empty());
}

TEST_F(CalibrationLaunch, WithoutOverlaysNothingStarts) {
    create();  // no overlay factory
    // launch() reuses the delegate create() just built rather than building another.
    launch();
    sim.cameraAccess.status = CameraAuthorization::denied;
    app().windows().calibrate(both());
    EXPECT_FALSE(app().windows().calibration());
    // No alert either, though access is denied.
    EXPECT_TRUE(sim.alerts.shown().empty());
}

TEST_F(CalibrationLaunch, AMissingScreenEndsTheRunWithoutAResult) {
    start();
    // The first display's screen: the run ends inside calibrate().
    overlays.missing = {"uuid-left"};
    app().windows().calibrate(both());
    EXPECT_FALSE(app().windows().calibration());
    run();

    // A later display's screen.
    overlays.missing = {"uuid-right"};
    app().windows().calibrate(both());
    follow(0);
    EXPECT_FALSE(app().windows().calibration());
    EXPECT_TRUE(settings().calibration().empty());
    // RecordingOverlays records only displays it opens, so the first attempt left nothing and only
    // LEFT from the second shows; LEFT's finished part is not stored.
    EXPECT_THAT(overlays.opened, ElementsAre("uuid-left"));
}

// No camera at all: the run starts as usual, and a dot that gets no frame fails after the time-out
// with the texts of a dot that saw too few faces, instead of waiting for ever.
TEST_F(CalibrationLaunch, WithoutACameraADotFailsInsteadOfWaitingForEver) {
    // With no camera connected the status asks for calibration, and the menu item still starts a
    // run.
    sim.cameras.disconnect("cam-1");
    start();
    ASSERT_EQ(app().state().statusText(), "Needs calibration");
    sim.statusItem.openMenu();
    ASSERT_TRUE(sim.statusItem.choose("Calibrate Now…"));
    ASSERT_TRUE(app().windows().calibration());
    // Space starts the first dot, which then waits for frames that never come.
    press(spaceKey);
    ASSERT_TRUE(dotRuns());

    // Exactly frameTimeout of virtual time is enough for the dot to give up.
    run(CalibrationController::frameTimeout);
    ASSERT_TRUE(app().windows().calibration());
    EXPECT_EQ(app().windows().calibration()->model().title(), "Couldn't see your face");
    EXPECT_EQ(app().windows().calibration()->model().subtitle(),
              "Check the lighting, that the camera isn't covered, and that Settings uses the "
              "camera facing you, then try this screen again.");
    EXPECT_FALSE(dotRuns());

    // Escape after the failure ends the run with nothing stored.
    press(escapeKey);
    EXPECT_FALSE(app().windows().calibration());
    EXPECT_TRUE(settings().calibration().empty());
}

}  // namespace
}  // namespace orvanti::testing
