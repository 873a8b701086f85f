/*
 * Lays out a ThemeSlider between two caption labels in a row without margins, and binds the slider
 * to the stored number through bindSlider.
 */
#include "widgets/captioned_slider.h"

#include <QHBoxLayout>

#include "widgets/binding.h"
#include "widgets/text_label.h"
#include "widgets/theme.h"
#include "widgets/theme_slider.h"

namespace orvanti {

CaptionedSlider::CaptionedSlider(Published<double>& value, Range range, const QString& low,
                                 const QString& high, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto caption = [this](const QString& text) {
        auto* label = new TextLabel(text, themeFont(TextStyle::caption), Theme::inkSecondary, this);
        // A fixed horizontal policy keeps each caption at its text width, so the slider, added
        // with stretch 1, takes all the width that remains.
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        return label;
    };
    layout->addWidget(caption(low), 0, Qt::AlignVCenter);
    slider_ = new ThemeSlider(this);
    layout->addWidget(slider_, 1, Qt::AlignVCenter);
    layout->addWidget(caption(high), 0, Qt::AlignVCenter);
    bindSlider(value, slider_, range);
}

}  // namespace orvanti
