/*
 * Builds the onboarding window's content: a sidebar of step items, a page area holding the current
 * step's page, and a footer with Back, a hint and the forward button. The constructor subscribes
 * to values in the model, the app state and the settings, and any change of those requests the
 * deferred refresher. That refresher runs refresh(), which swaps the page when the model's step
 * differs from the page's, resets every sidebar status and copies the flow's footer into the
 * buttons. During a page change the old page is held in leaving_ while the transition tween runs
 * from 0 to 1; placePages() positions and fades both pages for each tween value and deletes the
 * old one once the tween reaches 1. Navigation always goes through the flow, and the view
 * refreshes at once only when the flow reports that it moved.
 */
#include "ui/onboarding_view.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "ui/onboarding_rows.h"
#include "widgets/app_icon_view.h"
#include "widgets/layouts.h"
#include "widgets/styled_button.h"
#include "widgets/symbol.h"
#include "widgets/text_label.h"
#include "widgets/theme.h"

namespace orvanti {

namespace {

// A plain area in one colour.
class Fill : public QWidget {
public:
    explicit Fill(QColor color, QWidget* parent = nullptr)
        : QWidget(parent), color_(std::move(color)) {}

protected:
    // Covers the whole widget in the one colour; child widgets draw on top of it.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), color_);
    }

private:
    QColor color_;
};

// The footer: a one-pixel line along its top edge.
class FooterBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Only the top one-pixel row is filled; the rest of the footer stays unpainted.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width(), 1), Theme::border);
    }
};

}  // namespace

// context_ is built from actions_ after actions_ has been moved in, which relies on actions_ being
// declared before context_. The transition tween calls placePages() as its value changes.
OnboardingView::OnboardingView(OnboardingModel& model, Settings& settings, AppState& state,
                               OnboardingActions actions, QWidget* parent)
    : QWidget(parent),
      actions_(std::move(actions)),
      context_{model, settings, state, actions_},
      transition_(
          Curve::spring(pageSpring), [this] { placePages(); }, this) {
    // The pages are placed by hand from this size, so the view never resizes.
    setFixedSize(viewWidth, viewHeight);
    lightTheme(*this);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);

    // A row with no spacing: the sidebar, a one-pixel border line, then the page area over the
    // footer, taking all the remaining width (stretch 1).
    auto* root = rowLayout(this, 0);
    root->addWidget(buildSidebar());
    auto* line = new Fill(Theme::border);
    line->setFixedWidth(1);
    root->addWidget(line);

    auto* column = columnLayout(nullptr, 0);
    pageArea_ = new QWidget;
    pageArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The pages are not in a layout, so the filter lets eventFilter() place them again whenever
    // the area is resized.
    pageArea_->installEventFilter(this);
    column->addWidget(pageArea_, 1);
    column->addWidget(buildFooter());
    root->addLayout(column, 1);

    // The first page is made directly and the tween jumped to 1, so it sits fully in place with no
    // slide; leaving_ stays null.
    page_ = OnboardingPage::make(model.step(), context_, pageArea_);
    transition_.jumpTo(1);

    // Each subscription ignores the new value and only requests the deferred refresh; refresh()
    // then reads everything it needs from the stores. The subscriptions live in watched_, as long
    // as the view.
    const auto watch = [this](auto& value) {
        watched_.push_back(value.subscribe([this](const auto&) { refresher_.request(); }));
    };
    watch(model.step);
    watch(model.camera);
    watch(model.accessibilityGranted);
    watch(model.faceDetected);
    watch(model.screenChanges);
    watch(state.displays);
    watch(state.cameraError);
    watch(settings.calibration);
    // Applies the current state before the first paint; finishAnimations() then ends any status or
    // page animations that this first refresh started.
    refresher_.runNow();
    finishAnimations();
}

OnboardingView::~OnboardingView() = default;

