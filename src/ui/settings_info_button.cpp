/*
 * Implements the settings info button and the popover it opens. The shared SettingsUIState's info
 * value holds the id of the open popover; a click toggles it, and each button follows that value
 * through its subscription, opening its own popover below itself when the id matches and closing
 * it quietly when another id takes over. A popover that closes for any other reason reports back
 * through onDismissed, which clears the shared value for this id. A quiet dismiss skips that
 * report, so a change that came from the state is not sent back to it.
 */
#include "ui/settings_info_button.h"

#include <QGuiApplication>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "calibration/controls.h"

namespace orvanti {

namespace {
constexpr double cornerRadius = 10;
}  // namespace

InfoPopover::InfoPopover(const QString& text, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      text_(text) {
    // Only the painted box and its arrow show; the rest of the window stays clear.
    setAttribute(Qt::WA_TranslucentBackground);
    // close() then only hides it, so the button can show the same popover again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    lightTheme(*this);
    auto* layout = new QVBoxLayout(this);
    // The top margin includes the arrow, which is drawn above the box.
    layout->setContentsMargins(padding, padding + arrowHeight, padding, padding);
    auto* label = new TextLabel(text, themeFont(TextStyle::callout), Theme::ink, this);
    layout->addWidget(label);
    // Exactly 280 wide; as tall as the wrapped text needs.
    setFixedWidth(popoverWidth);
    // The height is the arrow, top and bottom padding, and the label's height when wrapped to 280
    // − 2·padding.
    setFixedHeight(arrowHeight + padding + label->heightForWidth(popoverWidth - 2 * padding) +
                   padding);
}

// Example: anchor bottom-centre at global x = 100 on a screen starting at 0: x = 100 − 140 = −40,
// clamped to 0, so the arrow sits at 100 within the popover, still pointing at the button.
void InfoPopover::popUp(const QWidget& anchor) {
    anchor_ = const_cast<QWidget*>(&anchor);
    const QPoint bottomCentre = anchor.mapToGlobal(QPoint(anchor.width() / 2, anchor.height()));
    int x = bottomCentre.x() - popoverWidth / 2;
    if (auto* screen = anchor.screen()) {
        const QRect area = screen->availableGeometry();
        // The max() keeps the clamp valid on a screen narrower than the popover, which then starts
        // at the screen's left edge.
        x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - popoverWidth));
    }
    // The arrow stays clear of the rounded corners, even when clamping has moved the box away from
    // the anchor.
    arrowX_ = std::clamp(static_cast<double>(bottomCentre.x() - x), cornerRadius + arrowHeight,
                         popoverWidth - cornerRadius - arrowHeight);
    move(x, bottomCentre.y());
    // Any earlier quiet state is reset so that a later close reports a dismissal.
    quiet_ = false;
    show();
}

// quiet_ is set only around this hide, so hideEvent() skips onDismissed for it alone.
void InfoPopover::dismissQuietly() {
    quiet_ = true;
    hide();
    quiet_ = false;
}

void InfoPopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!quiet_ && onDismissed) {
        // The callback is copied before it runs, so the call does not go through a member it could
        // reassign.
        auto dismissed = onDismissed;
        dismissed();
    }
}

void InfoPopover::mousePressEvent(QMouseEvent* event) {
    // A click on the button that opened it closes it, and must not be replayed to the button,
    // which would open it again at once.
    if (anchor_ && !rect().contains(event->position().toPoint())) {
        const QPoint local = anchor_->mapFromGlobal(event->globalPosition().toPoint());
        if (anchor_->rect().contains(local)) setAttribute(Qt::WA_NoMouseReplay);
    }
    QWidget::mousePressEvent(event);
}

void InfoPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half-pixel insets put the one-pixel border on pixel centres; the box starts below the arrow.
    const QRectF box = QRectF(rect()).adjusted(0.5, arrowHeight + 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, cornerRadius, cornerRadius);
    QPainterPath arrow;
    // A triangle 2·arrowHeight wide with its tip at the top edge; its base lies one pixel inside
    // the box, so the union leaves no border line between them.
    arrow.moveTo(arrowX_ - arrowHeight, box.top() + 1);
    arrow.lineTo(arrowX_, 0.5);
    arrow.lineTo(arrowX_ + arrowHeight, box.top() + 1);
    arrow.closeSubpath();
    shape = shape.united(arrow);
    painter.setPen(QPen(Theme::border, 1));
    painter.setBrush(Theme::surface);
    painter.drawPath(shape);
}

InfoButton::InfoButton(std::string id, QString text, SettingsUIState& ui, QWidget* parent)
    : QAbstractButton(parent), id_(std::move(id)), text_(std::move(text)), ui_(ui) {
    setToolTip(QStringLiteral("More about this setting"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { toggleInfo(ui_, id_); });
    subscription_ = ui_.info.subscribeNow([this](const auto& open) { follow(open); });
}

// Cancelling first stops follow() from running during destruction; the quiet dismiss keeps the
// shared state from being changed by this teardown.
InfoButton::~InfoButton() {
    subscription_.cancel();
    if (popover_) popover_->dismissQuietly();
}

// A popover that exists but is hidden counts as not open.
InfoPopover* InfoButton::popover() const {
    return popover_ && popover_->isVisible() ? popover_.data() : nullptr;
}

void InfoButton::follow(const std::optional<std::string>& open) {
    const bool shown = popover() != nullptr;
    // Acts only when the state and the screen disagree, so a repeated value changes nothing.
    if (open == id_ && !shown) {
        // Only a visible button can anchor its popover; a hidden one opens it when shown again.
        if (!isVisible()) return;
        if (!popover_) {
            popover_ = new InfoPopover(text_, this);
            // Made once and reused; a dismissal clears the shared value for this id.
            popover_->onDismissed = [this] { dismissInfo(ui_, id_); };
        }
        popover_->popUp(*this);
    } else if (open != id_ && shown) {
        // The state moved on (another button took it): nothing to report back.
        popover_->dismissQuietly();
    }
}

void InfoButton::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    // The window went away: its popover closes as if dismissed.
    if (auto* open = popover()) open->close();
}

// The symbol is drawn darker while the button is held down.
void InfoButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor colour = isDown() ? Theme::inkSecondary : Theme::inkTertiary;
    paintSymbol(painter, QRectF(rect()).adjusted(1, 1, -1, -1), QStringLiteral("info.circle"),
                colour);
}

}  // namespace orvanti
