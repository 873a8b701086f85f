#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QPointF>
#include <QRectF>
#include <vector>

class QPainter;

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

// Draws shadows under a widget, outside its rectangle, without taking room in its layout. The
// shadows follow the widget's rounded rectangle, or the alpha of what it paints (an icon).
class ShadowEffect : public QGraphicsEffect {
public:
    enum class Shape { roundedRect, painted };

    explicit ShadowEffect(std::vector<Shadow> shadows, double cornerRadius = 0,
                          Shape shape = Shape::roundedRect, QObject* parent = nullptr);

    const std::vector<Shadow>& shadows() const { return shadows_; }
    void setShadows(std::vector<Shadow> shadows);
    void setCornerRadius(double radius);
    // Scales every shadow's opacity, so that a dimmed control's shadow dims with it.
    void setOpacity(double opacity);

    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    std::vector<Shadow> shadows_;
    double cornerRadius_;
    Shape shape_;
    double opacity_ = 1.0;
};

}  // namespace orvanti
