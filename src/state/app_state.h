#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "core/published.h"
#include "platform/display_source.h"
#include "tracking/pose.h"

namespace orvanti {

// The live state the windows read. Written by the application core only, on the main thread.
struct AppState {
    // The latest tracked frame; none when no face is seen or the camera is stopped.
    Published<std::optional<Pose>> pose;
    // The name (not the UUID) of the display currently faced.
    Published<std::optional<std::string>> gazeDisplay;
    // The UUID of that display.
    Published<std::optional<std::string>> facingUUID;
    // The smoothed gaze point in global coordinates.
    Published<std::optional<Point>> gazePoint;
    // The connected displays as last read.
    Published<std::vector<Display>> displays;
    // The status line, also the first line of the status menu.
    Published<std::string> statusText;
    // The camera error message; none while the camera works.
    Published<std::optional<std::string>> cameraError;
    // UUIDs of the displays the drift check flagged.
    Published<std::vector<std::string>> driftedDisplays;
    // The calibrated displays were rearranged.
    Published<bool> layoutChanged{false};
};

}  // namespace orvanti
