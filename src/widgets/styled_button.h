#pragma once

#include <QPushButton>

#include "widgets/animation.h"

namespace orvanti {

class DropShadow;

enum class ButtonStyle { primary, secondary };

// The windows' push button in one of two looks that share one drawing. Primary: white label on
// the accent; secondary: ink label on white with a border. Pressing darkens it (by 0.08 or 0.04,
// easing out over 0.12 s); disabled, it keeps its colours at opacity 0.45. Large buttons are for
// footers, regular ones for rows.
class StyledButton : public QPushButton {
    Q_OBJECT

public:
    struct Metrics {
        double cornerRadius;
        double fontPixelSize;
        double horizontalPadding;
        double minimumHeight;
    };
    struct Colors {
        QColor label;
        QColor fill;
        QColor outline;
        double pressedBrightness;  // added to every channel while fully pressed
    };

    StyledButton(const QString& text, ButtonStyle style, bool large = false,
                 QWidget* parent = nullptr);

    ButtonStyle buttonStyle() const { return style_; }
    bool large() const { return large_; }
    void setButtonStyle(ButtonStyle style);
    void setLarge(bool large);

    static Metrics metrics(bool large);
    static Colors colors(ButtonStyle style);

    // How far the press darkening has gone, 0…1; finishAnimations() ends the easing at once.
    double pressAmount() const { return press_.value(); }
    void finishAnimations() { press_.finish(); }
    // The fill as drawn now, darkening included (before the disabled opacity).
    QColor currentFill() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void restyle();

    ButtonStyle style_;
    bool large_;
    Tween press_;
    DropShadow* shadow_;
};

}  // namespace orvanti
