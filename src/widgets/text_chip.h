#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

namespace orvanti {

// A short text in 12 px demibold on a rounded chip, the chip sized to the text: the ground that
// key caps, status pills and value capsules share. Each kind paints its own chip and says the
// text's colour; room before the text (a status dot) starts the text after it, otherwise the text
// is centred on the chip.
class TextChip : public QWidget {
    Q_OBJECT

public:
    const QString& text() const { return text_; }
    void setText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Padding left and right of the content and above and below it; room before the text for a
    // mark `leadHeight` tall; a hard edge below the chip, part of the widget's height.
    struct Shape {
        double padH = 0;
        double padV = 0;
        double lead = 0;
        double leadHeight = 0;
        int edge = 0;
    };

    TextChip(QString text, Shape shape, QWidget* parent);

    const Shape& shape() const { return shape_; }

    // Paints the chip, which fills the widget less its bottom edge.
    virtual void paintChip(QPainter& painter, const QRectF& chip) const = 0;
    virtual QColor textColor() const = 0;

    void paintEvent(QPaintEvent* event) final;

private:
    QString text_;
    Shape shape_;
};

}  // namespace orvanti
