/*
 * A fixed-size square widget that paints the application's window icon, scaled to fill it, under a
 * painted drop shadow whose blur and offset grow with the size.
 */
#include "calibration/app_icon_view.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <cmath>

namespace orvanti {

AppIconView::AppIconView(double size, QWidget* parent) : QWidget(parent), size_(size) {
    // Rounded up so a fractional size still fits: 40.5 gives a 41-pixel square.
    const int side = static_cast<int>(std::ceil(size_));
    setFixedSize(side, side);
    setGraphicsEffect(
        new ShadowEffect({shadowFor(size_)}, 0, ShadowEffect::Shape::painted, this));
}

Shadow AppIconView::shadowFor(double size) {
    return {QColor::fromRgbF(0, 0, 0, 0.12f), 0.08 * size, {0, 0.04 * size}};
}

void AppIconView::paintEvent(QPaintEvent*) {
    const QIcon icon = QApplication::windowIcon();
    if (icon.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap pixmap = icon.pixmap(QSize(width(), height()), devicePixelRatioF());
    painter.drawPixmap(rect(), pixmap);
}

}  // namespace orvanti
