// The onboarding and settings windows as the core opens, floats, hides and closes them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QPointer>
#include <QScreen>

#include "app/onboarding_window.h"
#include "app/settings_window.h"
#include "app/windows_fixture.h"
#include "platform/permission_help.h"
#include "ui/onboarding_model.h"
#include "widget_testing.h"

namespace orvanti::testing {
namespace {

using platform::CameraAuthorization;
using ::testing::ElementsAre;
using Step = OnboardingModel::Step;

// Adds typed access to the core's two windows and readers for key status, onboarding completion
// and the core's status-area log.
class Windows : public WindowsFixture {
protected:
    // dynamic_cast gives null when no onboarding window is open, so tests can check for its
    // absence.
    OnboardingWindow* onboarding() {
        return dynamic_cast<OnboardingWindow*>(app().windows().onboardingWindow());
    }
    SettingsWindow* settingsWindow() {
        return dynamic_cast<SettingsWindow*>(app().windows().settingsWindow());
    }
    // Whether the window was made the key window and brought to the front.
    bool isKey(QWidget* window) {
        // Compares the simulated desktop's key window number with the Qt window id.
        return sim.desktop.ownKey == static_cast<platform::WindowNumber>(window->winId());
    }
    // An absent flag counts as not completed.
    bool completed() { return sim.defaults.boolValue("onboardingCompleted").value_or(false); }
    // The core's lines in the system log about the status area.
    std::vector<std::string> appLog() {
        std::vector<std::string> lines;
        for (const auto& line : sim.systemLog.lines()) {
            // Keeps only lines in the "app" category that mention the status area, so unrelated
            // log lines don't break the expected lists.
            if (line.category == "app" && line.text.find("status area") != std::string::npos) {
                lines.push_back(line.text);
            }
        }
        return lines;
    }
};

TEST_F(Windows, OnboardingOpensOnceAndComesForwardAgain) {
    start();
    app().windows().showOnboarding();
    auto* window = onboarding();
    ASSERT_TRUE(window);
    const auto model = app().windows().onboarding();
    ASSERT_TRUE(model);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Welcome to Orvanti");
    EXPECT_EQ(window->size(), QSize(900, 620));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());  // not resizable
    const auto flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(isKey(window));

