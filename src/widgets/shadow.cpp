/*
 * Draws blurred, coloured soft shadows, either for a rounded rectangle or for any alpha shape, and
 * lets a widget cast them onto its parent. paintShadow draws the rectangle as a black mask and
 * blurs it with three box passes along each axis. It then tints the result through SourceIn and
 * keeps the pixmap in QPixmapCache. DropShadow registers with its parent's single Layer. The Layer
 * intercepts the parent's Paint events, lets the parent draw, and then calls paint on each
 * registered caster in turn. DropShadow watches its own widget for moves, resizes, visibility and
 * parent changes, and queues repaints of the old and new shadow areas through the layer.
 */
#include "widgets/shadow.h"

#include <QEvent>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

#include "widgets/theme.h"

namespace orvanti {

namespace {

// One box-blur pass along rows (or columns) of an 8-bit alpha image, in place.
void boxBlur(QImage& image, int radius, bool horizontal) {
    // A radius of zero or less leaves the image untouched; radius 0 would only be a one-pixel
    // window anyway.
    if (radius <= 0) return;
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    // The line is copied out first because writes land at position i while the sum still has to
    // subtract the original value at i - radius.
    std::vector<int> line(static_cast<std::size_t>(length));
    const int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        // Returns a reference into the image, so one lambda both reads and writes: row l, column i
        // when horizontal, else column l, row i.
        const auto at = [&](int i) -> uchar& {
            return horizontal ? image.scanLine(l)[i] : image.scanLine(i)[l];
        };
        for (int i = 0; i < length; ++i) line[static_cast<std::size_t>(i)] = at(i);
        const auto value = [&](int i) {
            // Pixels past either end count as zero, so a shape near the edge fades to transparent
            // there.
            return (i < 0 || i >= length) ? 0 : line[static_cast<std::size_t>(i)];
        };
        int sum = 0;
        // Seeds the window sum for position 0, covering -radius through radius.
        for (int i = -radius; i <= radius; ++i) sum += value(i);
        for (int i = 0; i < length; ++i) {
            // Adding window / 2 rounds to the nearest value. For example, with radius 1 the window
            // is 3, and values 0, 255, 255 sum to 510, giving (510 + 1) / 3 = 170.
            at(i) = static_cast<uchar>((sum + window / 2) / window);
            // Slides the window one step by adding the pixel that enters and removing the one that
            // leaves, so each pixel costs the same whatever the radius.
            sum += value(i + radius + 1) - value(i - radius);
        }
    }
}

// Three box passes each way approximate a Gaussian of deviation sigma.
void gaussianBlur(QImage& alpha, double sigma) {
    // Deviations below half a pixel are not blurred at all.
    if (sigma < 0.5) return;
    // For example, sigma 2 gives sqrt(5) - 0.5 ≈ 1.74, which rounds to radius 2, a five-pixel
    // window applied three times each way.
    const int radius =
        std::max(1, static_cast<int>(std::lround(std::sqrt(sigma * sigma + 1.0) - 0.5)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(alpha, radius, true);
        boxBlur(alpha, radius, false);
    }
}

// A shadow's blur reaches about one and a half radii beyond the shape.
double reach(const Shadow& shadow) {
    // The blur's deviation is half the radius, so 1.5 radii is three deviations, plus one pixel of
    // margin. For example, radius 4 gives ceil(6) + 1 = 7.
    return std::ceil(shadow.radius * 1.5) + 1;
}

// The blurred shadow of an alpha mask, coloured, as an image padded by `pad` device pixels.
QImage shadowImage(const QImage& mask, const Shadow& shadow, double dpr) {
    // Only the mask's coverage matters; its colour channels are discarded here.
    QImage alpha = mask.convertToFormat(QImage::Format_Alpha8);
    // shadow.radius is in logical pixels, so the deviation is half of it converted to device
    // pixels.
    gaussianBlur(alpha, shadow.radius * dpr / 2.0);
    QImage coloured(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    coloured.fill(Qt::transparent);
    QPainter p(&coloured);
    p.drawImage(0, 0, alpha);
    // Drawing the alpha first and then filling with SourceIn keeps the blurred coverage and takes
    // the colour and alpha from shadow.color.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(coloured.rect(), shadow.color);
    p.end();
    // Marks the image as high-density so that drawing it places it at its logical size.
    coloured.setDevicePixelRatio(dpr);
    return coloured;
}

double devicePixelRatio(const QPainter& painter) {
    // Falls back to a ratio of 1 when the painter has no device.
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

}  // namespace

QRectF shadowBounds(const QRectF& rect, const Shadow& shadow) {
    const double r = reach(shadow);
    // Moves the rectangle by the offset, then grows it by the reach on all four sides.
    return rect.translated(shadow.offset).adjusted(-r, -r, r, r);
}

void paintShadow(QPainter& painter, const QRectF& rect, double cornerRadius, const Shadow& shadow) {
    // A fully transparent colour or an empty rectangle paints nothing and adds nothing to the
    // cache.
    if (shadow.color.alpha() == 0 || rect.isEmpty()) return;
    const double dpr = devicePixelRatio(painter);
    const QRectF bounds = shadowBounds(rect, shadow);
    // The key leaves out the rectangle's position and the offset. The mask always places the
    // rectangle at the reach from its own top-left corner, and the offset only moves where the
    // pixmap is drawn.
    const QString key = QStringLiteral("orvanti-shadow:%1:%2:%3:%4:%5:%6")
                            .arg(rect.width())
                            .arg(rect.height())
                            .arg(cornerRadius)
                            .arg(shadow.radius)
                            .arg(shadow.color.rgba())
                            .arg(dpr);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        // One extra device pixel each way absorbs rounding of fractional sizes.
        const QSize size((bounds.size() * dpr).toSize() + QSize(1, 1));
        QImage mask(size, QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        // This maps the rectangle's top-left corner to (reach, reach) inside the mask. The bounds'
        // corner is rect.topLeft + offset - reach, and adding the offset back cancels it.
        p.translate(-bounds.topLeft() + shadow.offset);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(rect, cornerRadius, cornerRadius);
        p.end();
        pixmap = QPixmap::fromImage(shadowImage(mask, shadow, dpr));
        QPixmapCache::insert(key, pixmap);
    }
    // The bounds already carry the offset, so the shadow lands shifted from the rectangle.
    painter.drawPixmap(bounds.topLeft(), pixmap);
}

// Paints the shadows of a parent's shadowed children after the parent's own drawing; one per
// parent, so that every child's shadows get painted. A child of the parent: while the parent
// deletes its children, the layer may already be gone, and nothing may ask the dying parent to
// repaint, so repaints are queued on the layer and dropped with it.
class DropShadow::Layer : public QObject {
public:
    // Parented to the parent widget, so the layer is deleted together with the parent's children.
    explicit Layer(QWidget& parent) : QObject(&parent), parent_(parent) {
        parent_.installEventFilter(this);
    }

    // Reuses the layer already among the parent's children, so one parent gets one layer through
    // this path.
    static Layer& of(QWidget& parent) {
        for (auto* child : parent.children()) {
            if (auto* layer = dynamic_cast<Layer*>(child)) return *layer;
        }
        return *new Layer(parent);
    }

    void add(const DropShadow* shadow) { casters_.push_back(shadow); }
    // Removes every entry for the caster.
    void remove(const DropShadow* shadow) { std::erase(casters_, shadow); }
    // An empty area queues nothing. The layer is the context object, so a queued update is dropped
    // if the layer is deleted first.
    void invalidate(const QRect& area) {
        if (area.isEmpty()) return;
        QMetaObject::invokeMethod(
            this, [this, area] { parent_.update(area); }, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Events for other objects, other event types, or a parent with no casters pass through
        // untouched.
        if (watched != &parent_ || event->type() != QEvent::Paint || casters_.empty()) {
            return false;
        }
        // The parent draws first; then the shadows, under the children that follow.
        static_cast<QObject&>(parent_).event(event);
        // Opened after the parent's own paint handling. Returning true then keeps the parent from
        // handling the same event a second time.
        QPainter painter(&parent_);
        // Casters paint in the order they registered.
        for (const auto* caster : casters_) caster->paint(painter);
        return true;
    }

private:
    QWidget& parent_;
    std::vector<const DropShadow*> casters_;
};

// The parent QObject is the widget, so the widget owns and deletes this object. Filtering the
// widget's events starts before the first attach.
DropShadow::DropShadow(QWidget& widget, std::vector<Shadow> shadows, double cornerRadius)
    : QObject(&widget), widget_(widget), shadows_(std::move(shadows)), cornerRadius_(cornerRadius) {
    widget_.installEventFilter(this);
    attach();
}

// Same as the rectangle form, with cornerRadius_ left at 0; the mask decides the shape.
DropShadow::DropShadow(QWidget& widget, std::vector<Shadow> shadows, Mask mask)
    : QObject(&widget), widget_(widget), shadows_(std::move(shadows)), mask_(std::move(mask)) {
    widget_.installEventFilter(this);
    attach();
}

DropShadow::~DropShadow() {
    // Clears the shadow from the parent before this object goes away.
    detach();
}

void DropShadow::attach() {
    auto* parent = widget_.parentWidget();
    // Top-level windows and widgets without a parent get no layer; repaint then returns at once.
    if (parent && !widget_.isWindow()) {
        layer_ = &Layer::of(*parent);
        layer_->add(this);
    }
    repaint();
}

void DropShadow::detach() {
    // layer_ is a QPointer, so it is null once the parent has deleted the layer, and there is
    // nothing to remove.
    if (layer_) {
        layer_->remove(this);
        layer_->invalidate(painted_);
    }
    layer_ = nullptr;
    // Cleared so that the next attach does not invalidate an area measured in the old parent's
    // coordinates.
    painted_ = {};
}

void DropShadow::setShadows(std::vector<Shadow> shadows) {
    shadows_ = std::move(shadows);
    repaint();
}

void DropShadow::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    repaint();
}

void DropShadow::setOpacity(double opacity) {
    // An unchanged opacity causes no repaint.
    if (opacity_ == opacity) return;
    opacity_ = opacity;
    repaint();
}

QRect DropShadow::bounds() const {
    QRectF area;
    const QRectF rect(widget_.geometry());
    // The union of every shadow's bounds, in the parent's coordinates; with no shadows the result
    // is empty.
    for (const auto& s : shadows_) area |= shadowBounds(rect, s);
    return area.toAlignedRect();
}

void DropShadow::repaint() {
    if (!layer_) return;
    // A hidden widget casts nothing, but the union with painted_ still clears where its shadow
    // was.
    const QRect now = widget_.isHidden() ? QRect() : bounds();
    layer_->invalidate(painted_ | now);
    painted_ = now;
}

bool DropShadow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &widget_) {
        switch (event->type()) {
            // Moves registration from the old parent's layer to the new parent's.
            case QEvent::ParentChange:
                detach();
                attach();
                break;
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
                repaint();
                break;
            default:
                break;
        }
    }
    // Never consumes the widget's events; it only observes them.
    return false;
}

void DropShadow::paint(QPainter& painter) const {
    if (widget_.isHidden()) return;
    const QRectF rect(widget_.geometry());
    if (!mask_) {
        // Each shadow is copied, so the opacity adjustment never changes the stored shadows.
        for (auto s : shadows_) {
            s.color = withOpacity(s.color, opacity_);
            paintShadow(painter, rect, cornerRadius_, s);
        }
        return;
    }
    const double dpr = devicePixelRatio(painter);
    // The mask callback runs on every paint, at the widget's logical size and the painter's ratio;
    // a null image paints nothing. Unlike the rectangle path, this result is not cached.
    const QImage shape = mask_(rect.size(), dpr);
    if (shape.isNull()) return;
    for (auto s : shadows_) {
        s.color = withOpacity(s.color, opacity_);
        if (s.color.alpha() == 0) continue;
        // The padding is the reach in device pixels. For example, a reach of 7 at ratio 2 gives
        // 14.
        const int pad = static_cast<int>(std::ceil(reach(s) * dpr));
        QImage mask(shape.size() + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        QPainter p(&mask);
        p.drawImage(pad, pad, shape);
        p.end();
        // Moves back by the padding in logical pixels, so the shape lands on the widget's position
        // plus the offset.
        painter.drawImage(rect.topLeft() + s.offset - QPointF(pad, pad) / dpr,
                          shadowImage(mask, s, dpr));
    }
}

}  // namespace orvanti
