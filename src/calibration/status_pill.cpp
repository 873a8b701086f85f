/*
 * Draws a fully rounded pill holding a coloured dot and a line of text. The kind picks the dot and
 * text colour through tone and the background through softTone. The size depends only on the font
 * and text, so a kind change just repaints.
 */
#include "calibration/status_pill.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "calibration/card.h"
#include "calibration/theme.h"

namespace orvanti {

namespace {
constexpr double kDot = 7;
constexpr double kSpacing = 6;
constexpr double kPadH = 10;
constexpr double kPadV = 4;
}  // namespace

StatusPill::StatusPill(QString text, Kind kind, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), kind_(kind) {
    setFont(themeFont(12, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor StatusPill::tone(Kind kind) {
    switch (kind) {
        case Kind::good:
            return Theme::accent;
        case Kind::attention:
            return Theme::warning;
        case Kind::neutral:
            return Theme::inkSecondary;
    }
    // Reached only for a value outside the three listed kinds; it then falls back to the neutral
    // colour.
    return Theme::inkSecondary;
}

QColor StatusPill::softTone(Kind kind) {
    switch (kind) {
        case Kind::good:
            return Theme::accentSoft;
        case Kind::attention:
            return Theme::warningSoft;
        case Kind::neutral:
            return Theme::surfaceMuted;
    }
    return Theme::surfaceMuted;
}

void StatusPill::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // Width follows the text, so the layout is told; setKind skips this because kind never changes
    // the size.
    updateGeometry();
    update();
}

void StatusPill::setKind(Kind kind) {
    if (kind == kind_) return;
    kind_ = kind;
    update();
}

QSize StatusPill::sizeHint() const {
    const QFontMetricsF fm(font());
    // Fixed parts sum to 33 px, so text 40 px wide gives a 73 px pill.
    const double width = kPadH + kDot + kSpacing + fm.horizontalAdvance(text_) + kPadH;
    const double height = kPadV + std::max(kDot, fm.height()) + kPadV;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    // A radius of half the height turns the ends into semicircles.
    paintRoundedBox(painter, box, box.height() / 2, softTone(kind_), Qt::transparent, 0);
    const QColor colour = tone(kind_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(kPadH, box.center().y() - kDot / 2, kDot, kDot));
    painter.setPen(colour);
    painter.setFont(font());
    // Text starts after the padding, dot and spacing, at x = 23, and is vertically centred like
    // the dot.
    const double x = kPadH + kDot + kSpacing;
    painter.drawText(QRectF(x, 0, box.width() - x - kPadH + 1, box.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text_);
}

}  // namespace orvanti
