/*
 * Turns a smoothed Pose into scaled gaze features, first correcting head angles for the face's
 * distance from the camera. The ratio of the reference height to the face height multiplies the
 * tangents of yaw and pitch. There are always five head features; eye features are added only when
 * asked for and present, with openness depending on IrisTracker's signal.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "tracking/iris_tracker.h"
#include "tracking/pose.h"

namespace orvanti {

namespace {

constexpr double faceHeightFloor = 0.01;
constexpr double headScale = 5;
constexpr double eyePositionScale = 20;
constexpr double eyeOpennessScale = 10;
constexpr double radiansPerDegree = std::numbers::pi / 180;

// Greater than 1 when the face is smaller (farther away) than at the reference distance.
double distanceRatio(double reference, double faceHeight) {
    // The 0.01 floor keeps a zero height from dividing by zero; reference 0.2 and height 0.1 give
    // ratio 2.
    return reference / std::max(faceHeight, faceHeightFloor);
}

double atReference(double degrees, double ratio) {
    // Going through tan and atan keeps the result within ±90°: 30° at ratio 2 becomes atan(1.155)
    // ≈ 49.1°.
    return std::atan(std::tan(degrees * radiansPerDegree) * ratio) / radiansPerDegree;
}

}  // namespace

Pose Pose::normalized(double reference) const {
    const double s = distanceRatio(reference, faceHeight);
    Pose result = *this;
    result.yaw = atReference(yaw, s);
    result.pitch = atReference(pitch, s);
    return result;
}

std::optional<GazeFeatures> Pose::gazeFeatures(double reference, bool eyes) const {
    return gazeFeatures(reference, eyes, IrisTracker::signal());
}

std::optional<GazeFeatures> Pose::gazeFeatures(double reference, bool eyes,
                                               std::string_view signal) const {
    const double s = distanceRatio(reference, faceHeight);
    const double x = s * std::tan(yaw * radiansPerDegree);
    const double y = s * std::tan(pitch * radiansPerDegree);
    GazeFeatures features;
    features.push_back(headScale * x);
    features.push_back(headScale * y);
    // x·|x| keeps the sign of x but grows with its square.
    features.push_back(headScale * x * std::abs(x));
    features.push_back(headScale * s * (faceX - 0.5));
    features.push_back(headScale * s * (faceY - 0.5));
    if (!eyes) return features;

    // Asking for eye features without eye values yields none rather than a shorter vector.
    if (!eyeX || !eyeY) return std::nullopt;
    features.push_back(eyePositionScale * s * *eyeX);
    features.push_back(eyePositionScale * s * *eyeY);
    // Openness is a feature only with the eye-landmark reader's signal.
    if (signal == "vision") return features;
    if (!eyeOpen) return std::nullopt;
    features.push_back(eyeOpennessScale * *eyeOpen);
    return features;
}

}  // namespace orvanti
