#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace orvanti {

// A symbol in a tinted rounded square: the symbol at 0.44 of the side, the corners at 0.28.
class IconBadge : public QWidget {
    Q_OBJECT

public:
    struct Geometry {
        double side;
        double symbolPixelSize;
        double cornerRadius;
    };

    IconBadge(QString icon, double size, QColor tint, QColor background, QWidget* parent = nullptr);

    static Geometry geometry(double size) { return {size, 0.44 * size, 0.28 * size}; }

    const QString& icon() const { return icon_; }
    void setIcon(const QString& icon);
    // Both colours at once, as a permission row does when it is granted.
    void setColors(const QColor& tint, const QColor& background);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString icon_;
    double size_;
    QColor tint_;
    QColor background_;
};

}  // namespace orvanti
