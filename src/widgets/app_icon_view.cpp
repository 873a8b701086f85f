/*
 * Draws the application icon stretched to a fixed square widget. Its drop shadow is cast from the
 * same image, so the paint and the shadow both render the icon through iconImage at the device
 * pixel ratio they need.
 */
#include "widgets/app_icon_view.h"

#include "widgets/symbol.h"

#include <QIcon>
#include <QPainter>
#include <cmath>

namespace orvanti {

AppIconView::AppIconView(double size, QWidget* parent) : QWidget(parent), size_(size) {
    // The side rounds up, so a size of 31.5 gets a 32-pixel widget rather than clipping the icon.
    const int side = static_cast<int>(std::ceil(size_));
    setFixedSize(side, side);
    new DropShadow(*this, {shadowFor(size_)},
                   [](QSizeF size, double dpr) { return iconImage(size, dpr); });
}

QImage AppIconView::iconImage(QSizeF size, double dpr) {
    const QIcon icon = applicationIcon();
    if (icon.isNull()) return {};
    const QSize pixels = (size * dpr).toSize();
    // QIcon::pixmap may return a smaller image than requested; scaling with IgnoreAspectRatio
    // stretches whatever it returns to exactly the requested pixels.
    QImage image = icon.pixmap(pixels).toImage().scaled(pixels, Qt::IgnoreAspectRatio,
                                                        Qt::SmoothTransformation);
    image.setDevicePixelRatio(dpr);
    return image;
}

Shadow AppIconView::shadowFor(double size) {
    return {QColor::fromRgbF(0, 0, 0, 0.12f), 0.08 * size, {0, 0.04 * size}};
}

void AppIconView::paintEvent(QPaintEvent*) {
    const QImage image = iconImage(size(), devicePixelRatioF());
    if (image.isNull()) return;
    QPainter painter(this);
    painter.drawImage(QRectF(rect()), image);
}

}  // namespace orvanti
