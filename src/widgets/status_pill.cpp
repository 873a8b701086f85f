#include "widgets/status_pill.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "widgets/card.h"
#include "widgets/theme.h"

namespace orvanti {

namespace {
constexpr double dotDiameter = 7;
constexpr double dotSpacing = 6;
constexpr double padH = 10;
constexpr double padV = 4;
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
    const double width = padH + dotDiameter + dotSpacing + fm.horizontalAdvance(text_) + padH;
    const double height = padV + std::max(dotDiameter, fm.height()) + padV;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    paintRoundedBox(painter, box, box.height() / 2, softTone(kind_), Qt::transparent, 0);
    const QColor colour = tone(kind_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(padH, box.center().y() - dotDiameter / 2, dotDiameter, dotDiameter));
    painter.setPen(colour);
    painter.setFont(font());
    const double x = padH + dotDiameter + dotSpacing;
    painter.drawText(QRectF(x, 0, box.width() - x - padH + 1, box.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text_);
}

}  // namespace orvanti