    window->hide();
    // Cleared so that the key check below proves the second show made the window key again.
    sim.desktop.ownKey.reset();
    app().windows().showOnboarding();
    // The hidden window and its model are reused rather than rebuilt.
    EXPECT_EQ(onboarding(), window);
    EXPECT_EQ(app().windows().onboarding(), model);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(isKey(window));
}

TEST_F(Windows, ClosingOnboardingEarlyCompletesIt) {
    firstLaunch();
    start();  // the launch opens onboarding
    ASSERT_TRUE(onboarding());
    // A middle step is set so that reopening can show it starts over from the first page.
    app().windows().onboarding()->step = Step::permissions;
    std::weak_ptr<OnboardingModel> model = app().windows().onboarding();
    QPointer<QWidget> window = onboarding();

    // Closing counts as completion at any step, and the core drops the window and model at once.
    window->close();
    EXPECT_TRUE(completed());
    EXPECT_FALSE(app().windows().onboarding());
    EXPECT_FALSE(app().windows().onboardingWindow());
    // The window goes, with its model, once its close is over.
    EXPECT_TRUE(window);
    run();
    // The QPointer and weak_ptr observe deletion without keeping either object alive.
    EXPECT_FALSE(window);
    EXPECT_TRUE(model.expired());

    // Opening it again makes a new window and model, from the first page.
    app().windows().showOnboarding();
    ASSERT_TRUE(app().windows().onboarding());
    EXPECT_EQ(app().windows().onboarding()->step(), Step::welcome);
}

TEST_F(Windows, FinishClosesOnboarding) {
    start();
    // Removed so the check below shows that finish sets the flag itself.
    sim.defaults.remove("onboardingCompleted");
    app().windows().showOnboarding();
    QPointer<QWidget> window = onboarding();
    onboarding()->actions().finish();
    EXPECT_TRUE(completed());
    // Finish hides the window at once; it is deleted only after the run.
    EXPECT_FALSE(window->isVisible());
    run();
    EXPECT_FALSE(window);
}

TEST_F(Windows, WindowsClosedByQuittingLeaveOnboardingIncomplete) {
    firstLaunch();
    start();
    ASSERT_TRUE(onboarding());
    // After shutDown, a close comes from quitting, not from the user finishing, so it doesn't set
    // the flag.
    app().shutDown();
    onboarding()->close();
    run();
    EXPECT_FALSE(completed());
}

TEST_F(Windows, OnboardingFloatsOnlyOnTryIt) {
    start();
    app().windows().showOnboarding();
    auto* window = onboarding();
    auto& step = app().windows().onboarding()->step;
    EXPECT_FALSE(window->floating());
    // Ends on tryIt a second time, to show it floats again after done.
    for (auto s : {Step::welcome, Step::permissions, Step::calibration, Step::settings, Step::tryIt,
                   Step::done, Step::tryIt}) {
        step = s;
        EXPECT_EQ(window->floating(), s == Step::tryIt) << OnboardingModel::raw(s);
        EXPECT_TRUE(window->isVisible()) << "the level changes in place";
    }

    // Asking for a permission from the window drops it to the normal level.
    window->actions().requestAccessibility();
    EXPECT_FALSE(window->floating());
    // Back on tryIt so the camera request starts from a floating window.
    step = Step::tryIt;
    ASSERT_TRUE(window->floating());
    window->actions().requestCamera();
    EXPECT_FALSE(window->floating());
}

TEST_F(Windows, TheCalibrationPageKeepsTheCameraOn) {
    start();  // nothing calibrated: the camera is off
    app().windows().showOnboarding();
    auto& step = app().windows().onboarding()->step;
    // Nothing is calibrated, so nothing else keeps the camera running.
    EXPECT_FALSE(app().camera().running());

    step = Step::calibration;
    // The run lets the step change reach the camera.
    run();
    EXPECT_TRUE(app().windows().onboardingOnCalibrationPage());
    EXPECT_TRUE(app().camera().running());

    step = Step::settings;
    run();
    EXPECT_FALSE(app().windows().onboardingOnCalibrationPage());
    EXPECT_FALSE(app().camera().running());
}

TEST_F(Windows, TheCameraRequestUpdatesTheModelWithTheSystemsAnswers) {
    sim.cameraAccess.status = CameraAuthorization::notDetermined;
    start();
    app().windows().showOnboarding();
    std::weak_ptr<OnboardingModel> weakModel = app().windows().onboarding();
    onboarding()->actions().requestCamera();
    // One system request is outstanding until the simulation answers it.
    ASSERT_EQ(sim.cameraAccess.pending.size(), 1u);

    // The user closes the window meanwhile: the request keeps the model, whose poll has stopped.
    onboarding()->close();
    run();
    auto model = weakModel.lock();
    ASSERT_TRUE(model);
    int announced = 0;
    // Counts every camera value the model announces from here on.
    auto counting = model->camera.subscribe([&](CameraAuthorization) { ++announced; });
    run(3);
    // A few seconds of runs bring no announcement, so polling stopped with the close.
    EXPECT_EQ(announced, 0);

    sim.accessibilityTrust.trusted = false;
    // Trust is withdrawn just before the answer so the status below shows it was read.
    sim.cameraAccess.answer(true);
    // Drops the test's own reference, leaving the pending request as the model's last holder.
    model.reset();
    run();
    // Read from the system, not from the cache.
    EXPECT_EQ(announced, 1);
    // The model goes once the answer has been delivered.
    EXPECT_TRUE(weakModel.expired());
    // The status reflects the trust read during the answer.
    EXPECT_EQ(app().state().statusText(), "Needs Accessibility permission");
}

TEST_F(Windows, TheAnswerSetsBothPermissionsOnTheModel) {
    sim.cameraAccess.status = CameraAuthorization::notDetermined;
    start();
    app().windows().showOnboarding();
    auto model = app().windows().onboarding();
    onboarding()->actions().requestCamera();
    sim.accessibilityTrust.trusted = false;
    sim.cameraAccess.answer(false);
    run();
    EXPECT_EQ(model->camera(), CameraAuthorization::denied);
    // The answer refreshes accessibility too, not just the camera.
    EXPECT_FALSE(model->accessibilityGranted());

    // Asked once already: the explanation instead of a request.
    onboarding()->actions().requestCamera();
    // No new system request is made after a denial.
    EXPECT_TRUE(sim.cameraAccess.pending.empty());
    EXPECT_THAT(sim.alerts.shown(), ElementsAre(platform::PermissionHelp::cameraAlert()));
}

TEST_F(Windows, CalibratingFromOnboardingHidesItUntilTheRunEnds) {
    start();
    sim.defaults.remove("onboardingCompleted");
    app().windows().showOnboarding();
    auto* window = onboarding();
    window->actions().calibrate();
    ASSERT_TRUE(app().windows().calibration());
    // Nothing is calibrated, so the run begins with LEFT's overlay alone.
    EXPECT_THAT(overlays.opened, ElementsAre("uuid-left"));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(onboarding(), window);
    // Starting calibration from onboarding doesn't complete it.
    EXPECT_FALSE(completed());

    sim.desktop.ownKey.reset();
    // Escape ends the calibration run, which brings onboarding back and makes it key.
    press(escapeKey);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(isKey(window));
    EXPECT_FALSE(completed());
}

TEST(SettingsWindowHeight, FollowsTheScreenWithinLimits) {
    // Each pair maps a visible screen height to a content height: 80 is taken off and the result
    // is capped at 640 (600 gives 520, 1000 gives 640). Results under 360 are kept (400 gives 320,
    // 81 gives 1), 80 or less gives 360, and no screen gives 640.
    const std::vector<std::pair<std::optional<int>, int>> cases{
        {600, 520}, {1000, 640}, {720, 640}, {441, 361}, {440, 360},         {400, 320},
        {300, 220}, {81, 1},     {80, 360},  {0, 360},   {std::nullopt, 640}};
    for (const auto& [visible, height] : cases) {
        EXPECT_EQ(SettingsWindow::contentHeight(visible), height) << visible.value_or(-1);
    }
    // A short screen's window opens at its height, not raised to the minimum.
    SettingsWindow shortOne({std::make_unique<QWidget>(), nullptr}, {}, 320);
    EXPECT_EQ(shortOne.size(), QSize(560, 320));
    EXPECT_EQ(shortOne.minimumSize(), QSize(560, 320));
    EXPECT_EQ(shortOne.maximumSize(), QSize(560, 2000));
    SettingsWindow tall({std::make_unique<QWidget>(), nullptr}, {}, 640);
    // A height of 640 keeps the usual 360 minimum.
    EXPECT_EQ(tall.minimumSize(), QSize(560, 360));
}

TEST_F(Windows, SettingsOpensCentredOnTheFocusedScreenAndIsKept) {
    start();
    sim.desktop.setPointer({2500, 500});  // on RIGHT, no focused window
    app().windows().showSettings();
    auto* window = settingsWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), "Orvanti Settings");
    // SIM-2 is the RIGHT screen, the one holding the pointer.
    EXPECT_EQ(window->screen()->name(), "SIM-2");
    // 1080 high: 640 of it; centred in SIM-2 (1920,0 1920×1080).
    EXPECT_EQ(window->geometry(), QRect(1920 + 680, 220, 560, 640));
    EXPECT_EQ(window->minimumSize(), QSize(560, 360));
    EXPECT_EQ(window->maximumSize(), QSize(560, 2000));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(isKey(window));

    // Closing only hides the window, so reopening shows the same object.
    window->close();
    EXPECT_FALSE(window->isVisible());
    app().windows().showSettings();
    EXPECT_EQ(settingsWindow(), window);
    EXPECT_TRUE(window->isVisible());
}

