/*
 * Draws an on/off switch whose colour and knob position both come from one tween value between 0
 * and 1. A click passes through nextCheckState and starts a slide. setChecked passes through
 * checkStateSet and jumps. The tween's callback repaints at each step.
 */
#include "widgets/toggle_switch.h"

#include <QPainter>

#include "widgets/shadow.h"
#include "widgets/theme.h"

namespace orvanti {

ToggleSwitch::ToggleSwitch(Size size, QWidget* parent)
    : QAbstractButton(parent),
      size_(size),
      knob_(
          Curve::easeOut(0.15), [this] { update(); }, this) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Tab focus only: a click does not take focus, so the ring shows after tabbing.
    setFocusPolicy(Qt::TabFocus);
}

QSize ToggleSwitch::trackSize(Size size) {
    switch (size) {
        case Size::small:
            return {32, 18};
        case Size::regular:
            return {38, 22};
        case Size::large:
            return {46, 26};
    }
    // A value outside the enumerators gets the regular size.
    return {38, 22};
}

// A programmatic setChecked() (a binding following its store) jumps; a click slides.
void ToggleSwitch::checkStateSet() {
    knob_.jumpTo(isChecked() ? 1 : 0);
}

void ToggleSwitch::nextCheckState() {
    // The base call flips the state first, so isChecked() here is already the new state.
    QAbstractButton::nextCheckState();
    knob_.setTarget(isChecked() ? 1 : 0);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(Theme::disabledOpacity);
    const QRectF track(QPointF(0, 0), QSizeF(trackSize(size_)));
    const double t = knob_.value();
    painter.setPen(Qt::NoPen);
    // Halfway through a slide the track is midway between border and accent.
    painter.setBrush(mix(Theme::border, Theme::accent, t));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(Theme::accent, 0.45), 2));
        painter.setBrush(Qt::NoBrush);
        const QRectF ring = track.adjusted(1, 1, -1, -1);
        painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
        painter.setPen(Qt::NoPen);
    }

    const double inset = 2;
    const double d = track.height() - 2 * inset;
    // Example at regular size (38×22): d is 18 and x runs from 2 when off to 18 when on.
    const double x = inset + t * (track.width() - d - 2 * inset);
    const QRectF knob(x, inset, d, d);
    paintShadow(painter, knob, d / 2, {QColor::fromRgbF(0, 0, 0, 0.18f), 1.5, {0, 0.5}});
    painter.setBrush(Theme::surface);
    painter.drawEllipse(knob);
}

}  // namespace orvanti
