/*
 * Draws a small fixed-size key label, a rounded box with centred text. A 1 px shadow effect sits
 * just below it. Its size comes from the text's font metrics plus padding, so changing the text
 * also updates the layout geometry.
 */
#include "calibration/key_cap.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "calibration/card.h"
#include "calibration/shadow.h"
#include "calibration/theme.h"

namespace orvanti {

namespace {
constexpr double kPadH = 7;
constexpr double kPadV = 2;
constexpr double kRadius = 5;
}  // namespace

KeyCap::KeyCap(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    setFont(themeFont(12, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The shadow follows the same corner radius as the painted box, so it hugs the cap's outline.
    setGraphicsEffect(new ShadowEffect({{QColor::fromRgbF(0, 0, 0, 0.08f), 0, {0, 1}}}, kRadius,
                                       ShadowEffect::Shape::roundedRect, this));
}

void KeyCap::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // The size hint depends on the text, so layouts must be told; equal text returns early and
    // does neither.
    updateGeometry();
    update();
}

QSize KeyCap::sizeHint() const {
    const QFontMetricsF fm(font());
    // Text advance plus 7 px each side: a 30 px advance gives a 44 px wide cap; the height is the
    // font height plus 4.
    return {static_cast<int>(std::ceil(fm.horizontalAdvance(text_) + 2 * kPadH)),
            static_cast<int>(std::ceil(fm.height() + 2 * kPadV))};
}

void KeyCap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRoundedBox(painter, QRectF(rect()), kRadius, Theme::surface, Theme::border);
    painter.setPen(Theme::ink);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace orvanti
