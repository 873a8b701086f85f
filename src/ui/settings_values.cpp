/*
 * Turns settings and live state into the texts and choices the settings window shows, using pure
 * functions. The number formatters share one guard that turns non-finite or out-of-range values
 * into a dash. The pill and button functions pick among fixed cases in priority order, and the
 * first match wins.
 */
#include "ui/settings_values.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orvanti {
namespace {

const std::string dash = "\u2014";

// The whole number a value shows as, fraction dropped; none when it has none within 64 bits.
std::optional<std::int64_t> wholeNumber(double value) {
    // 2^63 itself is out of range; every double below it converts exactly.
    constexpr double limit = 9223372036854775808.0;
    // The negative bound is allowed, since -2^63 fits exactly. The cast truncates toward zero,
    // e.g. -12.7 → -12.
    if (!std::isfinite(value) || value >= limit || value < -limit) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::string wholeText(double value) {
    auto whole = wholeNumber(value);
    return whole ? fmt::format("{}", *whole) : dash;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::string formatMilliseconds(double value) {
    auto whole = wholeNumber(value);
    return whole ? fmt::format("{} ms", *whole) : dash;
}

std::string formatPercent(double value) {
    // Scaled and rounded before the guard, e.g. 0.125 → 12.5 → 13 → "13%".
    auto whole = wholeNumber(std::round(value * 100));
    return whole ? fmt::format("{}%", *whole) : dash;
}

std::string formatSeconds(double value) {
    // The guard is only a range check here; the value itself prints with one decimal, e.g. 2.5 →
    // "2.5 s".
    if (!wholeNumber(value)) return dash;
    return fmt::format("{:.1f} s", value);
}

std::optional<std::string> liveReading(const std::optional<Pose>& pose,
                                       const std::optional<std::string>& gazeDisplay) {
    if (!pose) return std::nullopt;
    return fmt::format("yaw {}\u00B0  pitch {}\u00B0  \u2192 {}", wholeText(pose->yaw),
                       wholeText(pose->pitch), gazeDisplay.value_or(dash));
}

bool needsCalibration(const std::vector<Display>& displays, const CalibrationTable& calibration) {
    return std::any_of(displays.begin(), displays.end(),
                       [&](const Display& d) { return !calibration.contains(d.uuid); });
}

bool hasCalibration(const std::vector<Display>& displays, const CalibrationTable& calibration) {
    // Also false for no displays. With two displays and only one calibrated, both this and
    // needsCalibration are true.
    return std::any_of(displays.begin(), displays.end(),
                       [&](const Display& d) { return calibration.contains(d.uuid); });
}

StatusChoice statusCardPill(bool enabled, bool needsCalibration,
                            const std::vector<std::string>& driftedDisplays, bool layoutChanged) {
    using Kind = StatusChoice::Kind;
    // Checked in order. For example, enabled and calibrated, with a drifted display and a changed
    // layout, reads "Accuracy dropped", because drift is tested before layout.
    if (!enabled) return {"Paused", Kind::neutral};
    if (needsCalibration) return {"Needs calibration", Kind::attention};
    if (!driftedDisplays.empty()) return {"Accuracy dropped", Kind::attention};
    if (layoutChanged) return {"Layout changed", Kind::attention};
    return {"Active", Kind::good};
}

StatusChoice displayPill(const Display& display, const CalibrationTable& calibration,
                         const std::vector<std::string>& driftedDisplays, bool layoutChanged) {
    using Kind = StatusChoice::Kind;
    const bool calibrated = calibration.contains(display.uuid);
    // Drift is tested first, even for an uncalibrated display; a changed layout only flags
    // displays that have a calibration.
    if (contains(driftedDisplays, display.uuid)) return {"Recalibrate suggested", Kind::attention};
    if (calibrated && layoutChanged) return {"Check calibration", Kind::attention};
    if (calibrated) return {"Calibrated", Kind::good};
    return {"Not calibrated", Kind::attention};
}

std::vector<ScreensButton> screensButtons(bool needsCalibration, bool hasCalibration,
                                          const std::vector<std::string>& driftedDisplays,
                                          bool layoutChanged) {
    using Action = ScreensButton::Action;
    // Two buttons appear only when some displays are calibrated and others are not, with
    // "Calibrate New…" as the primary one.
    if (needsCalibration && hasCalibration) {
        return {{"Recalibrate All\u2026", false, Action::recalibrate},
                {"Calibrate New\u2026", true, Action::calibrateMissing}};
    }
    // Otherwise there is a single button, primary when a display drifted or the layout changed.
    const bool urgent = !driftedDisplays.empty() || layoutChanged;
    return {{"Recalibrate\u2026", urgent, Action::recalibrate}};
}

}  // namespace orvanti
