#include <gtest/gtest.h>

#include "app_fixture.h"
#include "platform/permission_help.h"

namespace orvanti {
namespace {

using platform::SystemEvent;
using testing::AppFixture;

class LaunchTest : public AppFixture {};

TEST_F(LaunchTest, FirstLaunchOpensOnboardingAfterTheLaunchStepAndAsksNothing) {
    firstLaunch();
    sim.accessibilityTrust.trusted = false;
    delegate = std::make_unique<AppDelegate>(sim.services, Settings::shared());
    app().applicationDidFinishLaunching();
    EXPECT_EQ(app().onboardingWindow, nullptr) << "opened inside the launch step";
    run();
    ASSERT_NE(app().onboardingWindow, nullptr);
    EXPECT_TRUE(sim.alerts.shown().empty()) << "asked for accessibility during onboarding";
    EXPECT_FALSE(sim.defaults.stored("accessibilityPrompted"));
}

TEST_F(LaunchTest, LaterUntrustedLaunchAsksOnceAndPollsTrustUntilGranted) {
    sim.accessibilityTrust.trusted = false;
    launch();
    ASSERT_EQ(sim.alerts.shown().size(), 1u);
    EXPECT_EQ(sim.alerts.shown()[0], platform::PermissionHelp::accessibilityAlert());
    EXPECT_EQ(app().onboardingWindow, nullptr);
    EXPECT_EQ(statusKind(), Kind::needsAccessibility);
    EXPECT_TRUE(app().trustTimer.active());
    EXPECT_EQ(app().state.statusText(), "Needs Accessibility permission");

    // Trust arrives: the poll sees it within 1.5 s, stops, and the status moves on.
    sim.accessibilityTrust.trusted = true;
    run(1.5);
    EXPECT_FALSE(app().trustTimer.active());
    EXPECT_EQ(app().state.statusText(), "Needs calibration");
    EXPECT_EQ(sim.alerts.shown().size(), 1u);
}

TEST_F(LaunchTest, TrustedLaunchAsksNothingAndStartsNoPoll) {
    launch();
    EXPECT_TRUE(sim.alerts.shown().empty());
    EXPECT_FALSE(app().trustTimer.active());
    EXPECT_EQ(app().onboardingWindow, nullptr);
}

TEST_F(LaunchTest, LaunchReadsDisplaysActivatesTheCameraAndShowsTheStatus) {
    launch();
    EXPECT_EQ(app().displays.size(), 2u);
    EXPECT_EQ(app().state.displays().size(), 2u);
    EXPECT_EQ(settings().activeCamera(), "cam-1");
    EXPECT_EQ(sim.statusItem.icon(), platform::status_symbol::warning);
    EXPECT_EQ(app().state.statusText(), "Needs calibration");
    // The menu exists before anyone opens it.
    EXPECT_GT(sim.statusItem.menuSets(), 0);
    EXPECT_EQ(sim.statusItem.menu().items.at(0).title, "Needs calibration");
    // The login item is registered on the first launch only.
    EXPECT_EQ(sim.loginItems.registrations, 1);
    ASSERT_EQ(sim.notifications.categories().size(), 2u);
    EXPECT_EQ(sim.notifications.categories()[0].identifier, "drift");
    EXPECT_EQ(sim.notifications.categories()[0].action.title, "Recalibrate");
    EXPECT_EQ(sim.notifications.categories()[1].identifier, "newDisplay");
    EXPECT_EQ(sim.notifications.categories()[1].action.title, "Calibrate");
}

}  // namespace
}  // namespace orvanti
