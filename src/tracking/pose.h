#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace orvanti {

// A gaze feature vector: the five head features, then up to three eye features. Held in place,
// so that the predictions made on every frame allocate nothing.
class GazeFeatures {
public:
    static constexpr std::size_t capacity = 8;

    void push_back(double value) { values_[size_++] = value; }
    std::size_t size() const { return size_; }
    const double* data() const { return values_.data(); }
    const double* begin() const { return values_.data(); }
    const double* end() const { return values_.data() + size_; }
    double operator[](std::size_t i) const { return values_[i]; }
    // A row for the model fits, which keep their rows.
    operator std::vector<double>() const { return {begin(), end()}; }

private:
    std::array<double, capacity> values_{};
    std::size_t size_ = 0;
};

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

    // Gaze features (tracking/pose.cpp).
    // Yaw and pitch converted to the distance of the reference face height; all else unchanged.
    Pose normalized(double reference) const;
    // The five head features, then with `eyes` the two eye-position features and, unless the
    // current eye signal is "vision", the openness feature. None when eye features are wanted
    // and the eye values they need are missing.
    std::optional<GazeFeatures> gazeFeatures(double reference, bool eyes) const;
    // The same for a given eye signal.
    std::optional<GazeFeatures> gazeFeatures(double reference, bool eyes,
                                             std::string_view signal) const;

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
