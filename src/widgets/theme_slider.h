#pragma once

#include <QSlider>

namespace orvanti {

// The theme's horizontal slider: a thin track, the part below the value in the accent, a round
// white knob with a soft shadow, and a ring round the knob while it has focus. Its geometry
// (where the knob is, where a click lands) and its drawing come from one place. It takes the
// wheel only while it has focus (wheelOnlyWhenFocused).
class ThemeSlider : public QSlider {
    Q_OBJECT

public:
    static constexpr int knobDiameter = 16;
    static constexpr int trackHeight = 4;
    static constexpr int height = 22;

    explicit ThemeSlider(QWidget* parent = nullptr);

    // The knob's rectangle at the present value.
    QRect knobRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace orvanti
