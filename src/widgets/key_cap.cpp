#include "widgets/key_cap.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "widgets/card.h"
#include "widgets/theme.h"

namespace orvanti {

namespace {
constexpr double padH = 7;
constexpr double padV = 2;
constexpr double capRadius = 5;
constexpr int edgeHeight = 1;  // the hard shadow under the cap, inside the widget
}  // namespace

KeyCap::KeyCap(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    setFont(themeFont(12, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KeyCap::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

QSize KeyCap::sizeHint() const {
    const QFontMetricsF fm(font());
    return {static_cast<int>(std::ceil(fm.horizontalAdvance(text_) + 2 * padH)),
            static_cast<int>(std::ceil(fm.height() + 2 * padV)) + edgeHeight};
}

void KeyCap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF cap(0, 0, width(), height() - edgeHeight);
    paintRoundedBox(painter, cap.translated(0, edgeHeight), capRadius,
                    QColor::fromRgbF(0, 0, 0, 0.08f), Qt::transparent, 0);
    paintRoundedBox(painter, cap, capRadius, Theme::surface, Theme::border);
    painter.setPen(Theme::ink);
    painter.setFont(font());
    painter.drawText(cap, Qt::AlignCenter, text_);
}

}  // namespace orvanti
