/*
 * Loads one-colour SVG symbols from the compiled-in resources, parses each name at each weight
 * once, and paints them tinted into a box, a pixmap or a small widget. Weights other than regular
 * are made by rewriting the files' stroke-width text before parsing. Painting renders the drawing
 * into an offscreen image at the device pixel ratio, then fills it with the colour through
 * SourceIn. Only the drawing's coverage survives that fill, and the painter then draws the image.
 */
#include "widgets/symbol.h"

#include <QApplication>
#include <QFile>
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

// The drawings' own line width, which the weights replace.
const QByteArray regularStroke = QByteArrayLiteral("stroke-width=\"1.75\"");

// The parsed drawing of a name at a weight; null when there is no such file. Parsed once per
// process and weight.
QSvgRenderer* renderer(const QString& name, SymbolWeight weight = SymbolWeight::regular) {
    // A function-local static, so registration runs once, on the first lookup.
    static const bool registered = (registerSymbols(), true);
    (void)registered;
    // Failed names are cached as null as well, so a missing or invalid file is not read again. The
    // cache lives for the whole process and owns the renderers.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    // For example, "eye" at semibold gives "eye@2".
    const QString key = name + QLatin1Char('@') + QString::number(static_cast<int>(weight));
    auto it = cache.find(key);
    if (it == cache.end()) {
        std::shared_ptr<QSvgRenderer> svg;
        QFile file(QStringLiteral(":/icons/%1.svg").arg(name));
        if (file.open(QIODevice::ReadOnly)) {
            QByteArray data = file.readAll();
            if (weight != SymbolWeight::regular) {
                // Only that exact attribute text is rewritten; strokes written any other way keep
                // their width.
                data.replace(regularStroke,
                             "stroke-width=\"" +
                                 QByteArray::number(symbolStrokeWidth(weight), 'g', 4) + '"');
            }
            svg = std::make_shared<QSvgRenderer>(data);
            // A drawing that does not parse is stored as null, so hasSymbol reports it as absent.
            if (!svg->isValid()) svg.reset();
        }
        it = cache.insert(key, svg);
    }
    // The returned pointer stays owned by the cache.
    return it->get();
}

}  // namespace

double symbolStrokeWidth(SymbolWeight weight) {
    // Roughly the stems of a text face at these weights, relative to its regular one.
    switch (weight) {
        case SymbolWeight::regular:
            return 1.75;
        case SymbolWeight::medium:
            return 2.0;
        case SymbolWeight::semibold:
            return 2.3;
        case SymbolWeight::bold:
            return 2.7;
        case SymbolWeight::heavy:
            return 3.4;
    }
    return 1.75;
}

SymbolWeight symbolWeight(const QFont& font) {
    const int w = font.weight();
    // Checked from the heaviest weight down. For example, QFont::Black counts as heavy, and
    // QFont::Normal falls through to regular.
    if (w >= QFont::ExtraBold) return SymbolWeight::heavy;
    if (w >= QFont::Bold) return SymbolWeight::bold;
    if (w >= QFont::DemiBold) return SymbolWeight::semibold;
    if (w >= QFont::Medium) return SymbolWeight::medium;
    return SymbolWeight::regular;
}

QIcon applicationIcon() {
    // Registers the resources before the compiled-in icon may be read.
    static const bool registered = (registerSymbols(), true);
    (void)registered;
    const QIcon set = QApplication::windowIcon();
    return set.isNull() ? QIcon(QStringLiteral(":/orvanti.svg")) : set;
}

bool hasSymbol(const QString& name) {
    return renderer(name) != nullptr;
}

bool paintSymbol(QPainter& painter, const QRectF& box, const QString& name, const QColor& color,
                 SymbolWeight weight) {
    auto* svg = renderer(name, weight);
    if (!svg || box.isEmpty()) return false;
    QSizeF size = svg->defaultSize();
    // A drawing with no size of its own fills the box.
    if (size.isEmpty()) size = box.size();
    // Fits the box with the aspect kept; for example, 24×24 into a 40×20 box becomes 20×20,
    // centred.
    size.scale(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center() - QPointF(size.width(), size.height()) / 2, size);

    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // At least 1×1, so a tiny box still yields a usable image.
    QImage image((target.size() * dpr).toSize().expandedTo(QSize(1, 1)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    svg->render(&p, QRectF(QPointF(0, 0), image.size()));
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The SVG's own colours are replaced; only its alpha is kept.
    p.fillRect(image.rect(), color);
    p.end();
    image.setDevicePixelRatio(dpr);
    painter.drawImage(target.topLeft(), image);
    return true;
}

QPixmap symbolIcon(const QString& name, const QColor& color, int pixelSize, double dpr,
                   SymbolWeight weight) {
    // An unknown name or a size of zero or less yields a null pixmap.
    if (!hasSymbol(name) || pixelSize <= 0) return {};
    // Sized in device pixels; for example, 16 at ratio 2 gives 32×32.
    QPixmap pixmap(QSize(pixelSize, pixelSize) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintSymbol(p, QRectF(0, 0, pixelSize, pixelSize), name, color, weight);
    return pixmap;
}

SymbolView::SymbolView(QString name, double pixelSize, QColor color, QWidget* parent)
    : SymbolView(std::move(name), pixelSize, std::move(color), SymbolWeight::regular, parent) {}

SymbolView::SymbolView(QString name, double pixelSize, QColor color, SymbolWeight weight,
                       QWidget* parent)
    : QWidget(parent),
      name_(std::move(name)),
      pixelSize_(pixelSize),
      color_(std::move(color)),
      weight_(weight) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(const QString& name) {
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
    // Rounded up, so a fractional size is never cut off.
    const int side = static_cast<int>(std::ceil(pixelSize_));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Paints over the whole widget; a widget larger than its hint gets the symbol centred, aspect
    // kept.
    paintSymbol(painter, QRectF(rect()), name_, color_, weight_);
}

}  // namespace orvanti
