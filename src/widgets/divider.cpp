/*
 * Paints a one-pixel line in the border colour from the indent to the right edge, inside a widget
 * fixed at one pixel high that stretches across its row.
 */
#include "widgets/divider.h"

#include <QPainter>

#include "widgets/theme.h"

namespace orvanti {

Divider::Divider(int indent, QWidget* parent) : QWidget(parent), indent_(indent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(indent_, 0, width() - indent_, 1), Theme::border);
}

}  // namespace orvanti
