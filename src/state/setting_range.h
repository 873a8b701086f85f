#pragma once

namespace orvanti {

// The values a number setting's control offers: min to max in steps of `step`. A stored number is
// read as the nearest of them, the value the control would have written.
struct SettingRange {
    double min;
    double max;
    double step;

    // The number of steps from min to max.
    int steps() const;
    // The step nearest to v, within 0…steps(); v must be finite.
    int stepNearest(double v) const;
    // The value of step k, rounded so that steps of 0.05 read 0.35, not 0.35000000000000003.
    double valueAt(int k) const;
    // The offered value nearest to v; v must be finite.
    double nearest(double v) const { return valueAt(stepNearest(v)); }
};

}  // namespace orvanti
