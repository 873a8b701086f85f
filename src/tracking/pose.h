#pragma once

#include <optional>

namespace orvanti {

// One tracked frame, smoothed. Angles in degrees; face measures in normalised camera-image
// coordinates with the origin at the bottom-left. The three eye fields are all present or all
// absent.
struct Pose {
    double yaw = 0;
    double pitch = 0;
    std::optional<double> eyeX;
    std::optional<double> eyeY;
    std::optional<double> eyeOpen;
    double faceHeight = 0;
    double faceX = 0;
    double faceY = 0;

    friend bool operator==(const Pose&, const Pose&) = default;
};

// One raw eye measurement, from the face landmarks or from the eye-landmark reader.
struct EyeReading {
    double x = 0;
    double y = 0;
    double openness = 0;

    friend bool operator==(const EyeReading&, const EyeReading&) = default;
};

}  // namespace orvanti
