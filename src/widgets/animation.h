#pragma once

#include <QObject>
#include <QVariantAnimation>
#include <functional>

namespace orvanti {

// How an animated value travels from its start (0) to its target (1) over time.
struct Curve {
    double duration = 0;                       // seconds until it rests at the target
    std::function<double(double seconds)> at;  // progress that many seconds after the start

    // A critically damped spring, x(t) = 1 − (1 + ωt)·e^(−ωt) with ω = 2π / response; it rests
    // (within 1e-4) after two responses.
    static Curve spring(double response);
    // Cubic Bézier timing curves: ease-in-ease-out (0.42, 0, 0.58, 1) and ease-out (0, 0, 0.58, 1).
    static Curve easeInOut(double seconds);
    static Curve easeOut(double seconds);
};

// A number that moves to each new target along a curve, starting from wherever it is, and calls
// onChange at every step. Main thread only. A test jumps to the end with finish(), or to any
// moment with setElapsed(), without waiting.
class Tween : public QObject {
    Q_OBJECT

public:
    Tween(Curve curve, std::function<void()> onChange, QObject* parent = nullptr);

    double value() const { return value_; }
    double target() const { return to_; }
    bool running() const;

    // Moves to the target along the curve; a target equal to the current one changes nothing.
    void setTarget(double target);
    // Takes the value at once, without animating.
    void jumpTo(double value);
    // Ends a running move at its target.
    void finish();
    // The value that many seconds into the current move.
    void setElapsed(double seconds);

private:
    void apply(double seconds);

    Curve curve_;
    std::function<void()> onChange_;
    QVariantAnimation animation_;
    double from_ = 0;
    double to_ = 0;
    double value_ = 0;
};

}  // namespace orvanti