// A later launch of the program asks this one to show itself: the welcome guide until onboarding
// is completed, the settings window after, each brought forward also when it was closed.
TEST_F(Windows, ALaterLaunchBringsTheWelcomeGuideUntilOnboardingIsCompletedThenSettings) {
    using Shown = AppDelegate::ShownWindow;
    // The first launch opens onboarding itself; the run lets that finish.
    firstLaunch();
    start();
    run();
    ASSERT_TRUE(onboarding());
    onboarding()->hide();
    sim.desktop.ownKey.reset();
    // Brings the hidden onboarding window back and makes it key; no settings window opens.
    EXPECT_EQ(app().showYourself(), Shown::welcomeGuide);
    ASSERT_TRUE(onboarding());
    EXPECT_TRUE(onboarding()->isVisible());
    EXPECT_TRUE(isKey(onboarding()));
    EXPECT_FALSE(settingsWindow());

    // Closing completes onboarding, so later requests go to settings.
    onboarding()->close();
    run();
    ASSERT_TRUE(completed());
    // The second pass follows the settings window being closed, showing that it comes back too.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "first time" : "after it was closed");
        EXPECT_EQ(app().showYourself(), Shown::settings);
        ASSERT_TRUE(settingsWindow());
        EXPECT_TRUE(settingsWindow()->isVisible());
        EXPECT_TRUE(isKey(settingsWindow()));
        EXPECT_FALSE(onboarding());
        settingsWindow()->close();
    }
}