QWidget* OnboardingView::buildSidebar() {
    auto* sidebar = new Fill(Theme::sidebar);
    sidebar->setFixedWidth(sidebarWidth);
    auto* stack = columnLayout(sidebar, 0, {20, 0, 20, 0});

    auto* brand = rowLayout(nullptr, 10, {0, 40, 0, 28});
    brand->addWidget(new AppIconView(34), 0, Qt::AlignVCenter);
    auto* names = columnLayout(nullptr, 1);
    names->addWidget(
        new TextLabel(QStringLiteral("Orvanti"), themeFont(15, QFont::Bold), Theme::ink));
    names->addWidget(new TextLabel(QStringLiteral("Setup · about 2 minutes"), themeFont(11),
                                   Theme::inkSecondary));
    brand->addLayout(names, 1);
    stack->addLayout(brand);

    auto* list = columnLayout(nullptr, 4);
    const Step current = context_.model.step();
    for (int raw = 0; raw < OnboardingModel::stepCount; ++raw) {
        // The loop covers raw values 0 to stepCount − 1; the sidebar shows raw + 1, so the first
        // step reads 1.
        const Step step = *OnboardingModel::stepFromRaw(raw);
        auto* item = new StepItem(raw + 1, QString::fromUtf8(OnboardingFlow::sidebarTitle(step)),
                                  OnboardingFlow::status(step, current));
        // A tap asks the flow where that step leads; an empty answer means it can't be reached
        // from the current state, and the tap does nothing.
        item->onTap = [this, step] {
            if (const auto jump = flow().sidebarJump(step)) go(*jump);
        };
        // Stored by raw value, the same index stepItem() uses for a Step, so the order of steps_
        // follows the enum.
        steps_[static_cast<std::size_t>(raw)] = item;
        list->addWidget(item);
    }
    stack->addLayout(list);
    stack->addStretch(1);

    auto* note = rowLayout(nullptr, 8, {0, 0, 0, 24});
    auto* lock = columnLayout(nullptr, 0, {0, 2, 0, 0});
    lock->addWidget(new SymbolView(QStringLiteral("lock.fill"), 11, Theme::accent));
    note->addLayout(lock);
    note->setAlignment(lock, Qt::AlignTop);
    note->addWidget(new TextLabel(QStringLiteral("Camera frames stay in memory on this computer. "
                                                 "Nothing is recorded or sent."),
                                  themeFont(11), Theme::inkSecondary),
                    1, Qt::AlignTop);
    stack->addLayout(note);
    return sidebar;
}

QWidget* OnboardingView::buildFooter() {
    auto* footer = new FooterBar;
    auto* row = rowLayout(footer, 12, {44, 20, 44, 20});
    // Its visibility and enabled state are set by refresh() from the flow's footer.
    back_ = new StyledButton(QStringLiteral("Back"), ButtonStyle::secondary, true);
    // Hidden on the first and last page, yet it keeps its place.
    QSizePolicy keep = back_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    back_->setSizePolicy(keep);
    // Back is always one step back, through the same flow check as any other move.
    connect(back_, &QPushButton::clicked, this, [this] { go(-1); });
    row->addWidget(back_);
    row->addStretch(1);
    // Empty and without a title until refresh() fills the hint and forward button from the footer.
    hint_ = new TextLabel(QString(), themeFont(TextStyle::callout), Theme::inkSecondary);
    hint_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(hint_, 0, Qt::AlignVCenter);
    forward_ = new StyledButton(QString(), ButtonStyle::primary, true);
    connect(forward_, &QPushButton::clicked, this, [this] { forward(); });
    row->addWidget(forward_);
    return footer;
}

// Refreshes at once only when the flow accepts the move; a refused move leaves the screen as it
// is.
void OnboardingView::go(int delta) {
    if (flow().go(delta)) refreshNow();
}

// Dispatches on the action stored by the last refresh(), so the button does what the footer on
// screen offered.
void OnboardingView::forward() {
    switch (forwardAction_) {
        case OnboardingFooter::Action::finish:
            // Finishing closes the window and may release this view: leave the click first.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (actions_.finish) actions_.finish();
                },
                Qt::QueuedConnection);
            break;
        case OnboardingFooter::Action::calibrate:
            // Called directly; an empty action makes the click do nothing.
            if (actions_.calibrate) actions_.calibrate();
            break;
        case OnboardingFooter::Action::next:
            go(1);
            break;
    }
}

