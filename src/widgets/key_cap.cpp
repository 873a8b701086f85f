/*
 * Draws a key cap as a TextChip. A translucent box shifted down by the chip's edge lies under the
 * outlined surface box, and the shift shows as a hard bottom edge.
 */
#include "widgets/key_cap.h"

#include <QPainter>

#include "widgets/card.h"
#include "widgets/theme.h"

namespace orvanti {

namespace {
constexpr double capRadius = 5;
}  // namespace

KeyCap::KeyCap(QString text, QWidget* parent)
    : TextChip(std::move(text), {.padH = 7, .padV = 2, .edge = 1}, parent) {}

void KeyCap::paintChip(QPainter& painter, const QRectF& chip) const {
    paintRoundedBox(painter, chip.translated(0, shape().edge), capRadius,
                    QColor::fromRgbF(0, 0, 0, 0.08f), Qt::transparent, 0);
    paintRoundedBox(painter, chip, capRadius, Theme::surface, Theme::border);
}

QColor KeyCap::textColor() const {
    return Theme::ink;
}

}  // namespace orvanti