// No status area at launch: the core waits for one (a panel that starts after the program, as at
// login) before the settings window stands in for the menu.
TEST_F(Windows, WithoutAStatusAreaTheSettingsWindowStandsInAfterAWait) {
    sim.statusItem.available = false;
    start();
    // Just short of the wait, so no window opens yet.
    run(AppDelegate::trayWait - 0.25);
    EXPECT_FALSE(settingsWindow());
    // The last quarter second completes the wait and the settings window opens.
    run(0.25);
    ASSERT_TRUE(settingsWindow());
    EXPECT_TRUE(settingsWindow()->isVisible());
    EXPECT_THAT(appLog(), ElementsAre("No status area (system tray) yet; waiting 6 s for one",
                                      "No status area (system tray) on this desktop; opening "
                                      "the settings window instead"));

    // One that comes later gets the item with a current menu; the window stays.
    const int menus = sim.statusItem.menuSets();
    // A status area that appears later still gets a menu set, and the settings window stays open.
    sim.statusItem.setAvailable(true);
    EXPECT_GT(sim.statusItem.menuSets(), menus);
    EXPECT_TRUE(settingsWindow()->isVisible());
}

TEST_F(Windows, AStatusAreaThatComesWithinTheWaitOrRestartsOpensNothing) {
    sim.statusItem.available = false;
    start();
    // Half the wait passes before the status area appears.
    run(3);
    const int menus = sim.statusItem.menuSets();
    sim.statusItem.setAvailable(true);
    EXPECT_GT(sim.statusItem.menuSets(), menus);
    // Twice the wait passes without a window, so the appearance cancelled the pending fallback.
    run(AppDelegate::trayWait * 2);
    EXPECT_FALSE(settingsWindow());

    // A panel that restarts.
    sim.statusItem.setAvailable(false);
    // The status area returns just before the wait would end.
    run(AppDelegate::trayWait - 0.25);
    sim.statusItem.setAvailable(true);
    run(AppDelegate::trayWait * 2);
    EXPECT_FALSE(settingsWindow());
    EXPECT_THAT(appLog(), ElementsAre("No status area (system tray) yet; waiting 6 s for one",
                                      "A status area (system tray) came; the status item is there",
                                      "The status area (system tray) went away; waiting 6 s for it",
                                      "A status area (system tray) came; the status item is "
                                      "there"));

    // A panel that was quit: the settings window takes its place.
    sim.statusItem.setAvailable(false);
    // A full wait without the status area returning opens the settings window.
    run(AppDelegate::trayWait);
    ASSERT_TRUE(settingsWindow());
    EXPECT_TRUE(settingsWindow()->isVisible());
}

TEST_F(Windows, WithAStatusAreaAtLaunchNoWindowOpens) {
    start();
    run(AppDelegate::trayWait * 2);
    EXPECT_FALSE(settingsWindow());
    // An empty log shows the core never waited.
    EXPECT_THAT(appLog(), ElementsAre());
}

TEST_F(Windows, SettingsCalibratesAllOrTheMissingDisplays) {
    // Only LEFT is calibrated, so RIGHT is the missing display.
    store({{"uuid-left", 0}});
    start();
    app().windows().showSettings();
    settingsWindow()->actions().calibrateMissing();
    // calibrateMissing opens only RIGHT.
    EXPECT_THAT(overlays.opened, ElementsAre("uuid-right"));
    // Escape ends that run before the full recalibration starts.
    press(escapeKey);
    settingsWindow()->actions().recalibrate();
    // Recalibrate goes through every display, beginning with LEFT.
    EXPECT_THAT(overlays.opened, ElementsAre("uuid-right", "uuid-left"));
}

TEST_F(Windows, Screenshots) {
    start();
    app().windows().showOnboarding();
    app().windows().showSettings();
    for (auto [window, name] : {std::pair<QWidget*, const char*>{onboarding(), "onboarding_window"},
                                {settingsWindow(), "settings_window"}}) {
        // Saves each window's image under its name; a non-empty file shows it rendered.
        const QString path = saveScreenshot(*window, name);
        EXPECT_TRUE(QFileInfo(path).size() > 0) << name;
    }
}

}  // namespace
}  // namespace orvanti::testing