void OnboardingView::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only a bare Return or Enter counts; with any modifier the key goes to QWidget's default
    // handling.
    if (enter && event->modifiers() == Qt::NoModifier) {
        // Return is the forward button's key, and does nothing while that button is disabled.
        if (forward_->isEnabled()) forward_->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The page is refreshed as well, since it keeps its own deferred refresh for the values it
// watches.
void OnboardingView::refreshNow() {
    refresher_.runNow();
    if (page_) page_->refreshNow();
}

// Runs from the deferred refresher; every value shown is derived again from the stores.
void OnboardingView::refresh() {
    const Step step = context_.model.step();
    // A step that differs from the page on screen starts a transition to a new page.
    if (page_->step() != step) showStep(step);
    for (int raw = 0; raw < OnboardingModel::stepCount; ++raw) {
        steps_[static_cast<std::size_t>(raw)]->setStatus(
            OnboardingFlow::status(*OnboardingModel::stepFromRaw(raw), step));
    }

    const auto footer = flow().footer();
    back_->setVisible(footer.backShown);
    back_->setEnabled(footer.backShown);
    // An absent hint clears the text and hides the label, which footerHint() then reports as none.
    hint_->setText(footer.hint ? QString::fromStdString(*footer.hint) : QString());
    hint_->setVisible(footer.hint.has_value());
    forward_->setText(QString::fromStdString(footer.forwardTitle));
    forward_->setButtonStyle(footer.forwardPrimary ? ButtonStyle::primary : ButtonStyle::secondary);
    forward_->setEnabled(footer.forwardEnabled);
    // Kept for forward(), so Return and the click act on what was last shown.
    forwardAction_ = footer.forwardAction;
}

void OnboardingView::showStep(Step step) {
    // A transition still running ends first: only two pages are ever on screen.
    transition_.finish();
    // The old page is kept, not deleted, so it can slide out; placePages() deletes it when the
    // tween reaches 1.
    leaving_ = page_;
    page_ = OnboardingPage::make(step, context_, pageArea_);
    // Both pages get an opacity effect for the fade; placePages() removes the new page's effect at
    // the end.
    page_->setGraphicsEffect(new QGraphicsOpacityEffect);
    leaving_->setGraphicsEffect(new QGraphicsOpacityEffect);
    page_->show();
    // With the tween at 0, placePages() puts the new page one width to the right and fully
    // transparent, before the spring starts toward 1.
    transition_.jumpTo(0);
    placePages();
    transition_.setTarget(1);
}

// With progress p and area width w, the new page sits at x = (1 − p)·w with opacity p, and the old
// one at −p·w with opacity 1 − p. For w = 680 and p = 0.25: new page at 510, opacity 0.25; old
// page at −170, opacity 0.75.
void OnboardingView::placePages() {
    const QSize area = pageArea_->size();
    const double p = transition_.value();
    const int w = area.width();
    auto fade = [](QWidget* page, double opacity) {
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(page->graphicsEffect())) {
            effect->setOpacity(opacity);
        }
    };
    if (page_) {
        page_->setGeometry(static_cast<int>(std::lround((1 - p) * w)), 0, w, area.height());
        fade(page_, p);
    }
    if (leaving_) {
        // The old page leaves toward the leading edge whichever way the step moved.
        leaving_->setGeometry(static_cast<int>(std::lround(-p * w)), 0, w, area.height());
        fade(leaving_, 1 - p);
    }
    // At the end the old page is deleted and the new page loses its effect, so transitioning()
    // turns false and the page paints without an opacity effect.
    if (p >= 1) {
        if (leaving_) {
            delete std::exchange(leaving_, nullptr);
        }
        if (page_ && page_->graphicsEffect()) page_->setGraphicsEffect(nullptr);
    }
}

// Only watches for resizes and passes every event on, so nothing is consumed.
bool OnboardingView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pageArea_ && event->type() == QEvent::Resize) placePages();
    return QWidget::eventFilter(watched, event);
}

// leaving_ is set only from showStep() until the tween reaches 1.
bool OnboardingView::transitioning() const {
    return leaving_ != nullptr;
}

// Does nothing while no page is leaving.
void OnboardingView::seekTransition(double seconds) {
    if (leaving_) transition_.setElapsed(seconds);
}

// placePages() runs after finish() so the pages land at p = 1 and any leaving page is deleted.
void OnboardingView::finishAnimations() {
    transition_.finish();
    placePages();
    for (auto* item : steps_) item->finishAnimations();
    if (page_) page_->finishAnimations();
}

// A hidden label means the footer had no hint; a shown one may still carry an empty string.
std::optional<QString> OnboardingView::footerHint() const {
    if (hint_->isHidden()) return std::nullopt;
    return hint_->text();
}

}  // namespace orvanti
