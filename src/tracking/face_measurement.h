#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "platform/face_analyzer.h"
#include "tracking/pose.h"

namespace orvanti {

// Limits processing to a frame rate whatever the camera delivers. A frame may come a little
// before its slot; slots never pile up behind a slow or paused stream.
class FramePacer {
public:
    static constexpr double tolerance = 0.012;

    explicit FramePacer(double rate) : period_(1.0 / rate) {}

    // Whether a frame arriving at `now` is to be processed.
    bool due(double now) const { return !(now < nextFrameDue_ - tolerance); }
    // Books the slot of a frame processed at `now`: the next one is a period after the previous
    // slot, but never earlier than this frame's own time.
    void take(double now) {
        nextFrameDue_ = (nextFrameDue_ > now - period_ ? nextFrameDue_ : now - period_) + period_;
    }
    double nextFrameDue() const { return nextFrameDue_; }

private:
    double period_;
    double nextFrameDue_ = 0;
};

// Narrowest face box accepted, as a fraction of the image width.
inline constexpr double minFaceWidth = 0.08;

// The widest face at least minFaceWidth wide; the first of equally wide faces wins.
std::optional<platform::FaceObservation> chooseFace(
    const std::vector<platform::FaceObservation>& faces);

// Head angles in degrees and the face box, unsmoothed.
struct FaceMeasurement {
    double yaw = 0;
    double pitch = 0;
    double faceHeight = 0;
    double faceX = 0;
    double faceY = 0;
    friend bool operator==(const FaceMeasurement&, const FaceMeasurement&) = default;
};

// None when an angle is missing or any value is not finite: such a face counts as no face.
std::optional<FaceMeasurement> measureFace(const platform::FaceObservation& face);

// The eye reading from the face landmarks: pupil offset from the eye box's centre and the box's
// height, both in eye widths, averaged over the two eyes with weight width squared (the nearer
// eye counts more). None when no eye is usable or a term is not finite.
std::optional<EyeReading> eyeReading(const platform::FaceLandmarks& landmarks);

// The element at index count / 2 of the sorted values (the upper of two middle ones).
double upperMedian(std::vector<double> values);

// Blink rejection and position smoothing over recent eye readings.
class EyeHistory {
public:
    static constexpr std::size_t opennessHistory = 150;
    static constexpr std::size_t positionHistory = 3;
    // Readings are judged against the typical openness once this many are known.
    static constexpr std::size_t blinkMinimum = 15;
    static constexpr double blinkRatio = 0.6;

    // None for a blink (its openness still joins the history); otherwise the median of the last
    // three positions with this reading's openness.
    std::optional<EyeReading> accept(const EyeReading& reading);
    // Upper median of the openness history; none while it is empty.
    std::optional<double> typicalOpenness() const;

    void clearPositions() { recentEyes_.clear(); }
    void clearOpenness() { recentOpenness_.clear(); }
    std::size_t opennessCount() const { return recentOpenness_.size(); }

private:
    std::deque<std::pair<double, double>> recentEyes_;
    std::deque<double> recentOpenness_;
};

}  // namespace orvanti
