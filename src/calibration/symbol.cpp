/*
 * Loads named SVG symbols from the compiled-in resources and paints them tinted in one colour.
 * renderer parses each name once and caches the result, including misses. paintSymbol fits the
 * drawing into a box at the device's pixel ratio and recolours it. symbolIcon and SymbolView both
 * draw through paintSymbol.
 */
#include "calibration/symbol.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>
#include <memory>

// Resources of a static library register only when something asks for them.
static void registerSymbols() {
    Q_INIT_RESOURCE(icons);
}

namespace orvanti {

namespace {

// The parsed drawing of a name; null when there is no such file. Parsed once per process.
QSvgRenderer* renderer(const QString& name) {
    // A function-local static makes the resource registration run once, on first use, under the
    // language's guarantee for static initialisation.
    static const bool registered = (registerSymbols(), true);
    (void)registered;
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        auto svg = std::make_shared<QSvgRenderer>(QStringLiteral(":/icons/%1.svg").arg(name));
        // A missing or unparsable file is cached as null, so repeated lookups of an unknown name
        // do not reparse.
        it = cache.insert(name, svg->isValid() ? svg : nullptr);
    }
    return it->get();
}

}  // namespace

QIcon applicationIcon() {
    static const bool registered = (registerSymbols(), true);
    (void)registered;
    const QIcon set = QApplication::windowIcon();
    // A window icon set on the application wins; otherwise the bundled one is used.
    return set.isNull() ? QIcon(QStringLiteral(":/orvanti.svg")) : set;
}

bool hasSymbol(const QString& name) {
    return renderer(name) != nullptr;
}

bool paintSymbol(QPainter& painter, const QRectF& box, const QString& name, const QColor& color) {
    auto* svg = renderer(name);
    if (!svg || box.isEmpty()) return false;
    QSizeF size = svg->defaultSize();
    if (size.isEmpty()) size = box.size();
    // Keeps the drawing's aspect ratio: a 24×24 symbol in a 40×20 box becomes 20×20, centred at
    // the box's centre.
    size.scale(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center() - QPointF(size.width(), size.height()) / 2, size);

    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rendered at device pixels so it stays sharp on high-density screens; expandedTo keeps the
    // image non-empty for sub-pixel targets.
    QImage image((target.size() * dpr).toSize().expandedTo(QSize(1, 1)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    svg->render(&p, QRectF(QPointF(0, 0), image.size()));
    // SourceIn keeps only the drawing's alpha and fills it with the colour, so every symbol comes
    // out in a single tint.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
    p.end();
    image.setDevicePixelRatio(dpr);
    painter.drawImage(target.topLeft(), image);
    return true;
}

QPixmap symbolIcon(const QString& name, const QColor& color, int pixelSize, double dpr) {
    if (!hasSymbol(name) || pixelSize <= 0) return {};
    // Device pixels are pixelSize × dpr, for example 80×80 for 40 at ratio 2, while painting uses
    // logical 40×40 coordinates.
    QPixmap pixmap(QSize(pixelSize, pixelSize) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintSymbol(p, QRectF(0, 0, pixelSize, pixelSize), name, color);
    return pixmap;
}

SymbolView::SymbolView(QString name, double pixelSize, QColor color, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), pixelSize_(pixelSize), color_(std::move(color)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(const QString& name) {
    // No updateGeometry: the size hint depends only on pixelSize, not on the name.
    if (name == name_) return;
    name_ = name;
    update();
}

void SymbolView::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

QSize SymbolView::sizeHint() const {
    // Rounds up so a fractional size, such as 20.5, is not clipped: the side becomes 21.
    const int side = static_cast<int>(std::ceil(pixelSize_));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSymbol(painter, QRectF(rect()), name_, color_);
}

}  // namespace orvanti
