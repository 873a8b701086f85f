/*
 * Sizes a small text widget from its Shape and font and draws the text. Each subclass supplies the
 * chip's background through paintChip and the text colour through textColor. paintEvent calls
 * paintChip first, then draws the text over it.
 */
#include "widgets/text_chip.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "widgets/theme.h"

namespace orvanti {

TextChip::TextChip(QString text, Shape shape, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), shape_(shape) {
    // sizeHint measures with this font unless it is changed later.
    setFont(themeFont(12, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TextChip::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // New text changes sizeHint, so the layout is told.
    updateGeometry();
    update();
}

QSize TextChip::sizeHint() const {
    const QFontMetricsF fm(font());
    // For example, a status pill with padH 10 and lead 13 around 40 px of text is 73 px wide.
    const double width = shape_.padH + shape_.lead + fm.horizontalAdvance(text_) + shape_.padH;
    const double height = shape_.padV + std::max(shape_.leadHeight, fm.height()) + shape_.padV;
    // The edge is added after rounding, so it stays whole pixels below the chip.
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)) + shape_.edge};
}

void TextChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The chip leaves out the bottom edge strip.
    const QRectF chip(0, 0, width(), height() - shape_.edge);
    paintChip(painter, chip);
    painter.setPen(textColor());
    painter.setFont(font());
    if (shape_.lead > 0) {
        // One pixel of slack on the right, so that rounding never clips the last letter.
        const double x = shape_.padH + shape_.lead;
        painter.drawText(QRectF(x, chip.top(), chip.width() - x - shape_.padH + 1, chip.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, text_);
    } else {
        // With no lead, the text is centred on the chip.
        painter.drawText(chip, Qt::AlignCenter, text_);
    }
}

}  // namespace orvanti
