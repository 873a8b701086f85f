// The settings, try-it and done pages.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "calibration/binding.h"
#include "calibration/captioned_slider.h"
#include "calibration/card.h"
#include "calibration/divider.h"
#include "calibration/icon_badge.h"
#include "calibration/symbol.h"
#include "calibration/text_label.h"
#include "calibration/theme.h"
#include "calibration/toggle_switch.h"
#include "ui/onboarding_display_map.h"
#include "ui/onboarding_layout.h"
#include "ui/onboarding_pages.h"
#include "ui/onboarding_rows.h"

namespace orvanti {

namespace {

using onboarding::columnLayout;
using onboarding::rowLayout;
using onboarding::text;

// A tile's slider: its knob shows the hand as it is dragged.
CaptionedSlider* slider(Published<double>& value, CaptionedSlider::Range range, const QString& low,
                        const QString& high) {
    // The pointing-hand cursor goes on the widget returned by slider(), so it covers that widget's
    // area rather than the whole captioned control.
    auto* control = new CaptionedSlider(value, range, low, high);
    control->slider()->setCursor(Qt::PointingHandCursor);
    return control;
}

// The done page's badge: a white checkmark in an accent circle.
class DoneBadge : public QWidget {
public:
    // The fixed 56 by 56 size keeps the ellipse drawn over rect() a circle, because layouts cannot
    // stretch the badge.
    explicit DoneBadge(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(56, 56); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The accent brush with no pen fills the whole widget rectangle edge to edge.
        painter.setBrush(Theme::accent);
        painter.drawEllipse(QRectF(rect()));
        const double s = 26;
        // QRect::center() rounds to a whole pixel, giving (27, 27) for this badge. The half-pixel
        // nudge, minus half of s, puts the 26-unit symbol square's top-left corner at (14.5,
        // 14.5).
        paintSymbol(
            painter,
            QRectF(QPointF(rect().center()) + QPointF(0.5, 0.5) - QPointF(s, s) / 2, QSizeF(s, s)),
            QStringLiteral("checkmark"), Qt::white, SymbolWeight::bold);
    }
};

}  // namespace

// --- SettingsPage ---

SettingsPage::SettingsPage(const OnboardingContext& context, QWidget* parent)
    : OnboardingPage(Step::settings, context, 20, parent) {
    // The base page is given a spacing of 20 between the header and the tile grid.
    add(header(QStringLiteral("Adjust how it feels"),
               QStringLiteral("The defaults suit most people — change them anytime in Settings.")));
    // Each control below holds a reference to one of these published settings, so this page
    // overrides neither watch() nor refresh().
    auto& settings = context_.settings;
    auto* grid = new QWidget;
    // A two-column grid with equal stretch on both columns, so the tiles in a row share the width
    // evenly, with 12 pixels between cells.
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setHorizontalSpacing(12);
    cells->setVerticalSpacing(12);
    cells->setColumnStretch(0, 1);
    cells->setColumnStretch(1, 1);
    // Cell (0, 0). The slider's range comes from the setting's own range constant, and its
    // captions name the low and high ends.
    cells->addWidget(
        new SettingTile(QStringLiteral("arrow.left.and.right"), QStringLiteral("Head turn needed"),
                        QStringLiteral("How far you turn before switching screens."),
                        slider(settings.switchPoint, Settings::switchPointRange,
                               QStringLiteral("Slight"), QStringLiteral("Full"))),
        0, 0);
    cells->addWidget(
        new SettingTile(QStringLiteral("timer"), QStringLiteral("Delay before switching"),
                        QStringLiteral("Quick glances shorter than this are ignored."),
                        slider(settings.dwellMs, Settings::dwellMsRange, QStringLiteral("Fast"),
                               QStringLiteral("Deliberate"))),
        0, 1);
    // Second row of the grid: the two toggle tiles.
    cells->addWidget(
        new SettingTile(QStringLiteral("rectangle.split.3x1"), QStringLiteral("Windows & panes"),
                        QStringLiteral("Also focus the window or pane you look at."),
                        new ToggleControl(settings.focusWithinScreen)),
        1, 0);
    cells->addWidget(
        new SettingTile(QStringLiteral("keyboard"), QStringLiteral("Wait while typing"),
                        QStringLiteral("Focus stays put while you type."),
                        new ToggleControl(settings.pauseWhileTyping)),
        1, 1);
    // This tile spans one row and both columns, so the fifth tile fills the whole third row.
    cells->addWidget(
        new SettingTile(QStringLiteral("cursorarrow.click.2"), QStringLiteral("Learn from clicks"),
                        QStringLiteral("Each click quietly improves accuracy."),
                        new ToggleControl(settings.learnFromClicks)),
        2, 0, 1, 2);
    // The whole grid joins the page column as a single widget.
    add(grid);
}

// --- TryItPage ---

TryItPage::TryItPage(const OnboardingContext& context, QWidget* parent)
    : OnboardingPage(Step::tryIt, context, 20, parent) {
    add(header(QStringLiteral("Try it out"),
               QStringLiteral("Look around your screens. The map highlights the screen you're "
                              "facing; the dot shows where Orvanti thinks you're looking.")));

    // A horizontal row with 14 pixels between its children holds the map card and the checklist
    // card side by side.
    auto* cards = new QWidget;
    auto* row = rowLayout(cards, 14);

    auto* mapCard = pageCard();
    auto* mapStack = columnLayout(mapCard, 12, {16, 16, 16, 16});
    map_ = new DisplayMap;
    // The map gets a fixed height, so the card's height does not depend on how many displays it
    // draws.
    map_->setFixedHeight(200);
    mapStack->addWidget(map_);
    // This row is made without a parent and becomes part of the card when it is added with
    // addLayout below.
    auto* facing = rowLayout(nullptr, 8);
    facingSymbol_ = new SymbolView(QStringLiteral("eye"), 15, Theme::accent);
    facingText_ = text(QString(), themeFont(TextStyle::headline), Theme::ink);
    // With a fixed horizontal policy the label keeps its text width, so the stretches on both
    // sides centre the eye and the text together as a pair.
    facingText_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    facing->addStretch(1);
    facing->addWidget(facingSymbol_, 0, Qt::AlignVCenter);
    facing->addWidget(facingText_, 0, Qt::AlignVCenter);
    facing->addStretch(1);
    mapStack->addLayout(facing);
    // With stretch 1 the map card takes whatever width is left beside the checklist, which has a
    // fixed width of 250 and stretch 0.
    row->addWidget(mapCard, 1, Qt::AlignTop);

    auto* checklist = pageCard();
    checklist->setFixedWidth(250);
    auto* tasks = columnLayout(checklist, 14, {16, 16, 16, 16});
    tasks->addWidget(
        text(QStringLiteral("Your checklist"), themeFont(TextStyle::headline), Theme::ink));
    // Every task starts as not done. The pause row's text stays empty until refresh() writes the
    // shortcut into it.
    other_ = new TaskRow(false, QStringLiteral("Look at your other screen"));
    back_ = new TaskRow(false, QStringLiteral("Look back again"));
    pause_ = new TaskRow(false, QString());
    tasks->addWidget(other_);
    tasks->addWidget(back_);
    tasks->addWidget(pause_);
    row->addWidget(checklist, 0, Qt::AlignTop);
    add(cards);

    // The warning's visibility is set in each refresh() from flow().isCalibrated().
    warning_ = symbolLabel(QStringLiteral("exclamationmark.triangle.fill"),
                           QStringLiteral("Calibrate your screens first (step 3) to try it out."),
                           themeFont(TextStyle::callout), Theme::warning);
    // Left alignment keeps the warning at its own width instead of stretching it across the page.
    add(warning_, 0, Qt::AlignLeft);

    auto& state = context_.state;
    // These values feed refresh(). A change to any of them asks the base page for one deferred
    // refresh.
    watch(state.displays);
    watch(state.facingUUID);
    watch(state.gazePoint);
    watch(state.gazeDisplay);
    watch(state.pose);
    watch(context_.model.screenChanges);
    watch(context_.model.pauseToggles);
    watch(context_.settings.hotKey);
    watch(context_.settings.calibration);
}

void TryItPage::refresh() {
    const auto& state = context_.state;
    const auto& model = context_.model;
    // The map is given the full display list, the facing display's UUID and the gaze point on
    // every pass.
    map_->setDisplays(state.displays());
    map_->setFacing(state.facingUUID());
    map_->setPoint(state.gazePoint());

    // A face counts as found when a pose is present. The symbol and its colour switch between the
    // seen and not-seen looks.
    const bool face = state.pose().has_value();
    facingSymbol_->setSymbol(face ? QStringLiteral("eye") : QStringLiteral("eye.slash"));
    facingSymbol_->setColor(face ? Theme::accent : Theme::warning);
    // Order of precedence: a gaze display name wins even without a pose. Otherwise a missing face
    // shows the search text, and a found face with no display shows a dash.
    if (const auto& name = state.gazeDisplay()) {
        facingText_->setText(QStringLiteral("Facing ") + QString::fromStdString(*name));
    } else if (!face) {
        facingText_->setText(QStringLiteral("Looking for your face…"));
    } else {
        facingText_->setText(QStringLiteral("—"));
    }

    // With fewer than two displays the screen-switching tasks are hidden and only the pause task
    // remains.
    const bool several = state.displays().size() >= 2;
    other_->setVisible(several);
    back_->setVisible(several);
    // The counter drives both rows. With one screen change only "other" is ticked, and with two or
    // more "back" is ticked as well.
    other_->setDone(model.screenChanges() > 0);
    back_->setDone(model.screenChanges() >= 2);
    pause_->setText(QStringLiteral("Pause and resume with ") + hotKeyText());
    // Two toggles are needed, one pause and then one resume, before this task counts as done.
    pause_->setDone(model.pauseToggles() >= 2);

    warning_->setVisible(!context_.flow().isCalibrated());
}

// The check uses isHidden rather than isVisible, so the result depends only on refresh()'s
// setVisible calls and not on whether the page itself is on screen.
std::vector<TaskRow*> TryItPage::tasks() const {
    std::vector<TaskRow*> shown;
    for (auto* task : {other_, back_, pause_}) {
        if (!task->isHidden()) shown.push_back(task);
    }
    return shown;
}

// Like tasks(), this tests the explicit hidden flag, so it holds even while the page is not shown.
bool TryItPage::showsWarning() const {
    return !warning_->isHidden();
}

void TryItPage::finishAnimations() {
    map_->finishAnimations();
    // The rows are finished one by one after the map.
    for (auto* task : {other_, back_, pause_}) task->finishAnimations();
}

// --- DonePage ---

DonePage::DonePage(const OnboardingContext& context, QWidget* parent)
    : OnboardingPage(Step::done, context, 22, parent) {
    auto* top = new QWidget;
    // The badge and the header sit in one row. The header gets stretch 1 and takes the width the
    // badge leaves.
    auto* topRow = rowLayout(top, 16);
    topRow->addWidget(new DoneBadge, 0, Qt::AlignVCenter);
    topRow->addWidget(header(QStringLiteral("You're all set"),
                             QStringLiteral("Orvanti now runs quietly in your system tray. Here's "
                                            "how to reach it.")),
                      1, Qt::AlignVCenter);
    add(top);

    auto* card = pageCard();
    // Zero spacing, so the dividers alone separate the rows inside the card.
    auto* stack = columnLayout(card, 0);
    stack->addWidget(new InfoRow(QStringLiteral("eye"), QStringLiteral("Tray icon"),
                                 QStringLiteral("Click the eye in the system tray to pause, "
                                                "recalibrate or open Settings.")));
    stack->addWidget(new Divider(66));
    // The body starts empty and is filled by refresh() with the current shortcut.
    shortcut_ =
        new InfoRow(QStringLiteral("keyboard"), QStringLiteral("Keyboard shortcut"), QString());
    stack->addWidget(shortcut_);
    stack->addWidget(new Divider(66));

    auto* launch = new QWidget;
    // Built by hand with the same margins, spacing and 36-pixel badge as InfoRow, because this row
    // ends in a switch instead of a body text.
    auto* launchRow = rowLayout(launch, 14, {14, 14, 14, 14});
    launchRow->addWidget(
        new IconBadge(QStringLiteral("power"), 36, Theme::accent, Theme::accentSoft), 0,
        Qt::AlignVCenter);
    auto* texts = columnLayout(nullptr, 2);
    texts->addWidget(
        text(QStringLiteral("Launch at login"), themeFont(TextStyle::headline), Theme::ink));
    texts->addWidget(text(QStringLiteral("Start Orvanti automatically when you log in."),
                          themeFont(TextStyle::callout), Theme::inkSecondary));
    launchRow->addLayout(texts, 1);
    launch_ = new ToggleSwitch(ToggleSwitch::Size::regular);
    launchRow->addWidget(launch_, 0, Qt::AlignVCenter);
    stack->addWidget(launch);
    add(card);

    // The switch follows the model; a flip by the user is written once, then registered or
    // unregistered, and the switch ends on what the login-item service reports.
    auto& model = context_.model;
    bindChecked(model.launchAtLogin, launch_);
    // The page is the connection's context, so the connection ends when the page is destroyed.
    QObject::connect(launch_, &QAbstractButton::toggled, this,
                     [&model](bool on) { model.applyLaunchAtLogin(on); });

    // The hot key is the only value this page shows that changes after construction.
    watch(context_.settings.hotKey);
}

void DonePage::refresh() {
    // Example: with the shortcut text "Shift+Super+G" the row reads "Press Shift+Super+G anywhere
    // to pause or resume."
    shortcut_->setText(QStringLiteral("Press ") + hotKeyText() +
                       QStringLiteral(" anywhere to pause or resume."));
}

}  // namespace orvanti
