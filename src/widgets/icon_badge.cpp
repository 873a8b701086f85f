/*
 * Paints a symbol centred on a rounded square of the background colour, with sizes taken from
 * geometry(). The setters repaint only when a value actually changes.
 */
#include "widgets/icon_badge.h"

#include <QPainter>
#include <cmath>

#include "widgets/card.h"
#include "widgets/symbol.h"

namespace orvanti {

IconBadge::IconBadge(QString icon, double size, QColor tint, QColor background, QWidget* parent)
    : QWidget(parent),
      icon_(std::move(icon)),
      size_(size),
      tint_(std::move(tint)),
      background_(std::move(background)) {
    // Rounding the side up keeps a fractional size, such as 27.5, from clipping the square's far
    // edge.
    const int side = static_cast<int>(std::ceil(size_));
    setFixedSize(side, side);
}

void IconBadge::setIcon(const QString& icon) {
    if (icon == icon_) return;
    icon_ = icon;
    update();
}

void IconBadge::setColors(const QColor& tint, const QColor& background) {
    if (tint == tint_ && background == background_) return;
    tint_ = tint;
    background_ = background;
    update();
}

QSize IconBadge::sizeHint() const {
    return size();
}

void IconBadge::paintEvent(QPaintEvent*) {
    const auto g = geometry(size_);
    QPainter painter(this);
    const QRectF square(0, 0, g.side, g.side);
    // A stroke width of zero draws only the fill.
    paintRoundedBox(painter, square, g.cornerRadius, background_, Qt::transparent, 0);
    // The symbol box is centred on the square. For size 40 it is 17.6 wide and starts at 20 − 8.8
    // = 11.2 on each axis.
    const QRectF symbol(square.center() - QPointF(g.symbolPixelSize, g.symbolPixelSize) / 2,
                        QSizeF(g.symbolPixelSize, g.symbolPixelSize));
    paintSymbol(painter, symbol, icon_, tint_, SymbolWeight::semibold);
}

}  // namespace orvanti
