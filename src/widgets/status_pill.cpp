/*
 * A TextChip that draws a capsule in the kind's soft tone with a dot in the kind's tone before the
 * text. The text is drawn in that same tone. The lead room passed to TextChip reserves the dot and
 * its spacing, so TextChip starts the text after them.
 */
#include "widgets/status_pill.h"

#include <QPainter>

#include "widgets/card.h"
#include "widgets/theme.h"

namespace orvanti {

namespace {
constexpr double dotDiameter = 7;
constexpr double dotSpacing = 6;
}  // namespace

StatusPill::StatusPill(QString text, Kind kind, QWidget* parent)
    : TextChip(std::move(text),
               {.padH = 10, .padV = 4, .lead = dotDiameter + dotSpacing, .leadHeight = dotDiameter},
               parent),
      kind_(kind) {}

QColor StatusPill::tone(Kind kind) {
    switch (kind) {
        case Kind::good:
            return Theme::accent;
        case Kind::attention:
            return Theme::warning;
        case Kind::neutral:
            return Theme::inkSecondary;
    }
    // Reached only for a value outside the enum.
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

void StatusPill::setKind(Kind kind) {
    // The same kind does not repaint. The kind changes only colours, not size, so geometry is not
    // updated.
    if (kind == kind_) return;
    kind_ = kind;
    update();
}

void StatusPill::paintChip(QPainter& painter, const QRectF& chip) const {
    // A corner radius of half the height turns the ends into semicircles.
    paintRoundedBox(painter, chip, chip.height() / 2, softTone(kind_), Qt::transparent, 0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tone(kind_));
    painter.drawEllipse(
        QRectF(shape().padH, chip.center().y() - dotDiameter / 2, dotDiameter, dotDiameter));
    painter.restore();
}

QColor StatusPill::textColor() const {
    return tone(kind_);
}

}  // namespace orvanti
