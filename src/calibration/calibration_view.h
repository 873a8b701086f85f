#pragma once

#include <QPointF>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "calibration/calibration_model.h"
#include "core/published.h"
#include "widgets/animation.h"

namespace orvanti {

class Card;
class KeyCap;
class ProgressBar;
class SymbolView;
class TextLabel;

// Draws a calibration model over a whole screen: the nearly opaque light backdrop, the
// instruction card 140 px below the screen's centre, and the dot the user follows. It draws only;
// every text but the key hints comes from the model. A new dot position glides there on a
// critically damped spring (response 0.5 s); sampling shrinks the dot to 0.85 and turns it to
// the accent over 0.3 s.
class CalibrationView : public QWidget {
    Q_OBJECT

public:
    static constexpr double backdropOpacity = 0.97;
    static constexpr int cardOffset = 140;  // card centre below the screen centre
    static constexpr int cardMaxWidth = 580;
    static constexpr int cardRadius = 22;
    static constexpr double ringDiameter = 68;
    static constexpr double coreDiameter = 14;
    static constexpr double samplingScale = 0.85;

    explicit CalibrationView(CalibrationModel& model, QWidget* parent = nullptr);
    ~CalibrationView() override;

    // Stops following the model, which may then go away before the view.
    void detach();

    // Where the card is, in the view's coordinates.
    QRect cardGeometry() const;
    // The dot's centre as drawn now; none while the model has no dot.
    std::optional<QPointF> dotCentre() const;
    // The dot's scale as drawn now: 1 idle, 0.85 sampling.
    double dotScale() const;
    // Ends every running animation at its target.
    void finishAnimations();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class DotLayer;

    void placeCard();
    void setDot(const std::optional<Point>& dot);
    void paintDot(QPainter& painter) const;
    QRectF dotBounds() const;
    void dotChanged();

    Card* card_;
    QWidget* iconBox_;
    SymbolView* icon_;
    TextLabel* step_;
    TextLabel* title_;
    TextLabel* subtitle_;
    QWidget* progressBox_;
    ProgressBar* progress_;
    QWidget* hints_;
    DotLayer* dotLayer_;

    // The dot: where its move started and where it goes, in screen fractions.
    std::optional<Point> dotTarget_;
    Point dotFrom_{};
    Tween dotMove_;       // 0 at dotFrom_, 1 at dotTarget_
    Tween samplingLook_;  // 0 idle, 1 sampling
    QRectF paintedDot_;

    std::vector<Subscription> subscriptions_;
};

}  // namespace orvanti
