#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/display_source.h"
#include "tracking/calibration_json.h"
#include "tracking/pose.h"

namespace orvanti {

// What the settings window shows, derived from the settings and the live state on every redraw.

// Slider values. A value that is not a finite number, or too large to show as a whole number,
// reads "—".
std::string formatMilliseconds(double value);  // 300 → "300 ms" (fraction dropped)
std::string formatPercent(double value);       // 0.55 → "55%" (rounded, halves away from zero)
std::string formatSeconds(double value);       // 2 → "2.0 s"

// "yaw -12°  pitch 3°  → Studio": the angles with their fractions dropped, "—" for a missing
// display name (or an angle that is not a number). None without a pose.
std::optional<std::string> liveReading(const std::optional<Pose>& pose,
                                       const std::optional<std::string>& gazeDisplay);

// Some display has no calibration (false for no displays) / some display has one.
bool needsCalibration(const std::vector<Display>& displays, const CalibrationTable& calibration);
bool hasCalibration(const std::vector<Display>& displays, const CalibrationTable& calibration);

struct StatusChoice {
    enum class Kind { good, attention, neutral };
    std::string text;
    Kind kind = Kind::neutral;

    friend bool operator==(const StatusChoice&, const StatusChoice&) = default;
};

// The pill of the status card.
StatusChoice statusCardPill(bool enabled, bool needsCalibration,
                            const std::vector<std::string>& driftedDisplays, bool layoutChanged);

// The pill of one display in the "Screens" section.
StatusChoice displayPill(const Display& display, const CalibrationTable& calibration,
                         const std::vector<std::string>& driftedDisplays, bool layoutChanged);

struct ScreensButton {
    enum class Action { recalibrate, calibrateMissing };
    std::string title;
    bool primary = false;
    Action action = Action::recalibrate;

    friend bool operator==(const ScreensButton&, const ScreensButton&) = default;
};

// The buttons of the "Screens" section, left to right.
std::vector<ScreensButton> screensButtons(bool needsCalibration, bool hasCalibration,
                                          const std::vector<std::string>& driftedDisplays,
                                          bool layoutChanged);

}  // namespace orvanti
