/*
 * Maps a value to its nearest step index and back. For example, 0.3–0.7 in steps of 0.05 gives 8
 * steps, and 0.52 goes to step 4, which reads 0.5.
 */
#include "state/setting_range.h"

#include <algorithm>
#include <cmath>

namespace orvanti {

int SettingRange::steps() const {
    return static_cast<int>(std::lround((max - min) / step));
}

int SettingRange::stepNearest(double v) const {
    return static_cast<int>(std::clamp(std::round((v - min) / step), 0.0, double(steps())));
}

double SettingRange::valueAt(int k) const {
    return std::round((min + k * step) * 1e9) / 1e9;
}

}  // namespace orvanti
