/*
 * Paints a fixed-height rounded track in the border colour and, over it, an accent bar sized to
 * the stored fraction of the track. setValue keeps the fraction within 0 to 1 and repaints only on
 * a change.
 */
#include "widgets/progress_bar.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "widgets/theme.h"

namespace orvanti {

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressBar::setValue(double value) {
    // std::clamp would hand NaN back unchanged, and NaN never equals value_, so every call would
    // repaint. NaN therefore becomes 0, while a value of 2 becomes 1.
    value = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    if (value == value_) return;
    value_ = value;
    update();
}

void ProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track(rect());
    // A radius of half the height makes both the track and the bar pill-shaped.
    const double r = track.height() / 2;
    painter.setBrush(Theme::border);
    painter.drawRoundedRect(track, r, r);
    if (value_ <= 0) return;
    // Never narrower than its own height, so that a small fraction still reads as a rounded bar.
    const double width = std::max(track.height(), track.width() * value_);
    painter.setBrush(Theme::accent);
    painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(width, track.height())), r, r);
}

}  // namespace orvanti
