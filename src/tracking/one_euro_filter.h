#pragma once

#include <optional>

namespace orvanti {

// A one-euro low-pass filter for one scalar signal: little smoothing when the signal moves fast,
// much when it rests. A value type held in its owner's fields.
struct OneEuroFilter {
    OneEuroFilter(double minCutoff, double beta, double derivativeCutoff)
        : minCutoff(minCutoff), beta(beta), derivativeCutoff(derivativeCutoff) {}

    double minCutoff = 1.0;         // Hz
    double beta = 0.0;              // how fast the cutoff rises with the signal's speed
    double derivativeCutoff = 1.0;  // Hz, for the speed estimate
    std::optional<double> value;
    double derivative = 0;  // signal units per second
    std::optional<double> lastTime;

    // The filtered value of sample x at time t (seconds). The first sample, and one whose time
    // does not move forward, restarts the state from x. A non-finite sample is handed back
    // without touching the state, so one bad measurement cannot poison every later output.
    double filter(double x, double t);
    // Forgets the state, keeping the parameters.
    void reset();

    friend bool operator==(const OneEuroFilter&, const OneEuroFilter&) = default;
};

}  // namespace orvanti
