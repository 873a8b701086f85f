/*
 * Builds the onboarding pages: the shared page frame, the welcome page, the permissions page and
 * the calibration page. Each page constructor lays out fixed widgets, keeps pointers to the parts
 * that change, and calls watch on the published values it reads. refresh then rewrites only those
 * parts from the model, the settings and the live state; it runs once through make before the page
 * is shown, and again after any watched value is assigned. The permissions and calibration pages
 * ask OnboardingFlow for the conditions they share with the footer, and small read-back methods
 * report what a page currently shows.
 */
#include "ui/onboarding_pages.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <utility>

#include "calibration/binding.h"
#include "calibration/card.h"
#include "calibration/divider.h"
#include "calibration/icon_badge.h"
#include "calibration/status_pill.h"
#include "calibration/styled_button.h"
#include "calibration/symbol.h"
#include "calibration/text_label.h"
#include "calibration/theme.h"
#include "calibration/wheel_focus.h"
#include "ui/onboarding_layout.h"
#include "ui/onboarding_rows.h"

namespace orvanti {

namespace {

using platform::CameraAuthorization;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

using onboarding::columnLayout;
using onboarding::rowLayout;
using onboarding::text;

// The permissions page's hint: a light warning fill with no border or shadow.
class HintBox : public QWidget {
public:
    // A row with the bulb at the top left and the text taking the rest of the width; the box
    // spreads across the page but keeps the height of its text.
    explicit HintBox(const QString& body, QWidget* parent = nullptr) : QWidget(parent) {
        auto* layout = rowLayout(this, 10, {14, 14, 14, 14});
        layout->addWidget(new SymbolView(QStringLiteral("lightbulb.fill"), 14, Theme::warning), 0,
                          Qt::AlignTop);
        layout->addWidget(text(body, themeFont(TextStyle::callout), Theme::ink), 1, Qt::AlignTop);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

protected:
    // Only the background is painted here, beneath the children: a radius-12 fill with a
    // transparent, zero-width outline, which leaves the box without a border.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintRoundedBox(painter, QRectF(rect()), 12, Theme::warningSoft, Qt::transparent, 0);
    }
};

// A symbol centred in a frame of its own width (the welcome page's arrows).
QWidget* arrow() {
    // Fixed at 26 wide, so the three how-it-works steps, each with stretch 1, share the rest of
    // the row evenly.
    auto* frame = new QWidget;
    frame->setFixedWidth(26);
    auto* layout = rowLayout(frame, 0);
    layout->addWidget(
        new SymbolView(QStringLiteral("chevron.right"), 13, Theme::inkTertiary, SymbolWeight::bold),
        0, Qt::AlignCenter);
    return frame;
}

}  // namespace

// --- OnboardingPage ---

OnboardingPage::OnboardingPage(Step step, const OnboardingContext& context, int spacing,
                               QWidget* parent)
    : QWidget(parent), context_(context), step_(step) {
    stack_ = columnLayout(this, spacing, {padding, padding, padding, 0});
    // A click on the page takes the focus from a slider or picker (see wheelOnlyWhenFocused).
    setFocusPolicy(Qt::ClickFocus);
}

OnboardingPage* OnboardingPage::make(Step step, const OnboardingContext& context, QWidget* parent) {
    OnboardingPage* page = nullptr;
    switch (step) {
        case Step::welcome:
            page = new WelcomePage(context, parent);
            break;
        case Step::permissions:
            page = new PermissionsPage(context, parent);
            break;
        case Step::calibration:
            page = new CalibrationPage(context, parent);
            break;
        case Step::settings:
            page = new SettingsPage(context, parent);
            break;
        case Step::tryIt:
            page = new TryItPage(context, parent);
            break;
        case Step::done:
            page = new DonePage(context, parent);
            break;
    }
    // Content at the top; the rest of the page stays empty.
    page->stack_->addStretch(1);
    // Called once construction is complete, so refresh dispatches to the derived page. The
    // animations that first pass started are then ended.
    page->refreshNow();
    page->finishAnimations();
    return page;
}

void OnboardingPage::refreshNow() {
    refresher_.runNow();
}

void OnboardingPage::add(QWidget* widget, int stretch, Qt::Alignment alignment) {
    stack_->addWidget(widget, stretch, alignment);
}

QWidget* OnboardingPage::header(const QString& title, const QString& subtitle) {
    auto* block = new QWidget;
    auto* layout = columnLayout(block, 8);
    QFont captionFont = themeFont(11, QFont::Bold);
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    // Settings, raw value 3, shows "STEP 4 OF 6".
    const int number = OnboardingModel::raw(step_) + 1;
    layout->addWidget(
        text(QStringLiteral("STEP %1 OF %2").arg(number).arg(OnboardingModel::stepCount),
             captionFont, Theme::accent));
    layout->addWidget(text(title, themeFont(28, QFont::Bold), Theme::ink));
    auto* sub = text(subtitle, themeFont(15), Theme::inkSecondary);
    sub->setLineSpacing(2);
    sub->setMaximumWidth(560);
    // In a row, so that its height is asked at the width it gets rather than the page's.
    auto* subRow = rowLayout(nullptr, 0);
    subRow->addWidget(sub, 1);
    subRow->addStretch(0);
    layout->addLayout(subRow);
    return block;
}

QString OnboardingPage::hotKeyText() const {
    return qs(context_.settings.hotKey().text());
}

QWidget* OnboardingPage::symbolLabel(const QString& symbol, const QString& body, const QFont& font,
                                     const QColor& color) {
    auto* line = new QWidget;
    auto* layout = rowLayout(line, 6);
    // The symbol is one size unit above the font's pixel size, with a weight derived from the
    // font.
    layout->addWidget(new SymbolView(symbol, font.pixelSize() + 1, color, symbolWeight(font)), 0,
                      Qt::AlignVCenter);
    layout->addWidget(text(body, font, color), 1, Qt::AlignVCenter);
    return line;
}

Card* OnboardingPage::pageCard() {
    return new Card(16, Theme::surface, Theme::border);
}

// --- WelcomePage ---

WelcomePage::WelcomePage(const OnboardingContext& context, QWidget* parent)
    : OnboardingPage(Step::welcome, context, 28, parent) {
    add(header(QStringLiteral("Focus follows where you look"),
               QStringLiteral("Stop clicking a window before you type. Orvanti uses your "
                              "computer's camera to notice which screen, window or split pane "
                              "you're looking at — and gives it keyboard focus.")));

    auto* how = new QWidget;
    auto* howLayout = columnLayout(how, 12);
    howLayout->addWidget(
        text(QStringLiteral("How it works"), themeFont(TextStyle::headline), Theme::ink));
    auto* steps = rowLayout(nullptr, 0);
    steps->addWidget(new HowStep(1, QStringLiteral("eye"), QStringLiteral("Look at a screen"),
                                 QStringLiteral("Just turn toward the monitor, window or pane you "
                                                "want.")),
                     1);
    steps->addWidget(arrow());
    steps->addWidget(
        new HowStep(2, QStringLiteral("camera.viewfinder"), QStringLiteral("Orvanti notices"),
                    QStringLiteral("The camera estimates your head and eye "
                                   "direction.")),
        1);
    steps->addWidget(arrow());
    steps->addWidget(new HowStep(3, QStringLiteral("keyboard"), QStringLiteral("Start typing"),
                                 QStringLiteral("Focus is already there — no click needed.")),
                     1);
    howLayout->addLayout(steps);
    add(how);

    auto* control = pageCard();
    auto* row = rowLayout(control, 14, {16, 16, 16, 16});
    row->addWidget(
        new IconBadge(QStringLiteral("hand.raised.fill"), 36, Theme::accent, Theme::accentSoft), 0,
        Qt::AlignVCenter);
    auto* texts = columnLayout(nullptr, 2);
    texts->addWidget(text(QStringLiteral("You're always in control"),
                          themeFont(TextStyle::headline), Theme::ink));
    // Left empty here. refresh fills it with the current pause shortcut, and the hotKey watch
    // below rewrites it whenever the shortcut changes.
    controlText_ = text(QString(), themeFont(TextStyle::callout), Theme::inkSecondary);
    texts->addWidget(controlText_);
    row->addLayout(texts, 1);
    add(control);

    watch(context_.settings.hotKey);
}

void WelcomePage::refresh() {
    controlText_->setText(QStringLiteral("Pause anytime with ") + hotKeyText() +
                          QStringLiteral(" or from the eye icon in the system tray. While you "
                                         "use the mouse, Orvanti stays out of the way."));
}

// --- PermissionsPage ---

PermissionsPage::PermissionsPage(const OnboardingContext& context, QWidget* parent)
    : OnboardingPage(Step::permissions, context, 24, parent) {
    add(header(QStringLiteral("Allow two permissions"),
               QStringLiteral("Linux needs these once. Orvanti can't see or control anything "
                              "until you do.")));

    auto* rows = new QWidget;
    auto* rowsLayout = columnLayout(rows, 12);
    const auto& actions = context_.actions;
    // Both row buttons test their callback first, so an action the core left unset makes the
    // button do nothing. The camera row starts with no button title; refresh sets it.
    camera_ = new PermissionRow(
        QStringLiteral("camera.fill"), QStringLiteral("Camera"),
        QStringLiteral("To tell which way you're facing. Frames are analysed in memory and never "
                       "saved."),
        false, QString(), [&actions] {
            if (actions.requestCamera) actions.requestCamera();
        });
    accessibility_ = new PermissionRow(
        QStringLiteral("hand.point.up.left.and.window"), QStringLiteral("Accessibility"),
        QStringLiteral("To bring the window you look at to the front and move the pointer."), false,
        QStringLiteral("How to Allow"), [&actions] {
            if (actions.requestAccessibility) actions.requestAccessibility();
        });
    rowsLayout->addWidget(camera_);
    rowsLayout->addWidget(accessibility_);
    add(rows);

    allSet_ = symbolLabel(QStringLiteral("checkmark.circle.fill"),
                          QStringLiteral("All set — press Continue."), themeFont(12, QFont::Medium),
                          Theme::accent);
    add(allSet_, 0, Qt::AlignLeft);
    hint_ =
        new HintBox(QStringLiteral("Allow both as the buttons explain. Then come back here — "
                                   "this page updates by itself."));
    add(hint_);

    // cameras is watched as well as camera because the detail line depends on whether any device
    // is listed, which can change while the permission stays the same.
    watch(context_.model.camera);
    watch(context_.model.cameras);
    watch(context_.model.accessibilityGranted);
}

void PermissionsPage::refresh() {
    const auto camera = context_.model.camera();
    const bool cameraGranted = camera == CameraAuthorization::authorized;
    const bool trusted = context_.model.accessibilityGranted();
    camera_->setGranted(cameraGranted);
    // The title follows what requestCamera does: "Allow Camera" while access was never asked, when
    // a press asks for it, and "How to Allow" for every other status, when a press explains
    // instead.
    camera_->setButtonTitle(camera == CameraAuthorization::notDetermined
                                ? QStringLiteral("Allow Camera")
                                : QStringLiteral("How to Allow"));
    // Allowed on Linux only means the user may open video devices: it says nothing of a camera.
    camera_->setDetail(cameraGranted && context_.model.cameras().empty()
                           ? QStringLiteral("“Allowed” means you may open video devices; none "
                                            "is connected now.")
                           : QString());
    accessibility_->setGranted(trusted);
    // The confirmation and the hint are exact opposites: with both permissions granted only "All
    // set" shows, and with either one missing only the hint shows.
    allSet_->setVisible(cameraGranted && trusted);
    hint_->setVisible(!(cameraGranted && trusted));
}

// isHidden reads the widget's own flag, so the answer holds even while the page itself is off
// screen, where isVisible would report false.
bool PermissionsPage::showsAllSet() const {
    return !allSet_->isHidden();
}
bool PermissionsPage::showsHint() const {
    return !hint_->isHidden();
}

// Ends the state-change animations of both permission rows; make calls this after the first
// refresh.
void PermissionsPage::finishAnimations() {
    camera_->finishAnimations();
    accessibility_->finishAnimations();
}

// --- CalibrationPage ---

CalibrationPage::CalibrationPage(const OnboardingContext& context, QWidget* parent)
    : OnboardingPage(Step::calibration, context, 22, parent) {
    add(header(QStringLiteral("Teach Orvanti your screens"),
               QStringLiteral("A short exercise so Orvanti knows where each screen is from where "
                              "you sit.")));

    // The camera check.
    auto* check = pageCard();
    auto* checkRow = rowLayout(check, 14, {14, 10, 14, 10});
    checkRow->addWidget(
        new IconBadge(QStringLiteral("camera"), 36, Theme::inkSecondary, Theme::surfaceMuted), 0,
        Qt::AlignVCenter);
    picker_ = new QComboBox;
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    picker_->setFont(themeFont(TextStyle::body));
    picker_->setCursor(Qt::PointingHandCursor);
    // The picker takes wheel scrolling only while it has focus, and the page's click focus policy
    // lets a click elsewhere take that focus away.
    wheelOnlyWhenFocused(*picker_);
    checkRow->addWidget(picker_, 0, Qt::AlignVCenter);
    checkRow->addStretch(1);
    pill_ = new StatusPill(QString(), StatusPill::Kind::neutral);
    checkRow->addWidget(pill_, 0, Qt::AlignVCenter);
    add(check);
    // The picker's current item data is bound to the stored camera ID: empty for Automatic,
    // otherwise the chosen camera's uniqueID.
    pickerBinding_ = bindCurrentData(context_.settings.cameraID, picker_);

    // What to expect.
    auto* expect = new QWidget;
    auto* expectRow = rowLayout(expect, 12);
    expectRow->addWidget(new ExpectStep(1, QStringLiteral("The screen turns light and a dot "
                                                          "appears.")),
                         1, Qt::AlignVCenter);
    expectRow->addWidget(new ExpectStep(2, QStringLiteral("Press Space, follow the dot, then a "
                                                          "few dots with your eyes only.")),
                         1, Qt::AlignVCenter);
    expectRow->addWidget(new ExpectStep(3, QStringLiteral("Repeat on each screen — about 30 s "
                                                          "each.")),
                         1, Qt::AlignVCenter);
    add(expect);

    // The displays.
    displayCard_ = pageCard();
    displayList_ = columnLayout(displayCard_, 0);
    add(displayCard_);

    noDisplay_ = symbolLabel(QStringLiteral("exclamationmark.triangle.fill"),
                             QStringLiteral("No display detected. You can calibrate later from "
                                            "the system tray."),
                             themeFont(TextStyle::body), Theme::warning);
    add(noDisplay_, 0, Qt::AlignLeft);

    // Holds Calibrate Again and the tip. refresh shows it only when a display exists and enables
    // it only when the camera is ready.
    actions_ = new QWidget;
    auto* actionRow = rowLayout(actions_, 16);
    again_ = new StyledButton(QStringLiteral("Calibrate Again"), ButtonStyle::secondary, true);
    const auto& actions = context_.actions;
    QObject::connect(again_, &QPushButton::clicked, this, [&actions] {
        if (actions.calibrate) actions.calibrate();
    });
    actionRow->addWidget(again_, 0, Qt::AlignVCenter);
    tip_ = text(QString(), themeFont(TextStyle::callout), Theme::inkSecondary);
    actionRow->addWidget(tip_, 1, Qt::AlignVCenter);
    add(actions_);

    // Six values feed refresh: the permission, the camera list, the debounced face flag, the
    // displays, the camera error and the stored calibrations.
    watch(context_.model.camera);
    watch(context_.model.cameras);
    watch(context_.model.faceDetected);
    watch(context_.state.displays);
    watch(context_.state.cameraError);
    watch(context_.settings.calibration);
}

void CalibrationPage::rebuildCameras() {
    const auto& cameras = context_.model.cameras();
    // Rebuilds only when the camera list changed. The count test forces the first build even when
    // the list equals the empty shownCameras_ it starts from, so with no camera the picker still
    // gets its Automatic entry.
    if (cameras == shownCameras_ && picker_->count() > 0) return;
    shownCameras_ = cameras;
    // Repopulated with its signals blocked: the stored choice is shown again, never rewritten.
    pickerBinding_->rebuild([this] {
        picker_->clear();
        // Automatic carries an empty ID as item data; each camera shows its name and carries its
        // uniqueID.
        picker_->addItem(QStringLiteral("Automatic"), QString());
        for (const auto& camera : shownCameras_) {
            picker_->addItem(qs(camera.name), qs(camera.uniqueID));
        }
    });
}

void CalibrationPage::rebuildDisplays() {
    const auto& displays = context_.state.displays();
    // displaysBuilt_ does the job of the picker's count test: the first call always builds, so an
    // empty display list still hides the card.
    if (displaysBuilt_ && displays == shownDisplays_) return;
    displaysBuilt_ = true;
    shownDisplays_ = displays;
    // takeAt(0) returns null once the layout is empty. Each round deletes both the widget, a row
    // or a divider, and its layout item.
    while (auto* item = displayList_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Rebuilt in the same order as shownDisplays_, so row i always shows display i; refresh relies
    // on this when it sets the pills.
    displayRows_.clear();
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const auto& display = displays[i];
        // A divider precedes every row but the first, so three displays give two dividers.
        if (i > 0) displayList_->addWidget(new Divider(64));
        auto* line = new QWidget;
        auto* row = rowLayout(line, 14, {14, 10, 14, 10});
        // A width-to-height ratio above 1.7 picks the monitor icon and any other ratio the laptop
        // icon: 1920 by 1080 (about 1.78) shows a monitor, and 1440 by 900 (1.6) a laptop.
        const bool wide = display.bounds.width() > 1.7 * display.bounds.height();
        auto* badge =
            new IconBadge(wide ? QStringLiteral("display") : QStringLiteral("laptopcomputer"), 36,
                          Theme::inkSecondary, Theme::surfaceMuted);
        row->addWidget(badge, 0, Qt::AlignVCenter);
        auto* name = text(qs(display.name), themeFont(TextStyle::headline), Theme::ink);
        row->addWidget(name, 0, Qt::AlignVCenter);
        row->addStretch(1);
        auto* pill = new StatusPill(QString(), StatusPill::Kind::neutral);
        row->addWidget(pill, 0, Qt::AlignVCenter);
        displayRows_.push_back({badge, name, pill});
        displayList_->addWidget(line);
    }
    displayCard_->setVisible(!displays.empty());
}

void CalibrationPage::refresh() {
    rebuildCameras();
    rebuildDisplays();

    // OnboardingFlow holds only references and no state, so a fresh one per refresh reads the
    // current model, settings and state.
    const auto flow = context_.flow();
    const auto& model = context_.model;
    const bool allowed = model.camera() == CameraAuthorization::authorized;
    // The camera pill tests in order: no permission, then a camera error, then the debounced face
    // flag. The first case that applies sets both text and colour, so an error wins even while a
    // face is still flagged.
    if (!allowed) {
        pill_->setText(QStringLiteral("Camera not allowed"));
        pill_->setKind(StatusPill::Kind::attention);
    } else if (context_.state.cameraError()) {
        pill_->setText(QStringLiteral("Camera not working — try another"));
        pill_->setKind(StatusPill::Kind::attention);
    } else if (model.faceDetected()) {
        pill_->setText(QStringLiteral("Face detected"));
        pill_->setKind(StatusPill::Kind::good);
    } else {
        pill_->setText(QStringLiteral("Looking for your face…"));
        pill_->setKind(StatusPill::Kind::neutral);
    }

    const auto& calibration = context_.settings.calibration();
    // Loops over shownDisplays_, not the live list, so each index matches a row built by
    // rebuildDisplays. A display counts as calibrated when the stored calibrations contain its
    // uuid.
    for (std::size_t i = 0; i < shownDisplays_.size(); ++i) {
        const bool calibrated = calibration.contains(shownDisplays_[i].uuid);
        auto* pill = displayRows_[i].pill;
        pill->setText(calibrated ? QStringLiteral("Calibrated") : QStringLiteral("Not calibrated"));
        pill->setKind(calibrated ? StatusPill::Kind::good : StatusPill::Kind::neutral);
    }

    const bool any = !shownDisplays_.empty();
    noDisplay_->setVisible(!any);
    actions_->setVisible(any);
    // Calibration can start only while cameraReady holds. Calibrate Again appears only once
    // isCalibrated, which needs a calibration for every connected display.
    const bool ready = flow.cameraReady();
    actions_->setEnabled(ready);
    again_->setVisible(flow.isCalibrated());
    // Uses the pill's order: no permission first, then ready, otherwise still waiting for a face.
    // The tip turns warning-coloured whenever the camera is not ready, including when it is not
    // allowed.
    if (!allowed) {
        tip_->setText(QStringLiteral("Allow the camera first (previous step)."));
    } else if (ready) {
        tip_->setText(QStringLiteral("Tip: sit the way you usually work."));
    } else {
        tip_->setText(
            QStringLiteral("Waiting for the camera to see your face — pick another "
                           "camera above if it doesn't."));
    }
    tip_->setColor(ready ? Theme::inkSecondary : Theme::warning);
}

// Reads back each display row as shown, in display order: the badge's icon, the display name and
// the pill's text.
std::vector<CalibrationPage::DisplayRowView> CalibrationPage::displayRows() const {
    std::vector<DisplayRowView> rows;
    for (const auto& row : displayRows_) {
        rows.push_back({row.badge->icon(), row.name->text(), row.pill->text()});
    }
    return rows;
}

// The same hidden-flag test as in PermissionsPage, so it reports the page's choice even while the
// page is off screen.
bool CalibrationPage::showsNoDisplay() const {
    return !noDisplay_->isHidden();
}

}  // namespace orvanti
