/*
 * Builds the settings window and keeps it current: a fixed-width scrolled form with a status card
 * and six sections, each row bound to a setting or to the window's UI state. Mirrors and
 * subscriptions follow the values the derived texts depend on. Their handlers rebuild the status
 * pill, the display list with its buttons, the live reading and the camera picker, and set the
 * dimming of dependent groups. A thin overlay bar stands in for the scroll area's own bar, kept in
 * step in both directions. The launch-at-login switch writes through to the login-item service
 * and, when refused, is set back to what the service reports.
 */
#include "ui/settings_view.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/hot_key_recorder.h"
#include "ui/info_button.h"
#include "ui/login_item.h"
#include "ui/settings_rows.h"
#include "widgets/controls.h"
#include "widgets/mirror.h"
#include "widgets/strings.h"

namespace orvanti {

namespace {

// Maps the value-level kind onto the widget's kind, one case each.
StatusPill::Kind pillKind(StatusChoice::Kind kind) {
    switch (kind) {
        case StatusChoice::Kind::good:
            return StatusPill::Kind::good;
        case StatusChoice::Kind::attention:
            return StatusPill::Kind::attention;
        case StatusChoice::Kind::neutral:
            return StatusPill::Kind::neutral;
    }
    // Reached only for a value outside the enum's cases; it falls back to neutral.
    return StatusPill::Kind::neutral;
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color,
                   QWidget* parent = nullptr) {
    // The text colour goes through the palette's WindowText role rather than a style sheet.
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A thin scroll indicator over the right edge of the content, like the overlay scroll bars of
// the desktop: it takes no width from the form, which stays exactly 560 px wide.
const char* const indicatorStyle =
    "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 0; }"
    "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 90); border-radius: 4px;"
    " min-height: 24px; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }";

constexpr double strokeOpacity = 0.35;

// The scrolled form. Its width never changes, so its height is that of its wrapped text at that
// width: the generic minimum (every text wrapped at its longest word) would be far too tall.
class Form : public QWidget {
public:
    // `width` is the one width the form is ever laid out at.
    explicit Form(int width) : width_(width) {}

    QSize sizeHint() const override {
        auto* box = layout();
        // With wrapping text the layout reports height for width, so the height comes from laying
        // out at the fixed width; otherwise it takes the plain size hint's height.
        return {width_, box->hasHeightForWidth() ? box->totalHeightForWidth(width_)
                                                 : box->totalSizeHint().height()};
    }
    // Equal to the size hint, so the resizable scroll area never squeezes the form below the
    // height its text needs and scrolls instead.
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int width_;
};

QColor cardStroke(double on) {
    // `on` is the stroke tween's value, with a target of 1 while tracking and 0 when paused; it
    // weights the mix between the plain border and the accent at 35% opacity.
    return mix(Theme::border, withOpacity(Theme::accent, strokeOpacity), on);
}

}  // namespace

SettingsView::SettingsView(Settings& settings, AppState& state, SettingsUIState& ui,
                           std::function<void()> recalibrate,
                           std::function<void()> calibrateMissing, QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      state_(state),
      ui_(ui),
      recalibrate_(std::move(recalibrate)),
      calibrateMissing_(std::move(calibrateMissing)) {
    lightTheme(*this);
    setAutoFillBackground(true);
    // Minimum and maximum width are equal, so the window can only change height.
    setMinimumWidth(contentWidth);
    setMaximumWidth(contentWidth);
    // The height can shrink to minimumContentHeight; below the form's own height, the form
    // scrolls.
    setMinimumHeight(minimumContentHeight);

    auto* form = new Form(contentWidth);
    // A click on the page itself takes the focus from a slider or picker, which then no longer
    // takes the wheel.
    form->setFocusPolicy(Qt::ClickFocus);
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(20, 16, 20, 24);
    layout->setSpacing(22);
    // Each build call also stores the widgets that later handlers update, so these calls must run
    // before the mirrors and subscriptions below.
    layout->addWidget(buildStatusCard());
    layout->addWidget(buildSwitchingScreens());
    layout->addWidget(buildWithinScreen());
    layout->addWidget(buildWhileTyping());
    layout->addWidget(buildBehavior());
    layout->addWidget(buildCamera());
    layout->addWidget(buildScreens());
    // Extra height goes below the last section, keeping the sections packed at the top.
    layout->addStretch(1);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Resizable: the scroll area sizes the form to the viewport, bounded below by the form's
    // minimum hint.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both native bars stay off; the overlay indicator made below stands in for the vertical one.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport paints no background of its own, so the view's fill shows through.
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setWidget(form);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll_);

    // A child of the view, not of the scroll area, so resizeEvent can lay it over the right edge
    // above the form.
    indicator_ = new QScrollBar(Qt::Vertical, this);
    indicator_->setStyleSheet(QString::fromLatin1(indicatorStyle));
    indicator_->hide();
    auto* bar = scroll_->verticalScrollBar();
    // Copies each range change of the hidden bar, and shows only when there is something to
    // scroll; a range of 0–0 hides it.
    connect(bar, &QScrollBar::rangeChanged, indicator_, [this](int min, int max) {
        indicator_->setRange(min, max);
        indicator_->setPageStep(scroll_->verticalScrollBar()->pageStep());
        indicator_->setVisible(max > min);
        indicator_->raise();
    });
    // Kept in step both ways. setValue emits nothing when the value is unchanged, so the pair
    // cannot loop.
    connect(bar, &QScrollBar::valueChanged, indicator_, &QScrollBar::setValue);
    connect(indicator_, &QScrollBar::valueChanged, bar, &QScrollBar::setValue);

    // Followed values: every handler sees the new value, already stored here.
    enabled_ = std::make_unique<Mirror<bool>>(settings_.enabled, [this] { refreshStatus(); });
    // Displays, calibration, drift and layout feed both the status pill and the Screens section,
    // so each of them refreshes both.
    auto both = [this] {
        refreshStatus();
        refreshScreens();
    };
    displays_ = std::make_unique<Mirror<std::vector<Display>>>(state_.displays, both);
    calibration_ = std::make_unique<Mirror<CalibrationTable>>(settings_.calibration, both);
    drifted_ = std::make_unique<Mirror<std::vector<std::string>>>(state_.driftedDisplays, both);
    layoutChanged_ = std::make_unique<Mirror<bool>>(state_.layoutChanged, both);
    pose_ = std::make_unique<Mirror<std::optional<Pose>>>(state_.pose,
                                                          [this] { refreshLiveReading(); });
    gazeDisplay_ = std::make_unique<Mirror<std::optional<std::string>>>(
        state_.gazeDisplay, [this] { refreshLiveReading(); });

    // The status line and the shortcut key cap follow their values; the two toggles below decide
    // whether their dependent groups are enabled.
    subscriptions_.push_back(state_.statusText.subscribeNow(
        [this](const std::string& text) { statusLine_->setText(qs(text)); }));
    subscriptions_.push_back(settings_.hotKey.subscribeNow(
        [this](const HotKeyCombo& combo) { hotKeyCap_->setText(qs(combo.display())); }));
    subscriptions_.push_back(settings_.focusWithinScreen.subscribeNow(
        [this](bool on) { dim(*withinGroup_, *withinDim_, on); }));
    subscriptions_.push_back(settings_.pauseWhileTyping.subscribeNow(
        [this](bool on) { dim(*typingPause_, *typingDim_, on); }));
    // Each new camera list repopulates the picker.
    subscriptions_.push_back(ui_.cameras.subscribeNow(
        [this](const std::vector<platform::CameraDevice>& list) { refreshCameras(list); }));
    // Plain subscribe rather than subscribeNow, since loginItemChanged acts on a change of the
    // value.
    subscriptions_.push_back(
        ui_.launchAtLogin.subscribe([this](bool on) { loginItemChanged(on); }));

    // The stroke starts at its end value without animating; refreshStatus then sets the same
    // target, so opening the window shows no spring.
    stroke_->jumpTo(settings_.enabled() ? 1 : 0);
    // Fills the derived parts once from the current values.
    refreshStatus();
    refreshScreens();
    refreshLiveReading();
}

SettingsView::~SettingsView() = default;

QSize SettingsView::sizeHint() const {
    // The form's wrapped height, but never less than the window's minimum.
    return {contentWidth, std::max(minimumContentHeight, scroll_->widget()->sizeHint().height())};
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Changed elsewhere while the window was closed: show what the system says now.
    ui_.cameras.set(ui_.connectedCameras());
    // Read through readLoginItem, so the resulting change is not sent back to the service as a
    // request.
    readLoginItem();
}

void SettingsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // 10 px matches the width in indicatorStyle.
    const int w = 10;
    indicator_->setGeometry(width() - w, 0, w, height());
    // Raised so it stays above the scroll area it overlays.
    indicator_->raise();
}

QWidget* SettingsView::buildStatusCard() {
    statusCard_ = new Card(16, Theme::surface, Theme::border);
    statusCard_->setObjectName(QStringLiteral("statusCard"));
    auto* row = new QHBoxLayout(statusCard_);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    row->addWidget(new AppIconView(52, statusCard_), 0, Qt::AlignVCenter);

    auto* middle = new QVBoxLayout;
    middle->setSpacing(5);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    titleLine->addWidget(
        plainLabel(QStringLiteral("Orvanti"), themeFont(15, QFont::Bold), Theme::ink, statusCard_),
        0, Qt::AlignVCenter);
    // Text and kind are placeholders until refreshStatus sets them.
    statusPill_ = new StatusPill(QString(), StatusPill::Kind::good, statusCard_);
    statusPill_->setObjectName(QStringLiteral("statusPill"));
    titleLine->addWidget(statusPill_, 0, Qt::AlignVCenter);
    titleLine->addStretch(1);
    middle->addLayout(titleLine);

    // Filled by the statusText subscription.
    statusLine_ =
        new TextLabel(QString(), themeFont(TextStyle::callout), Theme::inkSecondary, statusCard_);
    statusLine_->setObjectName(QStringLiteral("statusLine"));
    statusLine_->setMaximumLines(2);
    middle->addWidget(statusLine_);

    auto* shortcutLine = new QHBoxLayout;
    shortcutLine->setSpacing(4);
    shortcutLine->addWidget(
        plainLabel(QStringLiteral("Pause anytime with"), themeFont(TextStyle::caption),
                   Theme::inkSecondary, statusCard_),
        0, Qt::AlignVCenter);
    // Shows the current shortcut through the hotKey subscription.
    hotKeyCap_ = new KeyCap(QString(), statusCard_);
    hotKeyCap_->setObjectName(QStringLiteral("hotKeyCap"));
    shortcutLine->addWidget(hotKeyCap_, 0, Qt::AlignVCenter);
    shortcutLine->addStretch(1);
    middle->addLayout(shortcutLine);
    row->addLayout(middle, 1);

    auto* trailing = new QVBoxLayout;
    trailing->setSpacing(4);
    auto* tracking = new ToggleSwitch(ToggleSwitch::Size::large, statusCard_);
    tracking->setObjectName(QStringLiteral("trackingSwitch"));
    tracking->setAccessibleName(QStringLiteral("Tracking"));
    // Flipping the switch writes settings_.enabled. The enabled_ mirror turns that into a
    // refreshStatus call, which updates the pill, the On/Off label and the stroke target.
    bindChecked(settings_.enabled, tracking);
    trailing->addWidget(tracking, 0, Qt::AlignHCenter);
    trackingState_ =
        plainLabel(QString(), themeFont(10, QFont::DemiBold), Theme::inkSecondary, statusCard_);
    trackingState_->setObjectName(QStringLiteral("trackingState"));
    trackingState_->setAlignment(Qt::AlignHCenter);
    trailing->addWidget(trackingState_, 0, Qt::AlignHCenter);
    row->addLayout(trailing);

    // The outline turns to the accent while tracking, springing over half a second.
    stroke_ = new Tween(
        Curve::spring(0.5), [this] { statusCard_->setStroke(cardStroke(stroke_->value())); },
        statusCard_);
    stroke_->setObjectName(QStringLiteral("statusStroke"));
    return statusCard_;
}

SettingsSection* SettingsView::buildSwitchingScreens() {
    // Passing the explanation and the UI state gives this header an info button.
    auto* section = new SettingsSection(new SectionHeader(
        QStringLiteral("display.2"), QStringLiteral("Switching screens"),
        QStringLiteral("With more than one display, Orvanti notices which screen your head is "
                       "turned toward and moves focus to it, choosing the window you're "
                       "looking at there."),
        &ui_));
    // The capsule shows dwellMs through formatMilliseconds, e.g. 450 → "450 ms".
    section->add(new SliderRow(
        QStringLiteral("Delay before switching"),
        QStringLiteral("Quick glances shorter than this are ignored."),
        QStringLiteral("How long you must keep facing another screen before focus moves there. "
                       "Lower is faster; higher ignores quick glances."),
        ui_, settings_.dwellMs, Settings::dwellMsRange, QStringLiteral("Fast"),
        QStringLiteral("Deliberate"), formatMilliseconds));
    section->add(new Divider);
    // switchPoint is shown as a percent, e.g. 0.5 → "50%".
    section->add(new SliderRow(
        QStringLiteral("Head turn needed"),
        QStringLiteral("How far you turn before the other screen takes over."),
        QStringLiteral("Where the boundary between two screens sits. 50% is halfway across the "
                       "gap between the nearest calibration dots of each screen (their facing "
                       "edges). Lower switches with less head movement; higher needs a bigger "
                       "turn and avoids switches when you look at the edge of a screen."),
        ui_, settings_.switchPoint, Settings::switchPointRange, QStringLiteral("Slight"),
        QStringLiteral("Full"), formatPercent));
    return section;
}

SettingsSection* SettingsView::buildWithinScreen() {
    auto* section = new SettingsSection(new SectionHeader(
        QStringLiteral("rectangle.split.3x1"), QStringLiteral("Within the same screen"),
        QStringLiteral("On the screen you're already facing, Orvanti can also move focus "
                       "between side-by-side windows, and between split panes in terminals and "
                       "code editors, by following where your eyes land."),
        &ui_));
    section->add(new ToggleRow(
        QStringLiteral("Focus the window or pane I look at"),
        QStringLiteral("Side-by-side windows; split panes in terminals and code editors."),
        QStringLiteral("Also move focus to the window you're looking at on the same screen, "
                       "and to split panes in terminals and code editors (Terminator, Tilix, "
                       "Konsole, QTerminal). Only windows side by side switch \u2014 tiled or "
                       "snapped. Windows stacked on top of each other stay as they are, so a "
                       "glance never buries the one you're using. Uses the dot-by-dot "
                       "calibration, head direction and eye position."),
        ui_, settings_.focusWithinScreen));
    section->add(new Divider);

    // Holds the rows that only matter while focusWithinScreen is on; dim enables and fades them as
    // one.
    withinGroup_ = new QWidget;
    withinGroup_->setObjectName(QStringLiteral("withinScreenGroup"));
    auto* group = new QVBoxLayout(withinGroup_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(11);
    group->addWidget(new SliderRow(
        QStringLiteral("Delay before switching"),
        QStringLiteral("How long to look at a pane before it gets focus."),
        QStringLiteral("How long you must keep looking at another window or pane on the same "
                       "screen before it gets focus."),
        ui_, settings_.withinDwellMs, Settings::withinDwellMsRange, QStringLiteral("Fast"),
        QStringLiteral("Deliberate"), formatMilliseconds));
    group->addWidget(new Divider);
    group->addWidget(new ToggleRow(
        QStringLiteral("Click to focus panes when needed"),
        QStringLiteral("Terminals and editors only, when they refuse other ways."),
        QStringLiteral("Some terminals and editors don't let other apps focus a split pane "
                       "directly. When that happens, Orvanti clicks the middle of the pane "
                       "you're looking at. It never clicks in other apps. In code editors "
                       "that click also moves the text cursor; turn this off if that bothers "
                       "you."),
        ui_, settings_.allowClick));
    // The effect belongs to the group, and dim drives it through withinDim_.
    withinDim_ = new QGraphicsOpacityEffect(withinGroup_);
    withinGroup_->setGraphicsEffect(withinDim_);
    section->add(withinGroup_);
    return section;
}

SettingsSection* SettingsView::buildWhileTyping() {
    auto* section = new SettingsSection(
        new SectionHeader(QStringLiteral("keyboard"), QStringLiteral("While typing")));
    section->add(new ToggleRow(
        QStringLiteral("Wait while I'm typing"),
        QStringLiteral("Panes and screens stay put while you type."),
        QStringLiteral("While you type, focus stays on the window or pane you're typing in, "
                       "so glancing at another pane to read doesn't steal your keystrokes. "
                       "Switching screens waits too; focus follows your eyes again once the "
                       "typing pause below has passed."),
        ui_, settings_.pauseWhileTyping));
    section->add(new Divider);
    // Kept in typingPause_ so the pauseWhileTyping subscription can dim this single row.
    typingPause_ = new SliderRow(
        QStringLiteral("Typing pause"),
        QStringLiteral("How long after your last keystroke to keep waiting."),
        QStringLiteral("How long switching stays paused after your last keystroke, both between "
                       "screens and within a screen. Longer covers pauses to think "
                       "mid-sentence; shorter lets focus follow your eyes sooner."),
        ui_, settings_.typingGraceSeconds, Settings::typingGraceSecondsRange,
        QStringLiteral("Short"), QStringLiteral("Long"), formatSeconds);
    // Only the typing-pause row fades when pauseWhileTyping is off; the toggle above stays as it
    // is.
    typingDim_ = new QGraphicsOpacityEffect(typingPause_);
    typingPause_->setGraphicsEffect(typingDim_);
    section->add(typingPause_);
    return section;
}

SettingsSection* SettingsView::buildBehavior() {
    auto* section = new SettingsSection(
        new SectionHeader(QStringLiteral("slider.horizontal.3"), QStringLiteral("Behavior")));
    section->add(new ToggleRow(
        QStringLiteral("Learn from my clicks"),
        QStringLiteral("Each click quietly improves accuracy."),
        QStringLiteral("Every click on the screen you're facing is used as an extra "
                       "calibration point (you look where you click). Accuracy keeps improving "
                       "and adapts when you sit closer, farther or off to one side. "
                       "Recalibrating clears what was learned."),
        ui_, settings_.learnFromClicks));
    section->add(new Divider);
    section->add(new ToggleRow(
        QStringLiteral("Show gaze dot"),
        QStringLiteral("Roughly where Orvanti thinks you're looking, not a precise pointer. "
                       "Handy for testing."),
        QStringLiteral("Show a dot where Orvanti thinks you're looking. It's a rough "
                       "guide, not a precise pointer: a webcam can tell which screen and roughly "
                       "which area you're looking at, so the dot can sit a few centimetres "
                       "off and wobble. Useful to check calibration; turn it off for daily use."),
        ui_, settings_.showGazeDot));
    section->add(new Divider);
    // The recorder becomes the control of the row below, which makes it that row's child; it edits
    // settings_.hotKey and shares the UI state.
    recorder_ = new HotKeyRecorder(settings_.hotKey, ui_);
    section->add(new SettingsRow(
        QStringLiteral("Pause / resume shortcut"), QStringLiteral("Works in any app."),
        QStringLiteral("System-wide shortcut to pause or resume tracking. Click and type a new "
                       "combination (must include Super, Alt or Ctrl). Esc cancels."),
        ui_, recorder_));
    section->add(new Divider);
    // No hint, so the info id is the title alone. The switch is bound to the UI state, not to a
    // setting; loginItemChanged carries each flip to the service.
    section->add(new ToggleRow(QStringLiteral("Launch at login"), std::nullopt,
                               QStringLiteral("Start Orvanti automatically when you log in."), ui_,
                               ui_.launchAtLogin));
    return section;
}

SettingsSection* SettingsView::buildCamera() {
    auto* section =
        new SettingsSection(new SectionHeader(QStringLiteral("camera"), QStringLiteral("Camera")));
    // AdjustToContents widens the picker to fit its longest camera name.
    cameraPicker_ = new QComboBox;
    cameraPicker_->setObjectName(QStringLiteral("cameraPicker"));
    cameraPicker_->setAccessibleName(QStringLiteral("Camera"));
    cameraPicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cameraPicker_->setFont(themeFont(TextStyle::body));
    // The picker turns with the wheel only when focused, so scrolling the form past it does not
    // change the camera.
    wheelOnlyWhenFocused(*cameraPicker_);
    // The binding keeps cameraID and the selected item's data in step; refreshCameras rebuilds the
    // items through it.
    cameraBinding_ = bindCurrentData(settings_.cameraID, cameraPicker_);
    section->add(new SettingsRow(
        QStringLiteral("Camera"), QStringLiteral("Use the one that faces you directly."),
        QStringLiteral("Which camera to use. Automatic prefers a connected external camera and "
                       "falls back to the built-in one, switching live as cameras are plugged "
                       "in or removed. Pick a specific camera if the automatic choice doesn't "
                       "face you directly. Each camera keeps its own calibration, so a new one "
                       "needs calibrating once."),
        ui_, cameraPicker_));
    section->add(new Divider);

    // One control for two states: refreshLiveReading shows either the text or the pill, never
    // both.
    auto* reading = new QWidget;
    auto* readingBox = new QHBoxLayout(reading);
    readingBox->setContentsMargins(0, 0, 0, 0);
    readingBox->setSpacing(0);
    liveText_ = plainLabel(QString(), themeFont(TextStyle::callout), Theme::inkSecondary, reading);
    liveText_->setObjectName(QStringLiteral("liveReading"));
    livePill_ =
        new StatusPill(QStringLiteral("No face / camera off"), StatusPill::Kind::neutral, reading);
    livePill_->setObjectName(QStringLiteral("liveReadingPill"));
    readingBox->addWidget(liveText_);
    readingBox->addWidget(livePill_);
    section->add(new SettingsRow(
        QStringLiteral("Live reading"), std::nullopt,
        QStringLiteral("What the camera sees right now: head turn left/right (yaw), up/down "
                       "(pitch), and the screen you're facing."),
        ui_, reading));
    return section;
}

SettingsSection* SettingsView::buildScreens() {
    auto* header = new QWidget;
    auto* headerBox = new QHBoxLayout(header);
    headerBox->setContentsMargins(0, 0, 0, 0);
    headerBox->setSpacing(4);
    // No info is passed here; the Screens info button is added beside the title instead, with the
    // id "Screens".
    auto* title = new SectionHeader(QStringLiteral("scope"), QStringLiteral("Screens"),
                                    std::nullopt, nullptr, header);
    // Fixed width keeps the info button right after the title rather than pushed aside.
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    headerBox->addWidget(title);
    headerBox->addWidget(new InfoButton(
        "Screens",
        QStringLiteral("Calibration stores where each screen is relative to your head and eyes. "
                       "Moving closer or farther is compensated automatically; recalibrate if "
                       "you move your laptop or monitors."),
        ui_, header));
    headerBox->addStretch(1);

    auto* footer = new QWidget;
    auto* footerBox = new QHBoxLayout(footer);
    footerBox->setContentsMargins(0, 4, 0, 0);
    footerBox->setSpacing(4);
    footerBox->addWidget(
        new SymbolView(QStringLiteral("lock.fill"), 10, Theme::inkSecondary, footer), 0,
        Qt::AlignVCenter);
    footerBox->addWidget(new TextLabel(
        QStringLiteral("Camera frames are processed in memory only and never saved or sent "
                       "anywhere."),
        themeFont(TextStyle::caption), Theme::inkSecondary, footer));

    auto* section = new SettingsSection(header, footer);
    // refreshScreens clears and refills this list on every change.
    displayList_ = new QWidget;
    displayList_->setObjectName(QStringLiteral("displayRows"));
    displayRows_ = new QVBoxLayout(displayList_);
    displayRows_->setContentsMargins(0, 0, 0, 0);
    displayRows_->setSpacing(11);
    section->add(displayList_);

    auto* actions = new QWidget;
    buttonsBox_ = new QHBoxLayout(actions);
    buttonsBox_->setContentsMargins(0, 0, 0, 0);
    buttonsBox_->setSpacing(8);
    // The note comes first and takes stretch 1, so the buttons that refreshScreens appends sit at
    // the right.
    auto* note = new TextLabel(QStringLiteral("Recalibrate after moving your laptop or monitors."),
                               themeFont(TextStyle::callout), Theme::inkSecondary, actions);
    buttonsBox_->addWidget(note, 1);
    section->add(actions);
    return section;
}

void SettingsView::refreshStatus() {
    const bool enabled = (*enabled_)();
    const bool needs = needsCalibration((*displays_)(), (*calibration_)());
    // The pill choice follows statusCardPill's order: paused first, then missing calibration,
    // drift and layout.
    const auto pill = statusCardPill(enabled, needs, (*drifted_)(), (*layoutChanged_)());
    statusPill_->setText(qs(pill.text));
    statusPill_->setKind(pillKind(pill.kind));
    trackingState_->setText(enabled ? QStringLiteral("On") : QStringLiteral("Off"));
    // The tween springs the card's outline toward the accent (1) or the plain border (0).
    stroke_->setTarget(enabled ? 1 : 0);
}

void SettingsView::refreshScreens() {
    // The display rows are only text and pills: rebuilt whole.
    while (auto* item = displayRows_->takeAt(0)) {
        // Deleting the widget removes it from the list; the item is deleted separately, since
        // takeAt hands it over.
        delete item->widget();
        delete item;
    }
    const auto& displays = (*displays_)();
    for (const auto& display : displays) {
        auto* row = new QWidget(displayList_);
        // Each row is named by its display's uuid.
        row->setObjectName(qs(display.uuid));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(plainLabel(qs(display.name), themeFont(TextStyle::body), Theme::ink, row));
        line->addStretch(1);
        const auto pill =
            displayPill(display, (*calibration_)(), (*drifted_)(), (*layoutChanged_)());
        line->addWidget(new StatusPill(qs(pill.text), pillKind(pill.kind), row));
        displayRows_->addWidget(row);
        // Every display row is followed by a divider, the last one included.
        displayRows_->addWidget(new Divider(0, displayList_));
    }
    // With no displays the list is hidden, leaving only the note and the buttons.
    displayList_->setVisible(!displays.empty());

    // The buttons stay (one may be the sender of the click that led here); only their titles,
    // styles and actions change.
    const bool needs = needsCalibration(displays, (*calibration_)());
    const bool has = hasCalibration(displays, (*calibration_)());
    // Kept as a member, because the click handlers look up their action here at click time, not
    // when they were made.
    shownButtons_ = screensButtons(needs, has, (*drifted_)(), (*layoutChanged_)());
    // Buttons are only ever added, never deleted. With two shown before and one now, the second
    // one is hidden below.
    while (buttons_.size() < shownButtons_.size()) {
        const std::size_t index = buttons_.size();
        auto* button =
            new StyledButton(QString(), ButtonStyle::secondary, false, buttonsBox_->parentWidget());
        // Each handler captures its position, so the same button can switch between recalibrate
        // and calibrate-missing as the list changes.
        connect(button, &QAbstractButton::clicked, this, [this, index] {
            // A hidden button beyond the current list does nothing.
            if (index >= shownButtons_.size()) return;
            const auto& action = shownButtons_[index].action == ScreensButton::Action::recalibrate
                                     ? recalibrate_
                                     : calibrateMissing_;
            // Either callback may be empty, and then the click does nothing.
            if (action) action();
        });
        buttonsBox_->addWidget(button);
        buttons_.push_back(button);
    }
    // Visible buttons take the title and style of their entry. With both needs and has true,
    // button 0 reads "Recalibrate All…" as secondary and button 1 reads "Calibrate New…" as
    // primary.
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        auto* button = buttons_[i];
        if (i >= shownButtons_.size()) {
            button->hide();
            continue;
        }
        button->setText(qs(shownButtons_[i].title));
        button->setButtonStyle(shownButtons_[i].primary ? ButtonStyle::primary
                                                        : ButtonStyle::secondary);
        button->show();
    }
}

void SettingsView::refreshLiveReading() {
    const auto text = liveReading((*pose_)(), (*gazeDisplay_)());
    // Without a pose liveReading gives none, and the "No face / camera off" pill shows instead of
    // the text.
    liveText_->setText(text ? qs(*text) : QString());
    liveText_->setVisible(text.has_value());
    livePill_->setVisible(!text.has_value());
}

void SettingsView::refreshCameras(const std::vector<platform::CameraDevice>& cameras) {
    // Repopulated with its signals blocked: the stored choice is shown again, never rewritten.
    cameraBinding_->rebuild([&] {
        cameraPicker_->clear();
        // "Automatic" always comes first, then the cameras in the order given, each carrying its
        // uniqueID as item data for the binding.
        cameraPicker_->addItem(QStringLiteral("Automatic"), QString());
        for (const auto& camera : cameras) {
            cameraPicker_->addItem(qs(camera.name), qs(camera.uniqueID));
        }
    });
}

void SettingsView::dim(QWidget& group, QGraphicsOpacityEffect& effect, bool enabled) {
    // Disabling the group also disables its controls. The half-opacity fade applies only while the
    // group is disabled; otherwise the effect is off.
    group.setEnabled(enabled);
    effect.setOpacity(enabled ? 1.0 : 0.5);
    effect.setEnabled(!enabled);
}

void SettingsView::readLoginItem() {
    // The flag marks the set below as a read, so loginItemChanged, called from the subscription,
    // skips it.
    readingLoginItem_ = true;
    ui_.launchAtLogin.set(ui_.loginItemEnabled());
    readingLoginItem_ = false;
}

void SettingsView::loginItemChanged(bool on) {
    // Announced before it is stored: the current value is still the old one.
    if (readingLoginItem_ || on == ui_.launchAtLogin()) return;
    // A true result ends here with the change accepted.
    if (requestLoginItem(ui_.loginItems(), on)) return;
    // Refused: once this change is stored, show the service's real state instead (posted, since
    // a value written while it is being announced would be overwritten by it).
    std::weak_ptr<bool> alive = alive_;
    ui_.main().post([this, alive] {
        if (alive.lock()) readLoginItem();
    });
}

}  // namespace orvanti
