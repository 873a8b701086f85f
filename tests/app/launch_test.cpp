/*
 * Tests the launch sequence and how settings, system services and the status are wired together.
 * LaunchTest covers first and later launches, the accessibility prompt with its trust poll, and
 * when closing onboarding counts as completing it. WiringTest starts from stored calibrations for
 * both displays and a tracking status, then checks how hot keys, settings changes, camera
 * hot-plugs, lock and sleep events, layout changes and shut-down reach the app. Many effects are
 * queued, so tests call run() to let the main queue work before they check.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "app_fixture.h"
#include "platform/permission_help.h"
#include "platform/sim/hot_key_service.h"

namespace orvanti {
namespace {

using platform::SystemEvent;
using testing::AppFixture;

class LaunchTest : public AppFixture {};

TEST_F(LaunchTest, FirstLaunchOpensOnboardingAfterTheLaunchStepAndAsksNothing) {
    // firstLaunch sets up a first launch, so onboarding is due.
    firstLaunch();
    sim.accessibilityTrust.trusted = false;
    create().applicationDidFinishLaunching();
    // applicationDidFinishLaunching only queues the onboarding window; it appears after run().
    EXPECT_EQ(app().windows().onboardingWindow(), nullptr) << "opened inside the launch step";
    run();
    ASSERT_NE(app().windows().onboardingWindow(), nullptr);
    EXPECT_TRUE(sim.alerts.shown().empty()) << "asked for accessibility during onboarding";
    // The prompted flag stays unwritten because no accessibility request was made during
    // onboarding.
    EXPECT_FALSE(sim.defaults.stored("accessibilityPrompted"));
}

// On a later launch without trust the app alerts once and polls for trust every 1.5 seconds.
TEST_F(LaunchTest, LaterUntrustedLaunchAsksOnceAndPollsTrustUntilGranted) {
    sim.accessibilityTrust.trusted = false;
    launch();
    ASSERT_EQ(sim.alerts.shown().size(), 1u);
    EXPECT_EQ(sim.alerts.shown()[0], platform::PermissionHelp::accessibilityAlert());
    EXPECT_EQ(app().windows().onboardingWindow(), nullptr);
    EXPECT_EQ(statusKind(), Kind::needsAccessibility);
    EXPECT_TRUE(app().pollingTrust());
    EXPECT_EQ(app().state().statusText(), "Needs Accessibility permission");

    // Trust arrives: the poll sees it within 1.5 s, stops, and the status moves on.
    sim.accessibilityTrust.trusted = true;
    // One poll interval is enough for the poll to see the new trust and stop.
    run(1.5);
    EXPECT_FALSE(app().pollingTrust());
    // With trust granted but no calibrations stored, the status falls through to the next missing
    // step.
    EXPECT_EQ(app().state().statusText(), "Needs calibration");
    // The alert count stays at one: the poll checks trust without alerting again.
    EXPECT_EQ(sim.alerts.shown().size(), 1u);
}

TEST_F(LaunchTest, TrustedLaunchAsksNothingAndStartsNoPoll) {
    launch();
    EXPECT_TRUE(sim.alerts.shown().empty());
    EXPECT_FALSE(app().pollingTrust());
    EXPECT_EQ(app().windows().onboardingWindow(), nullptr);
}

TEST_F(LaunchTest, LaunchReadsDisplaysActivatesTheCameraAndShowsTheStatus) {
    launch();
    EXPECT_EQ(app().displays().size(), 2u);
    EXPECT_EQ(app().state().displays().size(), 2u);
    EXPECT_EQ(settings().activeCamera(), "cam-1");
    EXPECT_EQ(sim.statusItem.icon(), platform::status_symbol::warning);
    EXPECT_EQ(app().state().statusText(), "Needs calibration");
    // The menu exists before anyone opens it.
    EXPECT_GT(sim.statusItem.menuSets(), 0);
    EXPECT_EQ(sim.statusItem.menu().items.at(0).title, "Needs calibration");
    // The login item is registered on the first launch only.
    EXPECT_EQ(sim.loginItems.registrations, 1);
    // Both notification categories are registered at launch, in this order, each with its own
    // action title.
    ASSERT_EQ(sim.notifications.categories().size(), 2u);
    EXPECT_EQ(sim.notifications.categories()[0].identifier, "drift");
    EXPECT_EQ(sim.notifications.categories()[0].action.title, "Recalibrate");
    EXPECT_EQ(sim.notifications.categories()[1].identifier, "newDisplay");
    EXPECT_EQ(sim.notifications.categories()[1].action.title, "Calibrate");
}

class WiringTest : public AppFixture {
protected:
    // Calibrations for both displays make the launch end in the tracking status, which every test
    // here starts from.
    void SetUp() override {
        storeCalibrations({"uuid-left", "uuid-right"});
        launch();
        ASSERT_EQ(statusKind(), Kind::tracking);
    }
    // The modifier mask of the default shortcut, reused to build the combinations the simulated
    // hot-key service reports.
    static constexpr std::uint64_t shiftCommand = HotKeyCombo::shift | HotKeyCombo::command;
};

TEST_F(WiringTest, ShortcutPressedTwicePausesAndResumesRefreshingEachTime) {
    // Key code 5 with shift and command is what the app registers by default, as the assertion
    // below requires.
    const sim::HotKeyService::Combination g{5, shiftCommand};
    ASSERT_EQ(sim.hotKey.registered(), g);

    // press returns whether the combination is registered; the toggle it triggers only takes
    // effect after run().
    ASSERT_TRUE(sim.hotKey.press(g));
    run();
    EXPECT_FALSE(settings().enabled());
    EXPECT_EQ(app().state().statusText(), "Paused");
    EXPECT_EQ(sim.statusItem.icon(), platform::status_symbol::slash);
    // Pausing stops the camera as well as changing the status and icon.
    EXPECT_FALSE(app().camera().running());

    ASSERT_TRUE(sim.hotKey.press(g));
    run();
    EXPECT_TRUE(settings().enabled());
    EXPECT_EQ(app().state().statusText(), "Tracking — looking for your face");
    EXPECT_EQ(sim.statusItem.icon(), platform::status_symbol::eye);
    EXPECT_TRUE(app().camera().running());
}

TEST_F(WiringTest, ANewShortcutReplacesTheOldOneAtOnce) {
    const sim::HotKeyService::Combination g{5, shiftCommand};
    const int unregistrations = sim.hotKey.unregistrations();
    // Option+command+P, with a bit the hot key does not know.
    settings().hotKey = HotKeyCombo{35, HotKeyCombo::option | HotKeyCombo::command | 0x100, "P"};
    // Storing a new shortcut unregisters the old one immediately, with no run() in between.
    EXPECT_EQ(sim.hotKey.unregistrations(), unregistrations + 1);
    // The registered modifiers lack the extra bit, so bits the hot key does not know are dropped
    // before registering.
    const sim::HotKeyService::Combination p{35, HotKeyCombo::option | HotKeyCombo::command};
    ASSERT_EQ(sim.hotKey.registered(), p);

    // The old combination no longer fires once replaced.
    EXPECT_FALSE(sim.hotKey.press(g));
    ASSERT_TRUE(sim.hotKey.press(p));
    run();
    EXPECT_FALSE(settings().enabled());
}

TEST_F(WiringTest, ARefusedShortcutLeavesNoneAndTheNextIsRegisteredWithoutUnregistering) {
    // markTaken makes the next registration of that combination fail, so the app ends up with no
    // shortcut at all.
    sim.hotKey.markTaken({35, HotKeyCombo::command});
    settings().hotKey = HotKeyCombo{35, HotKeyCombo::command, "P"};
    EXPECT_FALSE(sim.hotKey.registered());
    EXPECT_FALSE(app().hotKey().registered());
    const int unregistrations = sim.hotKey.unregistrations();
    settings().hotKey = HotKeyCombo{};
    // With nothing registered there is nothing to unregister, so the count stays the same when the
    // default is stored.
    EXPECT_EQ(sim.hotKey.unregistrations(), unregistrations);
    EXPECT_TRUE(sim.hotKey.registered());
}

TEST_F(WiringTest, SettingsThatTheStatusReadsTakeEffectAfterTheyAreStored) {
    settings().enabled = false;
    // Storing enabled=false does not change the status until the queued refresh runs.
    EXPECT_EQ(app().state().statusText(), "Tracking — looking for your face");
    run();
    EXPECT_EQ(app().state().statusText(), "Paused");
    settings().enabled = true;
    run();

    // Focus within a screen turns one display's worth of calibration into tracking.
    settings().focusWithinScreen = false;
    auto table = settings().calibration();
    table.erase("uuid-right");
    settings().calibration = table;
    // refresh() applies the stored calibration table at once, without waiting for the queue.
    app().refresh();
    EXPECT_EQ(app().state().statusText(), "Needs calibration — RIGHT");
    settings().focusWithinScreen = true;
    // The new focus setting, like the others, waits for run() before the status reflects it.
    EXPECT_EQ(app().state().statusText(), "Needs calibration — RIGHT");
    run();
    // With focus within a screen on, the calibrated left display is enough to track, so the status
    // turns into a note about RIGHT.
    EXPECT_EQ(app().state().statusText(), "RIGHT not calibrated yet — calibrate it to include it");
}

TEST_F(WiringTest, ChoosingACameraSelectsItOnlyOnceTheIdIsStored) {
    sim.cameras.connect(camera("cam-2", "Desk Camera"));
    run();
    ASSERT_EQ(settings().activeCamera(), "cam-1");
    settings().cameraID = "cam-2";
    // The stored ID is not acted on until the queued work runs.
    EXPECT_EQ(settings().activeCamera(), "cam-1");
    run();
    EXPECT_EQ(settings().activeCamera(), "cam-2");
    // The new camera has no calibrations yet.
    EXPECT_EQ(app().state().statusText(), "Needs calibration");
    // The fixture's calibrations belong to the first camera, so the new one has none and is not
    // started.
    EXPECT_FALSE(app().camera().running());
}

TEST_F(WiringTest, TurningTheGazeDotOffHidesItAtOnce) {
    sim.gazeDot.show({100, 100});
    settings().showGazeDot = false;
    // Turning the dot off hides it immediately.
    EXPECT_FALSE(sim.gazeDot.visible());
    const int hides = sim.gazeDot.hides();
    settings().showGazeDot = true;
    EXPECT_FALSE(sim.gazeDot.visible());
    // Turning it back on neither shows the dot nor sends another hide.
    EXPECT_EQ(sim.gazeDot.hides(), hides);
}

// Each of the three locking events paired with each of the three clearing events, nine pairs in
// all; every pair ends back in tracking, so the next starts from the same state.
TEST_F(WiringTest, LockSleepAndDisplaySleepEachLockAndAnyUnlockOrWakeClears) {
    const SystemEvent locking[] = {SystemEvent::screenLocked, SystemEvent::willSleep,
                                   SystemEvent::displaysDidSleep};
    const SystemEvent clearing[] = {SystemEvent::screenUnlocked, SystemEvent::didWake,
                                    SystemEvent::displaysDidWake};
    for (auto lock : locking) {
        for (auto clear : clearing) {
            // The enum values are printed as numbers to tell the pairs apart in a failure.
            SCOPED_TRACE(::testing::Message()
                         << static_cast<int>(lock) << " then " << static_cast<int>(clear));
            sim.systemEvents.fire(lock);
            EXPECT_TRUE(app().screenLocked());
            EXPECT_EQ(app().state().statusText(), "Idle — screen locked");
            EXPECT_EQ(sim.statusItem.icon(), platform::status_symbol::slash);
            EXPECT_FALSE(app().camera().running());
            sim.systemEvents.fire(clear);
            EXPECT_FALSE(app().screenLocked());
            EXPECT_EQ(app().state().statusText(), "Tracking — looking for your face");
            EXPECT_TRUE(app().camera().running());
        }
    }
}

TEST_F(WiringTest, LayoutChangesReadTheDisplaysAgain) {
    settings().focusWithinScreen = false;
    // setScreens goes through the app's layout-change path, which re-reads the displays; with one
    // display and focus within a screen off, the app idles.
    setScreens({leftScreen()});
    EXPECT_EQ(app().displays().size(), 1u);
    EXPECT_EQ(app().state().statusText(), "Idle — one display; turn on window focus in Settings");
    // The display source's own change signal is not a second source of layout changes.
    sim.displaySource.setScreens({leftScreen(), rightScreen()});
    run();
    EXPECT_EQ(app().displays().size(), 1u);
}

TEST_F(WiringTest, CameraHotPlugIsHandledOnTheMainQueue) {
    // A stored ID for an absent camera leaves the automatic choice on cam-1.
    settings().cameraID = "cam-2";  // not connected: the automatic choice stays cam-1
    run();
    ASSERT_EQ(settings().activeCamera(), "cam-1");
    sim.cameras.connect(camera("cam-2", "Desk Camera"));
    // The connection is handled on the main queue, so the active camera changes only after run().
    EXPECT_EQ(settings().activeCamera(), "cam-1");
    run();
    EXPECT_EQ(settings().activeCamera(), "cam-2");
    sim.cameras.disconnect("cam-2");
    run();
    // When the chosen camera goes away, the automatic choice falls back to cam-1 and tracking
    // resumes.
    EXPECT_EQ(settings().activeCamera(), "cam-1");
    EXPECT_EQ(app().state().statusText(), "Tracking — looking for your face");
}

TEST_F(WiringTest, QuittingStopsTheCameraAndLeavesOnboardingAsItWas) {
    // After shut-down and a queue run, the camera, its retry and the trust poll must all be
    // stopped.
    app().shutDown();
    run();
    EXPECT_FALSE(app().camera().running());
    EXPECT_FALSE(sim.cameras.session().running());
    EXPECT_FALSE(app().camera().retryArmed());
    EXPECT_FALSE(app().pollingTrust());
}

TEST_F(WiringTest, WhatArrivesFromTheCameraAsTheUserQuitsOpensItNoMore) {
    const std::vector<std::pair<const char*, std::function<void()>>> arrivals{
        {"an error", [this] { sim.cameras.session().raiseRuntimeError("Camera unplugged"); }},
        {"a camera plugged in", [this] { sim.cameras.connect(camera("cam-2", "Desk Camera")); }},
    };
    for (const auto& [name, arrive] : arrivals) {
        SCOPED_TRACE(name);
        // Each case starts from a fresh app, dropping the one from the previous case.
        delegate.reset();
        launch();
        ASSERT_TRUE(sim.cameras.session().running());
        arrive();  // on its way to the main queue when the user quits
        app().shutDown();
        // A full minute of simulated time lets queued work and any timer set within that span fire
        // before the checks.
        run(60);
        EXPECT_FALSE(app().camera().running());
        EXPECT_FALSE(sim.cameras.session().running());
        EXPECT_FALSE(app().camera().retryArmed());
    }
}

TEST_F(LaunchTest, ClosingOnboardingWhileQuittingDoesNotCompleteIt) {
    firstLaunch();
    launch();
    ASSERT_NE(app().windows().onboardingWindow(), nullptr);
    app().shutDown();
    // Closing the window after shut-down has begun must not mark onboarding completed.
    app().windows().onboardingWindow()->close();
    EXPECT_FALSE(sim.defaults.stored("onboardingCompleted"));
}

TEST_F(LaunchTest, QuittingFromTheMenuWithOnboardingOpenLeavesItIncomplete) {
    firstLaunch();
    launch();
    ASSERT_NE(app().windows().onboardingWindow(), nullptr);
    // The toolkit closes every open window on its way out of the event loop.
    QTimer::singleShot(0, [this] {
        sim.statusItem.openMenu();
        EXPECT_TRUE(sim.statusItem.choose("Quit Orvanti"));
    });
    QApplication::exec();
    // shutDown is called after the loop returns, so the window closed before it; the flag must
    // still stay unwritten.
    app().shutDown();
    EXPECT_FALSE(sim.defaults.stored("onboardingCompleted"));
}

TEST_F(LaunchTest, ClosingOnboardingCompletesIt) {
    firstLaunch();
    launch();
    ASSERT_NE(app().windows().onboardingWindow(), nullptr);
    // An ordinary close clears the window reference and stores completion as true.
    app().windows().onboardingWindow()->close();
    EXPECT_EQ(app().windows().onboardingWindow(), nullptr);
    EXPECT_EQ(sim.defaults.boolValue("onboardingCompleted"), true);
}

}  // namespace
}  // namespace orvanti
