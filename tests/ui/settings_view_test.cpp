// The settings window's content over a simulated system: status card, sections, picker, live
// reading, login switch and the "Screens" rows and buttons, plus screenshots of its main states.
#include "ui/settings_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "core/manual_executor.h"
#include "platform/sim/camera.h"
#include "platform/sim/defaults.h"
#include "platform/sim/login_items.h"
#include "ui/hot_key_recorder.h"
#include "ui/info_button.h"
#include "ui/settings_rows.h"
#include "widget_testing.h"
#include "widgets/controls.h"

// The application icon the core sets, for the status card's icon.
static void useAppIcon() {
    // Q_INIT_RESOURCE registers the "icons" resource bundle so the ":/" path below resolves; the
    // macro can't be used inside a namespace, hence this free function.
    Q_INIT_RESOURCE(icons);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/orvanti-128.png")));
}

namespace orvanti {
namespace {

using platform::CameraKind;
using platform::LoginItemStatus;

// The placeholder the formatters return for values they can't show.
const QString dash = QStringLiteral("\u2014");

// Fixture holding a simulated defaults store, login-item service and camera system, a manual
// executor whose queued work runs only when a test calls runDue(), and an AppState the view
// observes; each test opens the view with open() and reaches widgets by object name.
class SettingsViewTest : public ::testing::Test {
protected:
    SettingsViewTest() {
        useAppIcon();
        // Settings::shared() is wired to this fixture's store and login items, so every settings
        // write is counted by store.writes().
        Settings::configure(store, loginItems);
        settings().setActiveCamera("cam");
        state.statusText = "Tracking \u2014 looking at Studio";
        state.displays = {{1, "uuid-studio", "Studio", {0, 0, 1920, 1080}},
                          {2, "uuid-lid", "Built-in Display", {1920, 0, 1512, 982}}};
    }
    // Resets the view before the UI state it was built with, then the UI state, while the
    // simulated services they use are still alive.
    ~SettingsViewTest() override {
        view.reset();
        ui.reset();
    }

    Settings& settings() { return Settings::shared(); }

    // Builds the UI state once per test unless the test already made its own, then a fresh view on
    // each call; the two callbacks only count clicks on the recalibrate and calibrate-missing
    // buttons.
    SettingsView& open() {
        if (!ui) ui = std::make_unique<SettingsUIState>(loginItems, cameras, main);
        view = std::make_unique<SettingsView>(
            settings(), state, *ui, [this] { ++recalibrations; },
            [this] { ++missingCalibrations; });
        view->show();
        // Tall enough for all of it, for the screenshots.
        view->resize(SettingsView::contentWidth, view->sizeHint().height());
        // Processing events lets layout and the first show settle before any geometry is read.
        QApplication::processEvents();
        return *view;
    }

    // Replaces the whole stored calibration with default entries for the given uuids; an empty
    // list clears it.
    void calibrate(const std::vector<std::string>& uuids) {
        CalibrationTable table;
        for (auto& uuid : uuids) table[uuid] = ScreenCalibration{};
        settings().calibration = table;
    }

    // Finds a widget by object name anywhere under the view and throws when it is missing, so a
    // renamed widget fails the test with its name.
    template <class W>
    W& child(const QString& name) {
        auto* w = view->findChild<W*>(name);
        if (!w) throw std::runtime_error("no child " + name.toStdString());
        return *w;
    }
    // Slider and toggle rows are named by their title and subtitle run together, which is why
    // tests pass strings like "Typing pauseHow long…".
    SliderRow& slider(const QString& id) { return child<SliderRow>(id); }
    ToggleRow& toggle(const QString& id) { return child<ToggleRow>(id); }

