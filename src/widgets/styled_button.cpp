/*
 * A hand-drawn push button in a primary or secondary look, at two sizes. Metrics and colours come
 * from static tables keyed by size and style. restyle applies the font and shadow and updates
 * geometry whenever the style, size or enabled state changes. A Tween eases the press amount
 * toward 1 on pressed() and toward 0 on released(), repainting on each step. paintEvent darkens
 * the fill, outline and label by that amount. A DropShadow owned by the button casts a small
 * shadow onto the parent.
 */
#include "widgets/styled_button.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "widgets/card.h"
#include "widgets/shadow.h"
#include "widgets/theme.h"

namespace orvanti {

StyledButton::StyledButton(const QString& text, ButtonStyle style, bool large, QWidget* parent)
    : QPushButton(text, parent),
      style_(style),
      large_(large),
      press_(
          Curve::easeOut(0.12), [this] { update(); }, this),
      shadow_(new DropShadow(*this, {}, 0)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Mouse clicks do not take focus; only Tab does.
    setFocusPolicy(Qt::TabFocus);  // a click leaves the focus where it was
    connect(this, &QAbstractButton::pressed, this, [this] { press_.setTarget(1); });
    connect(this, &QAbstractButton::released, this, [this] { press_.setTarget(0); });
    restyle();
}

StyledButton::Metrics StyledButton::metrics(bool large) {
    // The order is corner radius, font pixel size, horizontal padding, minimum height. Large is
    // 11/14/22/38, regular is 8/13/14/30.
    return large ? Metrics{11, 14, 22, 38} : Metrics{8, 13, 14, 30};
}

StyledButton::Colors StyledButton::colors(ButtonStyle style) {
    if (style == ButtonStyle::primary) {
        return {Qt::white, Theme::accent, QColor::fromRgbF(0, 0, 0, 0.08f), -0.08};
    }
    return {Theme::ink, Theme::surface, Theme::border, -0.04};
}

void StyledButton::setButtonStyle(ButtonStyle style) {
    if (style == style_) return;
    style_ = style;
    restyle();
}

void StyledButton::setLarge(bool large) {
    if (large == large_) return;
    large_ = large;
    restyle();
}

void StyledButton::restyle() {
    const auto m = metrics(large_);
    setFont(themeFont(m.fontPixelSize, QFont::DemiBold));
    // The primary style casts a heavier shadow than the secondary one.
    const double opacity = style_ == ButtonStyle::primary ? 0.12 : 0.05;
    // One black shadow at that alpha, blur radius 2, one pixel down.
    shadow_->setShadows({{QColor::fromRgbF(0, 0, 0, static_cast<float>(opacity)), 2, {0, 1}}});
    shadow_->setCornerRadius(m.cornerRadius);
    shadow_->setOpacity(isEnabled() ? 1.0 : Theme::disabledOpacity);
    // A font change alters sizeHint, so the layout must be told.
    updateGeometry();
    update();
}

void StyledButton::changeEvent(QEvent* event) {
    // Restyling here keeps the shadow's opacity in step with the enabled state.
    if (event->type() == QEvent::EnabledChange) restyle();
    QPushButton::changeEvent(event);
}

QColor StyledButton::currentFill() const {
    const auto c = colors(style_);
    // For example, a primary button half pressed brightens its fill by -0.08 × 0.5 = -0.04.
    return brightened(c.fill, c.pressedBrightness * press_.value());
}

QSize StyledButton::sizeHint() const {
    const auto m = metrics(large_);
    const QFontMetricsF fm(font());
    const double width = fm.horizontalAdvance(text()) + 2 * m.horizontalPadding;
    // The height is never below the minimum, and grows when the font's line height exceeds it.
    const double height = std::max(m.minimumHeight, fm.height());
    // Rounded up so that the text never gets clipped; for example, a width of 61.3 becomes 62.
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

QSize StyledButton::minimumSizeHint() const {
    // Layouts therefore never shrink the button below its text.
    return sizeHint();
}

bool StyledButton::hitButton(const QPoint& pos) const {
    const double r = metrics(large_).cornerRadius;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), r, r);
    // Clicks in the cut-off corners miss the button.
    return shape.contains(pos);
}

void StyledButton::paintEvent(QPaintEvent*) {
    // A release outside the button ends the press without a released() signal.
    if (!isDown() && press_.target() != 0) press_.setTarget(0);

    const auto m = metrics(large_);
    const auto c = colors(style_);
    const double darken = c.pressedBrightness * press_.value();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Dims the whole drawing at once, including the focus ring and the label.
    if (!isEnabled()) painter.setOpacity(Theme::disabledOpacity);
    paintRoundedBox(painter, QRectF(rect()), m.cornerRadius, brightened(c.fill, darken),
                    brightened(c.outline, darken));
    if (hasFocus()) {
        // Keyboard focus: a ring just inside the edge, in a colour that shows on the fill.
        const QColor ring = style_ == ButtonStyle::primary ? QColor(255, 255, 255, 170)
                                                           : withOpacity(Theme::accent, 0.6);
        // Inset by 2.5, so the radius shrinks by the same amount to stay concentric, but never
        // below 0.
        const double r = std::max(0.0, m.cornerRadius - 2.5);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), r, r);
    }
    painter.setPen(brightened(c.label, darken));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace orvanti
