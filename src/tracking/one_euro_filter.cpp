/*
 * Smooths one scalar per call: the speed estimate is smoothed at derivativeCutoff, and the value's
 * cutoff rises from minCutoff by beta times that speed.
 */
#include "tracking/one_euro_filter.h"

#include <cmath>
#include <numbers>

namespace orvanti {
namespace {

double alpha(double cutoff, double dt) {
    // 1 / (1 + τ / dt) with τ = 1 / (2π·cutoff); at 1 Hz and dt = 1/15 s it is about 0.30.
    return 1.0 / (1.0 + (1.0 / (2.0 * std::numbers::pi * cutoff)) / dt);
}

}  // namespace

double OneEuroFilter::filter(double x, double t) {
    if (!std::isfinite(x)) return x;
    // The negated comparison also restarts when either time is not a number.
    if (!value || !lastTime || !(t > *lastTime)) {
        value = x;
        lastTime = t;
        return x;
    }
    const double dt = t - *lastTime;
    const double dx = (x - *value) / dt;
    derivative += alpha(derivativeCutoff, dt) * (dx - derivative);
    const double cutoff = minCutoff + beta * std::abs(derivative);
    *value += alpha(cutoff, dt) * (x - *value);
    lastTime = t;
    return *value;
}

void OneEuroFilter::reset() {
    value.reset();
    derivative = 0;
    lastTime.reset();
}

}  // namespace orvanti
