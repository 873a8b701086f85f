/*
 * Paints the card look: a filled rounded rectangle with a stroke inset inside its edge, over two
 * faint shadows. paintCard draws both shadows and the box onto any painter. A Card widget hands
 * its shadows to a DropShadow and paints only the box itself.
 */
#include "widgets/card.h"

#include <QPainter>
#include <algorithm>

namespace orvanti {

std::vector<Shadow> cardShadows() {
    const QColor faint = QColor::fromRgbF(0, 0, 0, 0.04f);
    return {{faint, 1, {0, 1}}, {faint, 10, {0, 4}}};
}

void paintRoundedBox(QPainter& painter, const QRectF& rect, double cornerRadius, const QColor& fill,
                     const QColor& stroke, double strokeWidth) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, cornerRadius, cornerRadius);
    // A zero width or a fully transparent stroke skips the outline and leaves only the fill.
    if (strokeWidth > 0 && stroke.alpha() > 0) {
        // A pen is centred on its path, so the rectangle is inset by half the width and the radius
        // is reduced to match. For example, a 1 px stroke on radius 10 draws at inset 0.5 with
        // radius 9.5, which puts its outer edge on the fill's edge.
        const double half = strokeWidth / 2;
        painter.setPen(QPen(stroke, strokeWidth));
        painter.setBrush(Qt::NoBrush);
        const double r = std::max(0.0, cornerRadius - half);
        painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), r, r);
    }
    painter.restore();
}

void paintCard(QPainter& painter, const QRectF& rect, double cornerRadius, const QColor& fill,
               const QColor& stroke) {
    for (const auto& shadow : cardShadows()) paintShadow(painter, rect, cornerRadius, shadow);
    paintRoundedBox(painter, rect, cornerRadius, fill, stroke);
}

Card::Card(double cornerRadius, QColor fill, QColor stroke, QWidget* parent)
    : QWidget(parent),
      cornerRadius_(cornerRadius),
      fill_(std::move(fill)),
      stroke_(std::move(stroke)) {
    new DropShadow(*this, cardShadows(), cornerRadius_);
}

void Card::setFill(const QColor& fill) {
    if (fill == fill_) return;
    fill_ = fill;
    update();
}

void Card::setStroke(const QColor& stroke) {
    if (stroke == stroke_) return;
    stroke_ = stroke;
    update();
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRoundedBox(painter, QRectF(rect()), cornerRadius_, fill_, stroke_);
}

}  // namespace orvanti