    // The display rows as "name: pill", top to bottom.
    std::vector<std::string> screenRows() {
        std::vector<std::string> rows;
        auto& list = child<QWidget>("displayRows");
        // When the list is hidden no rows are reported, even if state still holds displays.
        if (!list.isVisibleTo(view.get())) return rows;
        for (const auto& display : state.displays()) {
            // Each row is found by the display's uuid as object name and read through its first
            // StatusPill child.
            auto& row = child<QWidget>(QString::fromStdString(display.uuid));
            auto* pill = row.findChild<StatusPill*>();
            rows.push_back(display.name + ": " + pill->text().toStdString());
        }
        return rows;
    }
    // The visible "Screens" buttons, left to right, as "title (primary|secondary)".
    std::vector<std::string> screenButtons() {
        std::vector<std::string> out;
        for (auto* b : view->findChildren<StyledButton*>()) {
            // The recorder is a StyledButton too, so it is skipped; hidden buttons are left out.
            if (qobject_cast<HotKeyRecorder*>(b) || !b->isVisibleTo(view.get())) continue;
            out.push_back(b->text().toStdString() + (b->buttonStyle() == ButtonStyle::primary
                                                         ? " (primary)"
                                                         : " (secondary)"));
        }
        return out;
    }
    // Returns the first visible button with that title, or null.
    StyledButton* button(const QString& title) {
        for (auto* b : view->findChildren<StyledButton*>()) {
            if (b->text() == title && b->isVisibleTo(view.get())) return b;
        }
        return nullptr;
    }
    QStringList pickerItems() {
        QStringList items;
        auto& picker = view->cameraPicker();
        for (int i = 0; i < picker.count(); ++i) items << picker.itemText(i);
        return items;
    }

