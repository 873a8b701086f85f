/*
 * Turns face analysis results into measurements. chooseFace picks one face, measureFace gives its
 * angles and box, and eyeReading derives a pupil offset from the landmarks. EyeHistory filters
 * those readings over time and holds the only state, two deques, so accept must see readings in
 * frame order.
 */
#include "tracking/face_measurement.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvanti {

std::optional<platform::FaceObservation> chooseFace(
    const std::vector<platform::FaceObservation>& faces) {
    const platform::FaceObservation* best = nullptr;
    for (const auto& face : faces) {
        // Written so that a width that is not a number fails.
        if (!(face.boundingBox.width >= minFaceWidth)) continue;
        // Strict greater-than keeps the first of equally wide faces.
        if (!best || face.boundingBox.width > best->boundingBox.width) best = &face;
    }
    if (!best) return std::nullopt;
    return *best;
}

std::optional<FaceMeasurement> measureFace(const platform::FaceObservation& face) {
    if (!face.yaw || !face.pitch) return std::nullopt;
    const auto& box = face.boundingBox;
    // Angles arrive in radians; 0.1 rad becomes about 5.73 degrees.
    const FaceMeasurement m{*face.yaw * 180.0 / std::numbers::pi,
                            *face.pitch * 180.0 / std::numbers::pi, box.height, box.midX(),
                            box.midY()};
    for (double v : {m.yaw, m.pitch, m.faceHeight, m.faceX, m.faceY}) {
        if (!std::isfinite(v)) return std::nullopt;
    }
    return m;
}

std::optional<EyeReading> eyeReading(const platform::FaceLandmarks& landmarks) {
    using Region = std::optional<std::vector<platform::NormalizedPoint>>;
    const std::pair<const Region*, const Region*> pairs[] = {
        {&landmarks.leftEye, &landmarks.leftPupil}, {&landmarks.rightEye, &landmarks.rightPupil}};
    double weights = 0, x = 0, y = 0, openness = 0;
    for (const auto& [eye, pupil] : pairs) {
        if (!*eye || !*pupil || (*pupil)->empty() || (*eye)->empty()) continue;
        const auto& points = **eye;
        const auto p = (*pupil)->front();
        auto [minX, maxX] = std::minmax_element(points.begin(), points.end(),
                                                [](auto& a, auto& b) { return a.x < b.x; });
        auto [minY, maxY] = std::minmax_element(points.begin(), points.end(),
                                                [](auto& a, auto& b) { return a.y < b.y; });
        const double w = maxX->x - minX->x;
        // An eye narrower than 0.01, or one whose width is not a number, is skipped.
        if (!(w > 0.01)) continue;
        const double cx = (minX->x + maxX->x) / 2, cy = (minY->y + maxY->y) / 2;
        const double h = maxY->y - minY->y;
        // For an eye from x 0.40 to 0.50 with its pupil at 0.47, w is 0.1, the offset is 0.2 eye
        // widths and the weight is 0.01.
        const double weight = w * w;
        weights += weight;
        x += weight * (p.x - cx) / w;
        y += weight * (p.y - cy) / w;
        openness += weight * h / w;
    }
    // When no eye is usable, weights stays zero and the reading is none.
    if (!(weights > 0)) return std::nullopt;
    const EyeReading reading{x / weights, y / weights, openness / weights};
    if (!std::isfinite(reading.x) || !std::isfinite(reading.y) || !std::isfinite(reading.openness))
        return std::nullopt;
    return reading;
}

double upperMedian(std::vector<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

std::optional<EyeReading> EyeHistory::accept(const EyeReading& reading) {
    // Typical openness is taken before this reading joins the history; with no history yet, the
    // reading is its own typical and cannot count as a blink.
    const double typical = typicalOpenness().value_or(reading.openness);
    if (recentOpenness_.size() >= opennessHistory) recentOpenness_.pop_front();
    recentOpenness_.push_back(reading.openness);
    // With a typical openness of 0.30 the cut is 0.18, so a reading of 0.15 is a blink; it returns
    // before the positions change, so blinks never enter the position median.
    if (recentOpenness_.size() >= blinkMinimum && reading.openness < blinkRatio * typical) {
        return std::nullopt;
    }
    if (recentEyes_.size() >= positionHistory) recentEyes_.pop_front();
    recentEyes_.emplace_back(reading.x, reading.y);
    std::vector<double> xs, ys;
    for (const auto& [ex, ey] : recentEyes_) {
        xs.push_back(ex);
        ys.push_back(ey);
    }
    // recentEyes_ has just gained an entry, so the median is never taken over an empty list; with
    // two entries it is the larger one.
    return EyeReading{upperMedian(std::move(xs)), upperMedian(std::move(ys)), reading.openness};
}

std::optional<double> EyeHistory::typicalOpenness() const {
    if (recentOpenness_.empty()) return std::nullopt;
    return upperMedian({recentOpenness_.begin(), recentOpenness_.end()});
}

}  // namespace orvanti
