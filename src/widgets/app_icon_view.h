#pragma once

#include <QImage>
#include <QWidget>

#include "widgets/shadow.h"

namespace orvanti {

// The application's icon (applicationIcon()) stretched to a
// square, with a soft shadow of its shape: black 12 %, radius 0.08 and offset 0.04 of the side.
class AppIconView : public QWidget {
    Q_OBJECT

public:
    explicit AppIconView(double size, QWidget* parent = nullptr);

    static Shadow shadowFor(double size);
    // The icon stretched to a size, at a device pixel ratio; null when the application has none.
    static QImage iconImage(QSizeF size, double dpr);

    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double size_;
};

}  // namespace orvanti
