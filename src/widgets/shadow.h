#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <functional>
#include <vector>

class QPainter;
class QWidget;

namespace orvanti {

// A soft shadow: a colour (its alpha is the opacity), a blur radius and an offset, in pixels.
struct Shadow {
    QColor color;
    double radius = 0;
    QPointF offset;

    friend bool operator==(const Shadow&, const Shadow&) = default;
};

// Paints the shadow a rounded rectangle casts (a circle when the radius is half its side).
void paintShadow(QPainter& painter, const QRectF& rect, double cornerRadius, const Shadow& shadow);

// The area a shadow of the rectangle can darken.
QRectF shadowBounds(const QRectF& rect, const Shadow& shadow);

// Casts a widget's shadows onto its parent: painted after the parent has drawn itself and before
// its children, so they fall outside the widget without taking room in the layout (the parent's
// rectangle clips them). They follow the widget's rounded rectangle, or the alpha of an image the
// widget gives as its shape (an icon). Owned by the widget.
class DropShadow : public QObject {
    Q_OBJECT

public:
    // The widget's shape as an image of its logical size at a device pixel ratio.
    using Mask = std::function<QImage(QSizeF size, double dpr)>;

    DropShadow(QWidget& widget, std::vector<Shadow> shadows, double cornerRadius);
    DropShadow(QWidget& widget, std::vector<Shadow> shadows, Mask mask);
    ~DropShadow() override;

    const std::vector<Shadow>& shadows() const { return shadows_; }
    void setShadows(std::vector<Shadow> shadows);
    void setCornerRadius(double radius);
    // Scales every shadow's opacity, so that a dimmed control's shadow dims with it.
    void setOpacity(double opacity);

    // Paints the shadows in the parent's coordinates.
    void paint(QPainter& painter) const;
    // The parent's area the shadows can darken.
    QRect bounds() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Layer;

    void attach();
    void detach();
    void repaint();

    QWidget& widget_;
    std::vector<Shadow> shadows_;
    double cornerRadius_ = 0;
    Mask mask_;
    double opacity_ = 1.0;
    QPointer<Layer> layer_;  // the parent's; gone once the parent deletes its children
    QRect painted_;
};

}  // namespace orvanti
