/*
 * Curves map elapsed seconds to progress, and Tween drives one value toward a target along a
 * curve. Tween uses its QVariantAnimation only as a clock: each tick maps the current time through
 * the curve, and onChange fires only on a real change. setTarget starts again from the current
 * value, so retargeting mid-animation causes no jump.
 */
#include "widgets/animation.h"

#include <QEasingCurve>
#include <QPointF>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvanti {

namespace {

Curve bezier(double seconds, QPointF c1, QPointF c2) {
    QEasingCurve easing(QEasingCurve::BezierSpline);
    easing.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return {seconds, [easing, seconds](double t) {
                if (seconds <= 0) return 1.0;
                return easing.valueForProgress(std::clamp(t / seconds, 0.0, 1.0));
            }};
}

}  // namespace

Curve Curve::spring(double response) {
    const double omega = 2 * std::numbers::pi / response;
    // A critically damped rise. At t = response, omega * t = 2π and progress is 1 - (1 +
    // 2π)e^(-2π), about 0.986. At twice that time, apply snaps to the target.
    return {2 * response, [omega](double t) {
                if (t <= 0) return 0.0;
                return 1 - (1 + omega * t) * std::exp(-omega * t);
            }};
}

Curve Curve::easeInOut(double seconds) {
    return bezier(seconds, {0.42, 0}, {0.58, 1});
}

Curve Curve::easeOut(double seconds) {
    return bezier(seconds, {0, 0}, {0.58, 1});
}

Tween::Tween(Curve curve, std::function<void()> onChange, QObject* parent)
    : QObject(parent), curve_(std::move(curve)), onChange_(std::move(onChange)) {
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    // Whole milliseconds with a minimum of 1: 0.25 s becomes 250.
    animation_.setDuration(std::max(1, static_cast<int>(std::lround(curve_.duration * 1000))));
    QObject::connect(&animation_, &QVariantAnimation::valueChanged, this,
                     [this] { apply(animation_.currentTime() / 1000.0); });
}

bool Tween::running() const {
    return animation_.state() == QAbstractAnimation::Running;
}

void Tween::setTarget(double target) {
    // Skips a restart when the tween is already heading to this target or already resting on it.
    if (target == to_ && (running() || value_ == target)) return;
    animation_.stop();
    from_ = value_;
    to_ = target;
    animation_.start();
}

void Tween::jumpTo(double value) {
    animation_.stop();
    from_ = to_ = value;
    if (value_ == value) return;
    value_ = value;
    if (onChange_) onChange_();
}

void Tween::finish() {
    if (!running()) return;
    animation_.stop();
    apply(curve_.duration);
}

void Tween::setElapsed(double seconds) {
    apply(seconds);
}

void Tween::apply(double seconds) {
    const double next =
        seconds >= curve_.duration ? to_ : from_ + (to_ - from_) * curve_.at(seconds);
    if (next == value_) return;
    value_ = next;
    if (onChange_) onChange_();
}

}  // namespace orvanti
