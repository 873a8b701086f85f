#pragma once

#include <QColor>
#include <QWidget>
#include <vector>

#include "widgets/shadow.h"

class QPainter;

namespace orvanti {

// The card treatment: a rounded rectangle filled, stroked 1 px inside its edge, over two faint
// shadows (black 4 % radius 1 offset (0, 1), and black 4 % radius 10 offset (0, 4)).
std::vector<Shadow> cardShadows();
void paintCard(QPainter& painter, const QRectF& rect, double cornerRadius, const QColor& fill,
               const QColor& stroke);

// A container drawn as a card: give it a layout and children. Its shadows fall outside it and
// take no room in the parent's layout.
class Card : public QWidget {
    Q_OBJECT

public:
    Card(double cornerRadius, QColor fill, QColor stroke, QWidget* parent = nullptr);

    double cornerRadius() const { return cornerRadius_; }
    const QColor& fill() const { return fill_; }
    const QColor& stroke() const { return stroke_; }
    void setFill(const QColor& fill);
    void setStroke(const QColor& stroke);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double cornerRadius_;
    QColor fill_;
    QColor stroke_;
};

// Fills and strokes a rounded rectangle, the stroke inside its edge (no shadow).
void paintRoundedBox(QPainter& painter, const QRectF& rect, double cornerRadius, const QColor& fill,
                     const QColor& stroke, double strokeWidth = 1);

}  // namespace orvanti