    // Queued work runs only on runDue(), so tests decide when hot-plug and login-service results
    // reach the view.
    ManualClock clock;
    ManualExecutor main{clock};
    sim::Defaults store;
    sim::LoginItems loginItems;
    sim::CameraSystem cameras;
    AppState state;
    std::unique_ptr<SettingsUIState> ui;
    std::unique_ptr<SettingsView> view;
    int recalibrations = 0;
    int missingCalibrations = 0;
};

// The width is fixed at 560 both ways; at 400 high the content is taller than the window, so the
// bar gets a positive maximum while the content keeps all 560.
TEST_F(SettingsViewTest, IsExactly560WideAndAtLeast360High) {
    auto& v = open();
    EXPECT_EQ(v.minimumWidth(), 560);
    EXPECT_EQ(v.maximumWidth(), 560);
    EXPECT_EQ(v.minimumHeight(), 360);
    EXPECT_EQ(v.scrollArea().widget()->width(), 560) << "the scroll indicator takes no width";
    EXPECT_EQ(v.palette().color(QPalette::Window), Theme::canvas);
    // Scrolls when shorter than its content.
    v.resize(560, 400);
    QApplication::processEvents();
    EXPECT_GT(v.scrollArea().verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(v.scrollArea().widget()->width(), 560);
}

// Paused shows a neutral pill, the plain border and "Off"; the key cap shows the shortcut from
// settings.
TEST_F(SettingsViewTest, PausedCardThenTrackingAgain) {
    calibrate({"uuid-studio", "uuid-lid"});
    settings().enabled = false;
    auto& v = open();
    EXPECT_EQ(v.statusPill().text(), "Paused");
    EXPECT_EQ(v.statusPill().kind(), StatusPill::Kind::neutral);
    EXPECT_EQ(v.statusCard().stroke(), Theme::border);
    EXPECT_EQ(child<QLabel>("trackingState").text(), "Off");
    EXPECT_EQ(child<TextLabel>("statusLine").text(), "Tracking \u2014 looking at Studio");
    EXPECT_EQ(child<KeyCap>("hotKeyCap").text(), "\u21E7\u2318G");
    testing::saveScreenshot(v, "settings_paused");

    // Clicking the switch writes enabled through Settings, and the card follows at once without
    // reopening.
    child<ToggleSwitch>("trackingSwitch").click();
    EXPECT_TRUE(settings().enabled());
    EXPECT_EQ(v.statusPill().text(), "Active");
    EXPECT_EQ(v.statusPill().kind(), StatusPill::Kind::good);
    EXPECT_EQ(child<QLabel>("trackingState").text(), "On");
    // The outline springs over to the accent at 35 %.
    EXPECT_NE(v.statusCard().stroke(), withOpacity(Theme::accent, 0.35));
    // Until the tween named statusStroke is finished the stroke is still between colours; finish()
    // jumps it to its end value, and comparing rgba() checks the exact colour.
    child<Tween>("statusStroke").finish();
    EXPECT_EQ(v.statusCard().stroke().rgba(), withOpacity(Theme::accent, 0.35).rgba());
    testing::saveScreenshot(v, "settings_tracking");
}

// Steps change the state cumulatively on one open view, so each expectation depends on the steps
// before it; the view follows state and settings changes without being reopened.
TEST_F(SettingsViewTest, StatusAndScreensFollowCalibrationDriftAndLayout) {
    auto& v = open();
    struct Step {
        const char* name;
        std::function<void()> change;
        std::string card;
        std::vector<std::string> rows;
        std::vector<std::string> buttons;
    };
    const std::vector<Step> steps{
        {"none calibrated",
         [] {},
         "Needs calibration",
         {"Studio: Not calibrated", "Built-in Display: Not calibrated"},
         {"Recalibrate\u2026 (secondary)"}},
        {"one of two calibrated",
         [&] { calibrate({"uuid-studio"}); },
         "Needs calibration",
         {"Studio: Calibrated", "Built-in Display: Not calibrated"},
         {"Recalibrate All\u2026 (secondary)", "Calibrate New\u2026 (primary)"}},
        {"both calibrated",
         [&] {
             calibrate({"uuid-studio", "uuid-lid"});
         },
         "Active",
         {"Studio: Calibrated", "Built-in Display: Calibrated"},
         {"Recalibrate\u2026 (secondary)"}},
        {"drift with a changed layout",
         [&] {
             // Drift on the lid plus a changed layout: the drifted display asks for recalibration,
             // the other for a check, and the button turns primary.
             state.driftedDisplays = {"uuid-lid"};
             state.layoutChanged = true;
         },
         "Accuracy dropped",
         {"Studio: Check calibration", "Built-in Display: Recalibrate suggested"},
         {"Recalibrate\u2026 (primary)"}},
        {"an empty list",
         [&] { state.displays = std::vector<Display>{}; },
         "Accuracy dropped",
         {},
         {"Recalibrate\u2026 (primary)"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(v.statusPill().text().toStdString(), step.card);
        EXPECT_EQ(screenRows(), step.rows);
        EXPECT_EQ(screenButtons(), step.buttons);
    }
}

// Each button calls only its own callback: "Calibrate New…" counts a missing calibration,
// "Recalibrate All…" a recalibration.
TEST_F(SettingsViewTest, ScreensButtonsCallTheCore) {
    calibrate({"uuid-studio"});
    open();
    button("Calibrate New\u2026")->click();
    button("Recalibrate All\u2026")->click();
    EXPECT_EQ(missingCalibrations, 1);
    EXPECT_EQ(recalibrations, 1);
    testing::saveScreenshot(*view, "settings_needs_calibration");

    // A click whose action changes the buttons at once is safe.
    calibrate({});
    // Clearing the calibration turns the pair back into the single "Recalibrate…", which reports
    // to the same recalibrate callback.
    button("Recalibrate\u2026")->click();
    EXPECT_EQ(recalibrations, 2);
}

// Drift and a changed layout together with a live pose; at the natural height from open() nothing
// scrolls.
TEST_F(SettingsViewTest, DriftScreenshot) {
    calibrate({"uuid-studio", "uuid-lid"});
    state.driftedDisplays = {"uuid-studio"};
    state.layoutChanged = true;
    Pose pose;
    pose.yaw = -12.7;
    pose.pitch = 3.9;
    state.pose = pose;
    state.gazeDisplay = "Studio";
    auto& v = open();
    EXPECT_EQ(v.statusPill().text(), "Accuracy dropped");
    EXPECT_EQ(v.scrollArea().verticalScrollBar()->maximum(), 0) << "its natural height shows all";
    testing::saveScreenshot(v, "settings_drift");
}

// Values set before open() must show in their formats, and later changes must show without
// reopening.
TEST_F(SettingsViewTest, SlidersShowTheirFormats) {
    settings().dwellMs = 300;
    settings().switchPoint = 0.55;
    settings().withinDwellMs = 200;
    settings().typingGraceSeconds = 2;
    open();
    const auto sliders = view->findChildren<QSlider*>();
    // Four sliders, each the theme's own class with no style sheet of its own.
    EXPECT_EQ(sliders.size(), 4);
    for (auto* s : sliders) {
        EXPECT_TRUE(qobject_cast<ThemeSlider*>(s)) << "the theme's slider, as in the guide";
        EXPECT_TRUE(s->styleSheet().isEmpty());
    }
    const QString quick = "Delay before switchingQuick glances shorter than this are ignored.";
    const QString pane = "Delay before switchingHow long to look at a pane before it gets focus.";
    const QString turn = "Head turn neededHow far you turn before the other screen takes over.";
    const QString typing = "Typing pauseHow long after your last keystroke to keep waiting.";
    EXPECT_EQ(slider(quick).value().text(), "300 ms");
    EXPECT_EQ(slider(turn).value().text(), "55%");
    EXPECT_EQ(slider(pane).value().text(), "200 ms");
    EXPECT_EQ(slider(typing).value().text(), "2.0 s");
    settings().switchPoint = 0.3;
    EXPECT_EQ(slider(turn).value().text(), "30%");
    // A NaN stored value shows the dash rather than a number.
    settings().dwellMs = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(slider(quick).value().text(), dash);

    // Moving a slider stores the step's value.
    slider(quick).slider().setValue(3);
    EXPECT_EQ(settings().dwellMs(), 200);
    EXPECT_EQ(slider(quick).value().text(), "200 ms");
}

// Turning a feature off disables and half-fades only what depends on it, while its own switch
// stays enabled so it can be turned back on.
TEST_F(SettingsViewTest, OffSwitchesDimOnlyTheirGroups) {
    auto& v = open();
    auto& group = child<QWidget>("withinScreenGroup");
    const QString pane = "Delay before switchingHow long to look at a pane before it gets focus.";
    const QString typing = "Typing pauseHow long after your last keystroke to keep waiting.";
    // A missing or disabled opacity effect counts as fully opaque, so widgets that were never
    // dimmed read 1.0.
    auto opacity = [](QWidget& w) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w.graphicsEffect());
        return effect && effect->isEnabled() ? effect->opacity() : 1.0;
    };
    EXPECT_TRUE(group.isEnabled());
    EXPECT_EQ(opacity(group), 1.0);

    // A settings write alone updates the group: it is disabled at 0.5 opacity and the controls
    // inside it are disabled too.
    settings().focusWithinScreen = false;
    EXPECT_FALSE(group.isEnabled());
    EXPECT_EQ(opacity(group), 0.5);
    EXPECT_FALSE(slider(pane).slider().isEnabled());
    EXPECT_FALSE(toggle("Click to focus panes when neededTerminals and editors only, when they "
                        "refuse other ways.")
                     .toggle()
                     .isEnabled());
    auto& focusRow = toggle(
        "Focus the window or pane I look atSide-by-side windows; split panes in terminals and "
        "code editors.");
    EXPECT_TRUE(focusRow.toggle().isEnabled());
    focusRow.toggle().click();
    EXPECT_TRUE(settings().focusWithinScreen());
    EXPECT_TRUE(group.isEnabled());

    // The typing switch dims only the typing-pause slider, not a whole group.
    settings().pauseWhileTyping = false;
    EXPECT_FALSE(slider(typing).isEnabled());
    EXPECT_EQ(opacity(slider(typing)), 0.5);
    EXPECT_TRUE(toggle("Wait while I'm typingPanes and screens stay put while you type.")
                    .toggle()
                    .isEnabled());
    // Both features off together, for the screenshot.
    settings().focusWithinScreen = false;
    testing::saveScreenshot(v, "settings_dimmed");
}

// Automatic comes first, then the built-in camera ahead of the external one, though the external
// was connected first.
TEST_F(SettingsViewTest, CameraPickerOffersAutomaticFirstAndFollowsHotPlug) {
    cameras.connect({"usb-desk", "Desk Cam", "m", CameraKind::external, true});
    cameras.connect({"lid", "FaceTime Lid", "m", CameraKind::builtIn, true});
    open();
    auto& picker = view->cameraPicker();
    EXPECT_EQ(pickerItems(), (QStringList{"Automatic", "FaceTime Lid", "Desk Cam"}));
    EXPECT_EQ(picker.currentText(), "Automatic");

    picker.setCurrentIndex(2);
    EXPECT_EQ(settings().cameraID(), "usb-desk");
    // Automatic stores an empty id.
    picker.setCurrentIndex(0);
    EXPECT_EQ(settings().cameraID(), "");

    // The chosen camera unplugged: the id stays stored and no item matches it.
    picker.setCurrentIndex(2);
    const int writes = store.writes("cameraID");
    cameras.disconnect("usb-desk");
    EXPECT_EQ(pickerItems().size(), 3) << "hot-plug reaches the list through the main queue";
    // After runDue() the unplugged camera's item is gone; index -1 means no item is selected,
    // while the stored id still names it.
    main.runDue();
    EXPECT_EQ(pickerItems(), (QStringList{"Automatic", "FaceTime Lid"}));
    EXPECT_EQ(picker.currentIndex(), -1);
    EXPECT_EQ(settings().cameraID(), "usb-desk");
    // The new camera connects before the stored one returns, yet the list keeps the known camera
    // ahead and selects the stored id again.
    cameras.connect({"usb-new", "Other Cam", "m", CameraKind::external, true});
    cameras.connect({"usb-desk", "Desk Cam", "m", CameraKind::external, true});
    main.runDue();
    EXPECT_EQ(pickerItems(), (QStringList{"Automatic", "FaceTime Lid", "Desk Cam", "Other Cam"}))
        << "a camera known before keeps its place";
    EXPECT_EQ(picker.currentText(), "Desk Cam");
    EXPECT_EQ(store.writes("cameraID"), writes) << "repopulating never writes the choice";
}

// Without a pose the text hides and a neutral pill takes its place; the text itself uses
// liveReading's format.
TEST_F(SettingsViewTest, LiveReadingDropsFractionsAndShowsAPillWithoutAFace) {
    open();
    auto& text = child<QLabel>("liveReading");
    auto& pill = child<StatusPill>("liveReadingPill");
    EXPECT_FALSE(text.isVisibleTo(view.get()));
    EXPECT_TRUE(pill.isVisibleTo(view.get()));
    EXPECT_EQ(pill.text(), "No face / camera off");
    EXPECT_EQ(pill.kind(), StatusPill::Kind::neutral);

    Pose pose;
    pose.yaw = -12.7;
    pose.pitch = 3.9;
    state.gazeDisplay = "Studio";
    // Setting pose and display on the shared state updates the label at once.
    state.pose = pose;
    EXPECT_TRUE(text.isVisibleTo(view.get()));
    EXPECT_FALSE(pill.isVisibleTo(view.get()));
    EXPECT_EQ(text.text(), "yaw -12\u00B0  pitch 3\u00B0  \u2192 Studio");
    state.gazeDisplay = std::nullopt;
    EXPECT_EQ(text.text(), "yaw -12\u00B0  pitch 3\u00B0  \u2192 " + dash);
    state.pose = std::nullopt;
    EXPECT_TRUE(pill.isVisibleTo(view.get()));
}

// The UI state is built while the service reports not registered and the status changes
// afterwards; opening must read it again, and so must each later show.
TEST_F(SettingsViewTest, LoginSwitchShowsTheServiceOnEveryOpening) {
    loginItems.current = LoginItemStatus::notRegistered;
    ui = std::make_unique<SettingsUIState>(loginItems, cameras, main);
    loginItems.current = LoginItemStatus::enabled;  // changed elsewhere before the window opens
    open();
    auto& row = toggle("Launch at login");
    EXPECT_TRUE(ui->launchAtLogin());
    EXPECT_TRUE(row.toggle().isChecked());

    // Hiding and showing again reads the service once more, and an approval still pending counts
    // as off.
    view->hide();
    loginItems.current = LoginItemStatus::requiresApproval;
    view->show();
    EXPECT_FALSE(row.toggle().isChecked());
    // Reading the service registers and unregisters nothing.
    EXPECT_EQ(loginItems.registrations, 0);
    EXPECT_EQ(loginItems.unregistrations, 0);
}

// A switch click registers or unregisters; a refused request shows only after the executor runs,
// and then the switch goes back without a second request.
TEST_F(SettingsViewTest, LoginSwitchRegistersAndFallsBackWhenRefused) {
    open();
    auto& row = toggle("Launch at login");
    row.toggle().click();
    EXPECT_EQ(loginItems.registrations, 1);
    EXPECT_EQ(loginItems.current, LoginItemStatus::enabled);
    EXPECT_TRUE(ui->launchAtLogin());
    row.toggle().click();
    EXPECT_EQ(loginItems.unregistrations, 1);
    EXPECT_FALSE(ui->launchAtLogin());

    loginItems.failRegister = true;
    row.toggle().click();
    EXPECT_EQ(loginItems.registrations, 2);
    // The refusal reaches the UI through the main queue; after it, the switch and launchAtLogin
    // both read off.
    main.runDue();
    EXPECT_FALSE(ui->launchAtLogin());
    EXPECT_FALSE(row.toggle().isChecked());
    // The switch going back is no new request.
    EXPECT_EQ(loginItems.registrations, 2);
    EXPECT_EQ(loginItems.unregistrations, 1);

    // The same when turning it off is refused.
    loginItems.failRegister = false;
    // One click turns it on again (registration 3), then a refused unregister leaves it on once
    // the queue runs.
    row.toggle().click();
    loginItems.failUnregister = true;
    row.toggle().click();
    main.runDue();
    EXPECT_TRUE(row.toggle().isChecked());
    EXPECT_EQ(loginItems.registrations, 3);
    EXPECT_EQ(loginItems.unregistrations, 2);
}

// Clicking the recorder starts capture and widens it for its prompt; the next key press with Alt
// and Meta is stored as key code 49 with mask 0x180000, and the card's key cap shows it.
TEST_F(SettingsViewTest, RecorderWritesTheStoredShortcutAndTheCardFollows) {
    open();
    auto& recorder = view->hotKeyRecorder();
    EXPECT_EQ(recorder.text(), "\u21E7\u2318G");
    recorder.click();
    QApplication::processEvents();
    EXPECT_GE(recorder.width(), recorder.sizeHint().width()) << "room for \"Type shortcut…\"";
    testing::saveScreenshot(*recorder.parentWidget(), "settings_recorder_row");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::AltModifier | Qt::MetaModifier);
    QApplication::sendEvent(&recorder, &press);
    EXPECT_EQ(settings().hotKey(), (HotKeyCombo{49, 0x180000, "Space"}));
    EXPECT_EQ(child<KeyCap>("hotKeyCap").text(), "\u2325\u2318Space");
}

// Info button ids must be unique; section ids carry a "section:" prefix, the typing section has
// none, and there are 16 in all.
TEST_F(SettingsViewTest, EveryInfoButtonHasItsOwnPopover) {
    open();
    std::set<std::string> ids;
    for (auto* b : view->findChildren<InfoButton*>()) ids.insert(b->id());
    EXPECT_EQ(ids.size(), view->findChildren<InfoButton*>().size());
    EXPECT_TRUE(ids.contains("section:Switching screens"));
    EXPECT_TRUE(ids.contains("section:Within the same screen"));
    EXPECT_FALSE(ids.contains("section:While typing"));
    EXPECT_TRUE(ids.contains("Screens"));
    EXPECT_TRUE(ids.contains("Launch at login"));
    EXPECT_TRUE(ids.contains("Live reading"));
    EXPECT_EQ(ids.size(), 16u);
}

// The wheel over a slider or the picker that has no focus scrolls the page and changes nothing.
TEST_F(SettingsViewTest, TheWheelScrollsPastUnfocusedControls) {
    cameras.connect({"usb-desk", "Desk Cam", "m", CameraKind::external, true});
    cameras.connect({"lid", "Lid Cam", "m", CameraKind::builtIn, true});
    open();
    view->resize(SettingsView::contentWidth, 420);  // a short window: the page scrolls
    QApplication::processEvents();
    auto& bar = *view->scrollArea().verticalScrollBar();
    ASSERT_GT(bar.maximum(), 0);

    // A snapshot of the five stored values plus the write counts of their keys, so either a
    // changed value or a same-value write would show.
    const auto stored = [&] {
        return std::make_tuple(
            settings().dwellMs(), settings().switchPoint(), settings().withinDwellMs(),
            settings().typingGraceSeconds(), settings().cameraID(),
            store.writes("dwellMs") + store.writes("switchPoint") + store.writes("withinDwellMs") +
                store.writes("typingGraceSeconds") + store.writes("cameraID"));
    };
    const auto before = stored();
    std::vector<QWidget*> controls;
    for (auto* s : view->findChildren<QSlider*>()) controls.push_back(s);
    controls.push_back(&view->cameraPicker());
    ASSERT_EQ(controls.size(), 5u);
    for (QWidget* control : controls) {
        SCOPED_TRACE(control->accessibleName().toStdString());
        view->scrollArea().ensureWidgetVisible(control);
        QApplication::processEvents();
        EXPECT_FALSE(control->hasFocus());
        for (int notches : {-1, 1}) {  // down, then back up
            const int top = bar.value();
            // A direction is skipped when the page already sits at that end, since no scroll could
            // happen there.
            if ((notches < 0 && top == bar.maximum()) || (notches > 0 && top == 0)) continue;
            testing::wheel(*control, notches);
            EXPECT_NE(bar.value(), top) << "the page scrolled";
        }
    }
    EXPECT_EQ(stored(), before) << "no value changed, none was written";
}

// A click on the knob gives focus without moving the value; after that one wheel notch raises the
// delay and leaves the page where it was.
TEST_F(SettingsViewTest, AFocusedSliderTakesTheWheel) {
    open();
    view->resize(SettingsView::contentWidth, 420);
    QApplication::processEvents();
    auto& bar = *view->scrollArea().verticalScrollBar();
    auto& delay = static_cast<ThemeSlider&>(
        slider("Delay before switchingQuick glances shorter than this are ignored.").slider());
    const double dwell = settings().dwellMs();
    QTest::mouseClick(&delay, Qt::LeftButton, {}, delay.knobRect().center());
    ASSERT_TRUE(delay.hasFocus()) << "a click gives it focus";
    EXPECT_EQ(settings().dwellMs(), dwell) << "a click on the knob moves nothing";
    const int top = bar.value();
    testing::wheel(delay, 1);
    EXPECT_GT(settings().dwellMs(), dwell);
    EXPECT_EQ(bar.value(), top) << "the slider took it, not the page";
    testing::saveScreenshot(*view, "settings_slider_focused");
}

// Info texts must not use another desktop's key symbols or names, and the panes text must list the
// supported terminals and mention tiled or snapped windows.
TEST_F(SettingsViewTest, InfoTextsNameThisDesktop) {
    open();
    std::map<std::string, QString> info;
    for (auto* b : view->findChildren<InfoButton*>()) info[b->id()] = b->text();
    for (const auto& [id, text] : info) {
        for (const char* foreign :
             {"\u2318", "\u2325", "\u2303", "Split View", "iTerm", "Xcode", "menu bar", "Mac"}) {
            EXPECT_EQ(text.indexOf(QString::fromUtf8(foreign)), -1) << id << ": " << foreign;
        }
    }
    const QString panes = info
        ["Focus the window or pane I look atSide-by-side windows; split panes in terminals "
         "and code editors."];
    EXPECT_NE(panes.indexOf("(Terminator, Tilix, Konsole, QTerminal)"), -1) << panes.toStdString();
    EXPECT_NE(panes.indexOf("tiled or snapped"), -1) << panes.toStdString();
    // The shortcut help names the modifiers a valid shortcut needs.
    EXPECT_NE(info["Pause / resume shortcutWorks in any app."].indexOf(
                  "(must include Super, Alt or Ctrl)"),
              -1);
}

}  // namespace
}  // namespace orvanti
