/*
 * Drives the onboarding pages as Qt widgets through OnboardingViewFixture's show, page and settle
 * helpers, over the same simulated permissions, cameras, displays, poses and settings as the model
 * tests. Each test arranges those inputs, shows a step and checks texts, colors, pill kinds,
 * visibility and enablement of the page and the footer's forward button. Controls are checked both
 * ways: user input writes to Settings, while outside changes to Settings or the camera list update
 * the widgets without writing to the store. After a permission change, the clock is advanced one
 * second for the model's poll and then settle() runs before widgets are read.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSlider>
#include <QTest>
#include <tuple>
#include <vector>

#include "onboarding_view_fixture.h"
#include "ui/calibration_page.h"
#include "ui/display_map.h"
#include "ui/done_page.h"
#include "ui/onboarding_rows.h"
#include "ui/permissions_page.h"
#include "ui/try_it_page.h"
#include "ui/welcome_page.h"
#include "widget_testing.h"
#include "widgets/status_pill.h"
#include "widgets/styled_button.h"
#include "widgets/symbol.h"
#include "widgets/text_label.h"
#include "widgets/theme.h"
#include "widgets/theme_slider.h"
#include "widgets/toggle_switch.h"

namespace orvanti {
namespace {

using platform::CameraAuthorization;
using platform::CameraKind;
using testing::OnboardingViewFixture;

struct OnboardingPagesTest : OnboardingViewFixture {
    // Denies the camera, lets the one-second poll read it, then settles so the page updates.
    void denyCamera() {
        cameraAccess.status = CameraAuthorization::denied;
        clock.advance(1);
        settle();
    }
};

TEST_F(OnboardingPagesTest, CameraRowAsksOnlyWhileAccessWasNeverDecided) {
    cameraAccess.status = CameraAuthorization::notDetermined;
    show(Step::permissions);
    auto& p = page<PermissionsPage>();
    EXPECT_EQ(p.cameraRow()->button()->text(), "Allow Camera");
    // While access is undecided, the button asks the system and counts one request.
    p.cameraRow()->button()->click();
    EXPECT_EQ(cameraRequests, 1);
    EXPECT_EQ(p.accessibilityRow()->button()->text(), "How to Allow");
    p.accessibilityRow()->button()->click();
    EXPECT_EQ(accessibilityRequests, 1);
    EXPECT_TRUE(p.showsHint());
    EXPECT_FALSE(p.showsAllSet());

    // Once denied, the same button switches to instructions and stays visible.
    denyCamera();
    EXPECT_EQ(p.cameraRow()->button()->text(), "How to Allow");
    EXPECT_FALSE(p.cameraRow()->button()->isHidden());

    // Authorized: the row shows granted, its button hides and the all-set line replaces the hint.
    cameraAccess.status = CameraAuthorization::authorized;
    clock.advance(1);
    settle();
    EXPECT_TRUE(p.cameraRow()->granted());
    EXPECT_TRUE(p.cameraRow()->button()->isHidden());
    EXPECT_TRUE(p.showsAllSet());
    EXPECT_FALSE(p.showsHint());
}

// On Linux an allowed camera only means video devices may be opened: with none connected the
// row says so, and the detail goes once a camera is plugged in.
TEST_F(OnboardingPagesTest, AllowedCameraRowSaysWhenNoCameraIsConnected) {
    const QString noCamera = "“Allowed” means you may open video devices; none is connected now.";
    show(Step::permissions);
    auto& p = page<PermissionsPage>();
    auto* row = p.cameraRow();
    EXPECT_TRUE(row->granted());
    EXPECT_EQ(row->pill()->text(), "Allowed");
    EXPECT_FALSE(row->detail()->isHidden());
    EXPECT_EQ(row->detail()->text(), noCamera);
    EXPECT_EQ(row->detail()->color(), Theme::warning);
    testing::saveScreenshot(*view, "onboarding_permissions_no_camera");

    // Plugging in a camera hides the no-camera detail after the hot-plug reaches the main queue.
    cameraSystem.connect({"usb-1", "USB Camera", "m", CameraKind::external, true});
    settle();
    EXPECT_TRUE(row->detail()->isHidden());

    cameraSystem.disconnect("usb-1");
    // Disconnecting and then denying still leaves the detail hidden.
    denyCamera();
    EXPECT_TRUE(row->detail()->isHidden()) << "not allowed: the pill and button say it all";
}

// Both displays are calibrated, so a denied camera only blocks recalibrating: the calibrate-again
// button is shown but disabled, and forward stays an enabled Continue.
TEST_F(OnboardingPagesTest, DeniedCameraOnTheCalibrationPage) {
    state.displays = twoDisplays();
    calibrate({"uuid-a", "uuid-b"});
    show(Step::calibration);
    denyCamera();
    auto& p = page<CalibrationPage>();
    EXPECT_EQ(p.cameraPill()->text(), "Camera not allowed");
    EXPECT_EQ(p.cameraPill()->kind(), StatusPill::Kind::attention);
    EXPECT_EQ(p.tip()->text(), "Allow the camera first (previous step).");
    EXPECT_EQ(p.tip()->color(), Theme::warning);
    EXPECT_FALSE(p.calibrateAgain()->isHidden());
    EXPECT_FALSE(p.calibrateAgain()->isEnabled());
    EXPECT_EQ(view->forwardButton()->text(), "Continue");
    EXPECT_TRUE(view->forwardButton()->isEnabled());
}

TEST_F(OnboardingPagesTest, FacePillAndTheDisabledStart) {
    state.displays = twoDisplays();
    // Leaves uuid-b uncalibrated so calibration is needed and forward waits for a face.
    calibrate({"uuid-a"});  // some but not all
    show(Step::calibration);
    auto& p = page<CalibrationPage>();
    EXPECT_EQ(p.cameraPill()->text(), "Looking for your face…");
    EXPECT_EQ(p.cameraPill()->kind(), StatusPill::Kind::neutral);
    EXPECT_TRUE(p.calibrateAgain()->isHidden());
    EXPECT_FALSE(view->forwardButton()->isEnabled());
    EXPECT_EQ(p.tip()->text(),
              "Waiting for the camera to see your face — pick another camera "
              "above if it doesn't.");

    state.pose = face();
    settle();
    EXPECT_EQ(p.cameraPill()->text(), "Face detected");
    EXPECT_EQ(p.tip()->text(), "Tip: sit the way you usually work.");
    EXPECT_EQ(p.tip()->color(), Theme::inkSecondary);
    EXPECT_TRUE(view->forwardButton()->isEnabled());

    state.pose = std::nullopt;
    // 0.9 s without a face keeps the pill on face detected; the next 0.1 s completes the model's
    // one-second debounce and clears it.
    clock.advance(0.9);
    settle();
    EXPECT_EQ(p.cameraPill()->text(), "Face detected");
    clock.advance(0.1);
    settle();
    EXPECT_EQ(p.cameraPill()->text(), "Looking for your face…");

    state.pose = face();
    // A camera error outranks a seen face, turning the pill to attention and disabling forward.
    state.cameraError = "No frames";
    settle();
    EXPECT_EQ(p.cameraPill()->text(), "Camera not working — try another");
    EXPECT_EQ(p.cameraPill()->kind(), StatusPill::Kind::attention);
    EXPECT_FALSE(view->forwardButton()->isEnabled());
}

TEST_F(OnboardingPagesTest, CameraPickerListsAutomaticFirstAndFollowsHotPlug) {
    cameraSystem.connect({"usb-1", "USB Camera", "m", CameraKind::external, true});
    // Stored before showing, so the picker starts on an ID it cannot list.
    settings->cameraID = "usb-2";  // not connected now
    const int writes = store.writes("cameraID");
    state.displays = twoDisplays();
    show(Step::calibration);
    auto& p = page<CalibrationPage>();
    auto* picker = p.cameraPicker();
    // Automatic always comes first with empty data, then one entry per connected camera; with
    // usb-2 unlisted, no entry is selected (index -1).
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), "Automatic");
    EXPECT_EQ(picker->itemData(0).toString(), "");
    EXPECT_EQ(picker->itemText(1), "USB Camera");
    EXPECT_EQ(picker->currentIndex(), -1);  // the stored camera is not listed

    // When the stored camera appears, the rebuilt list selects it.
    cameraSystem.connect({"usb-2", "Desk Camera", "m", CameraKind::external, true});
    settle();
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), "Automatic");
    EXPECT_EQ(picker->currentText(), "Desk Camera");
    cameraSystem.disconnect("usb-1");
    settle();
    EXPECT_EQ(picker->count(), 2);
    // Rebuilding the list on hot-plug leaves the cameraID write count unchanged.
    EXPECT_EQ(store.writes("cameraID"), writes);  // repopulating wrote nothing

    // A user selection does write: Automatic stores the empty ID exactly once.
    picker->setCurrentIndex(0);  // the user's choice
    EXPECT_EQ(settings->cameraID(), "");
    EXPECT_EQ(store.writes("cameraID"), writes + 1);
}

TEST_F(OnboardingPagesTest, DisplayListIconsByAspectAndCalibrationPills) {
    // The 1440x900 display gets the laptop icon and the 1920x1080 one the display icon; each
    // display gets a calibration pill from the table.
    state.displays.set({display(1, "lap", "Built-in", {0, 0, 1440, 900}),       // 1.6
                        display(2, "mon", "Monitor", {1440, 0, 1920, 1080})});  // 1.78
    calibrate({"mon"});
    show(Step::calibration);
    auto rows = page<CalibrationPage>().displayRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].icon, "laptopcomputer");
    EXPECT_EQ(rows[0].pill, "Not calibrated");
    EXPECT_EQ(rows[1].icon, "display");
    EXPECT_EQ(rows[1].pill, "Calibrated");

    // With no displays, the page shows its no-display message and hides the action row.
    state.displays.set({});
    settle();
    EXPECT_TRUE(page<CalibrationPage>().showsNoDisplay());
    EXPECT_TRUE(page<CalibrationPage>().actionRow()->isHidden());
}

TEST_F(OnboardingPagesTest, SlidersMoveInTheirStepsAndFollowTheStore) {
    // 0.52 falls between slider steps; the slider shows the nearest step without writing a rounded
    // value back.
    settings->switchPoint = 0.52;  // between two steps: shown as near as the slider can
    const int writes = store.writes("switchPoint");
    show(Step::settings);
    EXPECT_EQ(settings->switchPoint(), 0.52);  // never rounded and written back
    EXPECT_EQ(store.writes("switchPoint"), writes);
    auto sliders = view->page()->findChildren<QSlider*>();
    ASSERT_EQ(sliders.size(), 2);
    for (auto* s : sliders) EXPECT_TRUE(qobject_cast<ThemeSlider*>(s)) << "the theme's slider";
    auto* turn = sliders[0];
    auto* delay = sliders[1];
    EXPECT_EQ(turn->minimum(), 0);
    EXPECT_EQ(turn->maximum(), 8);    // 0.3 … 0.7 by 0.05
    EXPECT_EQ(delay->maximum(), 19);  // 50 … 1000 by 50
    // Turn slider value v maps to 0.3 + 0.05·v, so 1 gives 0.35. Delay value v maps to 50 + 50·v
    // ms, so 3 gives 200.
    turn->setValue(1);
    EXPECT_DOUBLE_EQ(settings->switchPoint(), 0.35);
    delay->setValue(3);
    EXPECT_DOUBLE_EQ(settings->dwellMs(), 200);
    // An outside write moves the slider: 500 ms becomes value (500 − 50) / 50 = 9.
    settings->dwellMs = 500;  // changed in the settings window
    EXPECT_EQ(delay->value(), 9);

    auto toggles = view->page()->findChildren<ToggleControl*>();
    ASSERT_EQ(toggles.size(), 3);
    EXPECT_EQ(toggles[0]->stateText(), "On");
    // The first toggle drives focusWithinScreen; clicking writes false and relabels it Off.
    toggles[0]->toggle()->click();
    EXPECT_FALSE(settings->focusWithinScreen());
    EXPECT_EQ(toggles[0]->stateText(), "Off");
}

// The guide has no scroll area: the wheel over an unfocused slider or picker does nothing at all;
// once a click has given a slider focus, the wheel moves it.
TEST_F(OnboardingPagesTest, TheWheelMovesOnlyAFocusedControl) {
    // Two cameras plus Automatic make a three-entry picker on the calibration page.
    cameraSystem.connect({"usb-desk", "Desk Cam", "m", CameraKind::external, true});
    cameraSystem.connect({"lid", "Lid Cam", "m", CameraKind::builtIn, true});
    // Snapshot of the three values and their write counts, so any change or write by the wheel
    // shows up.
    const auto stored = [&] {
        return std::make_tuple(
            settings->switchPoint(), settings->dwellMs(), settings->cameraID(),
            store.writes("switchPoint") + store.writes("dwellMs") + store.writes("cameraID"));
    };
    const auto before = stored();
    show(Step::settings);
    for (auto* s : view->page()->findChildren<QSlider*>()) {
        ASSERT_FALSE(s->hasFocus());
        // Each notch on an unfocused slider is reported as not handled.
        for (int notches : {1, -1, -1}) EXPECT_FALSE(testing::wheel(*s, notches));
    }
    show(Step::calibration);
    auto* picker = page<CalibrationPage>().cameraPicker();
    ASSERT_EQ(picker->count(), 3);
    ASSERT_FALSE(picker->hasFocus());
    for (int notches : {-1, -1, 1}) EXPECT_FALSE(testing::wheel(*picker, notches));
    EXPECT_EQ(stored(), before);

    show(Step::settings);
    auto* turn = static_cast<ThemeSlider*>(view->page()->findChildren<QSlider*>()[0]);
    // Clicking the knob gives the slider focus; after that, one wheel notch raises switchPoint
    // above its starting value.
    QTest::mouseClick(turn, Qt::LeftButton, {}, turn->knobRect().center());
    ASSERT_TRUE(turn->hasFocus());
    EXPECT_TRUE(testing::wheel(*turn, 1));
    EXPECT_GT(settings->switchPoint(), std::get<0>(before));
}

TEST_F(OnboardingPagesTest, LearnFromClicksTileSpansBothColumns) {
    show(Step::settings);
    auto tiles = view->page()->findChildren<SettingTile*>();
    ASSERT_EQ(tiles.size(), 5);
    for (auto* tile : tiles) EXPECT_EQ(tile->height(), SettingTile::tileHeight);
    // The fifth tile's width is the two column widths plus the 12 between them, starting at the
    // left column's x.
    EXPECT_EQ(tiles[4]->width(), tiles[0]->width() + 12 + tiles[1]->width());
    EXPECT_EQ(tiles[4]->x(), tiles[0]->x());
}

TEST_F(OnboardingPagesTest, ChecklistListsTheScreenTasksOnlyWithTwoDisplays) {
    // With one display only the pause task is listed; a second display adds the two screen tasks.
    state.displays.set({twoDisplays()[0]});
    show(Step::tryIt);
    auto& p = page<TryItPage>();
    ASSERT_EQ(p.tasks().size(), 1u);
    EXPECT_EQ(p.tasks()[0]->text(), "Pause and resume with Shift+Super+G");
    EXPECT_EQ(view->forwardButton()->text(), "Continue");

    state.displays = twoDisplays();
    settle();
    auto tasks = p.tasks();
    ASSERT_EQ(tasks.size(), 3u);
    // The first faced display is only recorded; facing uuid-b is the first change, and back to
    // uuid-a is the second.
    state.facingUUID = "uuid-a";  // recorded only
    settle();
    EXPECT_FALSE(tasks[0]->done());
    state.facingUUID = "uuid-b";
    settle();
    EXPECT_TRUE(tasks[0]->done());
    EXPECT_FALSE(tasks[1]->done());
    state.facingUUID = "uuid-a";
    settle();
    EXPECT_TRUE(tasks[1]->done());
    EXPECT_EQ(view->forwardButton()->text(), "Continue");

    // Pausing alone completes nothing; the task is done only once tracking is resumed.
    settings->enabled = false;  // paused with the shortcut: nothing yet
    settle();
    EXPECT_FALSE(tasks[2]->done());
    settings->enabled = true;
    settle();
    EXPECT_TRUE(tasks[2]->done());
}

TEST_F(OnboardingPagesTest, FacingLineAndCalibrationWarning) {
    state.displays = twoDisplays();
    show(Step::tryIt);
    auto& p = page<TryItPage>();
    // With no face yet, the line waits and the uncalibrated displays raise the warning.
    EXPECT_EQ(p.facingText()->text(), "Looking for your face…");
    EXPECT_EQ(p.facingSymbol()->symbol(), "eye.slash");
    EXPECT_TRUE(p.showsWarning());

    state.pose = face();
    settle();
    // A face with no facing display yet shows a dash and the open-eye symbol.
    EXPECT_EQ(p.facingText()->text(), "—");
    EXPECT_EQ(p.facingSymbol()->symbol(), "eye");

    // The name comes from gazeDisplay; the map marks the tile matching facingUUID as faced.
    state.gazeDisplay = "SIM-2";
    state.facingUUID = "uuid-b";
    settle();
    EXPECT_EQ(p.facingText()->text(), "Facing SIM-2");
    EXPECT_TRUE(p.map()->layoutNow().tiles[1].faced);

    // Calibrating every connected display removes the warning.
    calibrate({"uuid-a", "uuid-b"});
    settle();
    EXPECT_FALSE(p.showsWarning());
}

TEST_F(OnboardingPagesTest, ShortcutShowsLiveOnEveryPageThatNamesIt) {
    show(Step::welcome);
    const HotKeyCombo other{40, HotKeyCombo::control | HotKeyCombo::option, "K"};
    // A non-default combo reaches both pages that name the shortcut; resetting to the default
    // combo shows Shift+Super+G again.
    settings->hotKey = other;
    settle();
    EXPECT_EQ(page<WelcomePage>().controlText()->text(),
              "Pause anytime with Ctrl+Alt+K or from the eye icon in the system tray. While you "
              "use the mouse, Orvanti stays out of the way.");
    // Moves the view to the done page, the sixth step.
    view->go(5);
    settle();
    EXPECT_EQ(page<DonePage>().shortcutRow()->textLabel()->text(),
              "Press Ctrl+Alt+K anywhere to pause or resume.");
    settings->hotKey = HotKeyCombo{};
    settle();
    EXPECT_EQ(page<DonePage>().shortcutRow()->textLabel()->text(),
              "Press Shift+Super+G anywhere to pause or resume.");
}

// Every text of the six pages, with no display (so the calibration page says what to do then).
TEST_F(OnboardingPagesTest, PagesNameTheSystemTrayAndNoOtherDesktop) {
    state.displays.set({});
    QStringList texts;
    // Collects the text of every label visible on each of the six pages. The listed foreign
    // strings must be absent and each tray phrase present.
    for (int step = 0; step < 6; ++step) {
        show(static_cast<Step>(step));
        for (auto* label : view->page()->findChildren<TextLabel*>()) {
            if (label->isVisibleTo(view->page())) texts << label->text();
        }
    }
    const QString all = texts.join('\n');
    for (const char* foreign : {"menu bar", "Menu bar", "top of the screen", "Mac", "\u2318"}) {
        EXPECT_EQ(all.indexOf(QString::fromUtf8(foreign)), -1) << foreign;
    }
    for (const char* ours :
         {"or from the eye icon in the system tray.",
          "No display detected. You can calibrate later from the system tray.",
          "Orvanti now runs quietly in your system tray. Here's how to reach it.", "Tray icon",
          "Click the eye in the system tray to pause, recalibrate or open Settings."}) {
        EXPECT_NE(all.indexOf(QString::fromUtf8(ours)), -1) << ours;
    }
}

TEST_F(OnboardingPagesTest, LaunchSwitchEndsOnWhatTheServiceReports) {
    // The switch starts from the service's status, so enabled shows it on.
    loginItems.current = platform::LoginItemStatus::enabled;
    show(Step::done);
    auto* toggle = page<DonePage>().launchToggle();
    EXPECT_TRUE(toggle->isChecked());  // starts from the service
    // Turning it off unregisters once, and the model reports off.
    toggle->click();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(loginItems.unregistrations, 1);
    EXPECT_FALSE(model->launchAtLogin());

    // A refused registration is tried once, and the switch falls back to off with no further
    // unregistration.
    loginItems.failRegister = true;
    toggle->click();
    EXPECT_FALSE(toggle->isChecked());  // refused: back off
    EXPECT_FALSE(model->launchAtLogin());
    EXPECT_EQ(loginItems.registrations, 1);
    EXPECT_EQ(loginItems.unregistrations, 1);
}

}  // namespace
}  // namespace orvanti
