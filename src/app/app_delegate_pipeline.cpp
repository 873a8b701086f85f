// The per-frame pipeline: from a tracked pose to the display and the window or pane looked at,
// the gaze point and its dot.
#include "app/app_delegate.h"

namespace orvanti {

void AppDelegate::handle(const std::optional<Pose>& pose) {
    state.pose = pose;
    if (calibration) {
        calibration->add(pose, false);
        return;
    }
}

CalibrationTable AppDelegate::connectedCalibration() const {
    CalibrationTable table;
    const auto& stored = settings.calibration();
    for (const auto& display : displays) {
        if (auto it = stored.find(display.uuid); it != stored.end()) {
            table.insert_or_assign(display.uuid, it->second);
        } else {
            table.erase(display.uuid);
        }
    }
    return table;
}

ScreenDots AppDelegate::adjustedScreens(const Pose& /*pose*/,
                                        const CalibrationTable& /*calibrations*/) {
    return {};
}

std::optional<Point> AppDelegate::smoothedGazePoint(const Pose& /*pose*/,
                                                    const Display& /*display*/,
                                                    const CalibrationTable& /*calibrations*/) {
    return std::nullopt;
}

std::optional<Point> AppDelegate::gazePoint(const Pose& /*pose*/, const Display& /*display*/,
                                            const CalibrationTable& /*calibrations*/) const {
    return std::nullopt;
}

bool AppDelegate::mouseRecentlyUsed() const {
    return false;
}

std::optional<bool> AppDelegate::eyeVote(const Pose& /*pose*/,
                                         const std::optional<std::string>& /*from*/,
                                         const std::string& /*to*/,
                                         const CalibrationTable& /*calibrations*/) {
    return std::nullopt;
}

}  // namespace orvanti
