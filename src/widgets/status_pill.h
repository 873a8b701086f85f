#pragma once

#include <QColor>
#include <QString>

#include "widgets/text_chip.h"

namespace orvanti {

// A coloured dot and a short status text in a capsule of the kind's soft tone.
class StatusPill : public TextChip {
    Q_OBJECT

public:
    enum class Kind { good, attention, neutral };

    StatusPill(QString text, Kind kind, QWidget* parent = nullptr);

    // Dot and text colour; capsule colour.
    static QColor tone(Kind kind);
    static QColor softTone(Kind kind);

    Kind kind() const { return kind_; }
    void setKind(Kind kind);

protected:
    void paintChip(QPainter& painter, const QRectF& chip) const override;
    QColor textColor() const override;

private:
    Kind kind_;
};

}  // namespace orvanti
