#pragma once

#include <QBoxLayout>
#include <QColor>
#include <QFont>
#include <QMargins>
#include <QString>

#include "widgets/text_label.h"

class QWidget;

// Small helpers for building a window's rows and columns of labels and controls.
namespace orvanti {

// A row or column of the given spacing and margins, installed on `owner` (none: to be nested).
inline QHBoxLayout* rowLayout(QWidget* owner, int spacing, QMargins margins = {}) {
    auto* layout = new QHBoxLayout(owner);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

inline QVBoxLayout* columnLayout(QWidget* owner, int spacing, QMargins margins = {}) {
    auto* layout = new QVBoxLayout(owner);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

inline TextLabel* text(const QString& content, const QFont& font, const QColor& color) {
    return new TextLabel(content, font, color);
}

}  // namespace orvanti
