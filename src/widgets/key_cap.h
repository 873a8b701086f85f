#pragma once

#include <QString>

#include "widgets/text_chip.h"

namespace orvanti {

// A keyboard key around a short text ("Space", "Esc", "⇧⌘G"): white, outlined, with a hard
// one-pixel bottom edge, which is part of its height.
class KeyCap : public TextChip {
    Q_OBJECT

public:
    explicit KeyCap(QString text, QWidget* parent = nullptr);

protected:
    void paintChip(QPainter& painter, const QRectF& chip) const override;
    QColor textColor() const override;
};

}  // namespace orvanti
