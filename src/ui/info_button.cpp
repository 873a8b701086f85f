#include "ui/info_button.h"

#include <QGuiApplication>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "widgets/controls.h"

namespace orvanti {

namespace {
constexpr double cornerRadius = 10;
}  // namespace

InfoPopover::InfoPopover(const QString& text, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), text_(text) {
    lightTheme(*this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding + arrowHeight, padding, padding);
    label_ = new TextLabel(text, themeFont(TextStyle::callout), Theme::ink, this);
    layout->addWidget(label_);
    // Exactly 280 wide; as tall as the wrapped text needs.
    setFixedWidth(popoverWidth);
    setFixedHeight(arrowHeight + padding + label_->heightForWidth(popoverWidth - 2 * padding) +
                   padding);
}

QPainterPath InfoPopover::outline(double inset) const {
    const double top = arrowBelow_ ? 0 : arrowHeight;
    const QRectF box =
        QRectF(0, top, width(), height() - arrowHeight).adjusted(inset, inset, -inset, -inset);
    QPainterPath shape;
    shape.addRoundedRect(box, cornerRadius - inset, cornerRadius - inset);
    const double base = arrowBelow_ ? box.bottom() - 1 : box.top() + 1;
    const double tip = arrowBelow_ ? height() - inset : inset;
    QPainterPath arrow;
    arrow.moveTo(arrowX_ - arrowHeight, base);
    arrow.lineTo(arrowX_, tip);
    arrow.lineTo(arrowX_ + arrowHeight, base);
    arrow.closeSubpath();
    return shape.united(arrow);
}

void InfoPopover::popUp(const QWidget& anchor) {
    anchor_ = const_cast<QWidget*>(&anchor);
    const QPoint below = anchor.mapToGlobal(QPoint(anchor.width() / 2, anchor.height()));
    const QPoint above = anchor.mapToGlobal(QPoint(anchor.width() / 2, 0));
    int x = below.x() - popoverWidth / 2;
    arrowBelow_ = false;
    if (auto* screen = anchor.screen()) {
        const QRect area = screen->availableGeometry();
        x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - popoverWidth));
        // Above the button only when the screen has no room for it below.
        arrowBelow_ =
            below.y() + height() > area.bottom() + 1 && above.y() - height() >= area.top();
    }
    arrowX_ = std::clamp(static_cast<double>(below.x() - x), cornerRadius + arrowHeight,
                         popoverWidth - cornerRadius - arrowHeight);
    layout()->setContentsMargins(padding, padding + (arrowBelow_ ? 0 : arrowHeight), padding,
                                 padding + (arrowBelow_ ? arrowHeight : 0));
    move(x, arrowBelow_ ? above.y() - height() : below.y());
    // Cut to its shape rather than drawn on a transparent window: without a compositing manager
    // an X11 window's transparent pixels show black.
    setMask(QRegion(outline().toFillPolygon().toPolygon()));
    quiet_ = false;
    show();
}

void InfoPopover::dismissQuietly() {
    quiet_ = true;
    hide();
    quiet_ = false;
}

void InfoPopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!quiet_ && onDismissed) {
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
    painter.fillRect(rect(), Theme::surface);
    painter.setPen(QPen(Theme::border, 1));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel inside the shape, so that the mask keeps all of the line.
    painter.drawPath(outline(0.5));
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

InfoButton::~InfoButton() {
    subscription_.cancel();
    if (popover_) popover_->dismissQuietly();
}

InfoPopover* InfoButton::popover() const {
    return popover_ && popover_->isVisible() ? popover_.data() : nullptr;
}

void InfoButton::follow(const std::optional<std::string>& open) {
    const bool shown = popover() != nullptr;
    if (open == id_ && !shown) {
        // Only a visible button can anchor its popover; a hidden one opens it when shown again.
        if (!isVisible()) return;
        if (!popover_) {
            popover_ = new InfoPopover(text_, this);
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

void InfoButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor colour = isDown() ? Theme::inkSecondary : Theme::inkTertiary;
    paintSymbol(painter, QRectF(rect()).adjusted(1, 1, -1, -1), QStringLiteral("info.circle"),
                colour);
}

}  // namespace orvanti
