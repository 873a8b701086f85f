/*
 * Learns how far the user's head direction strays from what the calibration predicts, and how that
 * offset depends on where the face sits in the camera frame. addHeadOffset() compares a normalised
 * pose with expectedHead() for the target in view and keeps a bounded history of the differences.
 * headShift() drops outliers with inliers(), fits one damped line per axis of offset against face
 * position with shiftLine(), and weights the result by how many offsets are left. referenceFace()
 * gives the face position at which both lines are read.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "tracking/screen_calibration.h"

namespace orvanti {

namespace {

constexpr std::size_t fewestFiltered = 5;
// Outlier limit as a multiple of the median absolute deviation; smallestLimit keeps that limit
// from collapsing when offsets agree closely.
constexpr double spreadFactor = 3;
constexpr double smallestLimit = 1;
constexpr std::size_t fewestForSlope = 8;
constexpr double slopeDamping = 0.0005;
constexpr std::size_t fewestInliers = 3;
// Keeps the weight finite for a group at zero distance from the target: 1 / 0.001 = 1000.
constexpr double distanceTerm = 0.001;

// The element at count / 2 of the sorted values: of two middle values the upper one.
double upperMedian(std::vector<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    // Partial sort only; the vector is a copy, so the caller's order is kept.
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

template <class T, class Field>
std::vector<double> collect(const std::vector<T>& items, Field field) {
    std::vector<double> values;
    values.reserve(items.size());
    for (const auto& item : items) values.push_back(field(item));
    return values;
}

}  // namespace

ScreenCalibration::FacePosition ScreenCalibration::referenceFace() const {
    if (calibrationSamples.empty()) return {};
    return {upperMedian(collect(calibrationSamples, [](const GazeSample& s) { return s.faceX; })),
            upperMedian(collect(calibrationSamples, [](const GazeSample& s) { return s.faceY; }))};
}

CalPoint ScreenCalibration::expectedHead(Point target) const {
    struct Group {
        std::string key;
        double u;
        double v;
        std::vector<double> yaws;
        std::vector<double> pitches;
    };
    // Groups in order of first appearance, so that the weighted sums add up the same way each time.
    std::vector<Group> groups;
    for (const auto& sample : calibrationSamples) {
        // Samples with eyesOnly set are left out of the head estimate.
        if (sample.eyesOnly == true) continue;
        // The same grouping as the self-check's.
        std::string key = sample.targetKey();
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const Group& g) { return g.key == key; });
        if (group == groups.end()) {
            group = groups.insert(groups.end(), {std::move(key), sample.u, sample.v, {}, {}});
        }
        const Pose normalized = sample.pose().normalized(referenceFaceHeight);
        group->yaws.push_back(normalized.yaw);
        group->pitches.push_back(normalized.pitch);
    }

    double weights = 0;
    double yaw = 0;
    double pitch = 0;
    for (auto& group : groups) {
        const double du = group.u - target.x;
        const double dv = group.v - target.y;
        // Inverse squared distance: a group on the target weighs 1000, one at squared distance 1
        // about 1, so the nearest targets dominate.
        const double w = 1 / (du * du + dv * dv + distanceTerm);
        weights += w;
        yaw += w * upperMedian(std::move(group.yaws));
        pitch += w * upperMedian(std::move(group.pitches));
    }
    // Written so that NaN weights also fall back to center.
    if (!(weights > 0)) return center;
    return {yaw / weights, pitch / weights};
}

void ScreenCalibration::addHeadOffset(const Pose& pose, Point target) {
    const Pose n = pose.normalized(referenceFaceHeight);
    const CalPoint e = expectedHead(target);
    const HeadOffset offset{n.yaw - e.yaw, n.pitch - e.pitch, pose.faceX, pose.faceY};
    // Negated so that NaN offsets are rejected too.
    if (!(std::abs(offset.yaw) < largestYawOffset && std::abs(offset.pitch) < largestPitchOffset))
        return;
    // A number that is not finite could never be stored again, and would cost the calibration.
    if (!std::isfinite(offset.faceX) || !std::isfinite(offset.faceY)) return;
    auto& offsets = headOffsets ? *headOffsets : headOffsets.emplace();
    offsets.push_back(offset);
    // Only the newest headOffsetsKept offsets are kept; the oldest go first.
    if (offsets.size() > headOffsetsKept)
        offsets.erase(offsets.begin(),
                      offsets.end() - static_cast<std::ptrdiff_t>(headOffsetsKept));
}

std::vector<HeadOffset> ScreenCalibration::inliers(const std::vector<HeadOffset>& offsets) {
    // With fewer than 5 offsets there is no reliable spread, so all are kept.
    if (offsets.size() < fewestFiltered) return offsets;
    const auto yaws = collect(offsets, [](const HeadOffset& o) { return o.yaw; });
    const auto pitches = collect(offsets, [](const HeadOffset& o) { return o.pitch; });
    const double my = upperMedian(yaws);
    const double mp = upperMedian(pitches);
    const auto limit = [](const std::vector<double>& values, double median) {
        const auto deviations =
            collect(values, [median](double v) { return std::abs(v - median); });
        // Yaws with a median deviation of 0.2 give 0.6, which is raised to 1.
        return std::max(spreadFactor * upperMedian(deviations), smallestLimit);
    };
    const double yawLimit = limit(yaws, my);
    const double pitchLimit = limit(pitches, mp);
    std::vector<HeadOffset> kept;
    for (const auto& o : offsets) {
        // An offset must pass on both axes; one outlying axis drops the whole offset.
        if (std::abs(o.yaw - my) <= yawLimit && std::abs(o.pitch - mp) <= pitchLimit)
            kept.push_back(o);
    }
    return kept;
}

ScreenCalibration::HeadShift::Line ScreenCalibration::shiftLine(
    const std::vector<OffsetAtFace>& pairs, double reference) {
    // Nothing to fit: no shift rather than 0 / 0.
    if (pairs.empty()) return {};
    const double n = static_cast<double>(pairs.size());
    double mo = 0;
    double mf = 0;
    for (const auto& pair : pairs) {
        mo += pair.offset;
        mf += pair.face;
    }
    mo /= n;
    mf /= n;
    // Fewer than 8 pairs give a level line at the mean offset.
    if (pairs.size() < fewestForSlope) return {mo, 0, reference, false};
    double sxy = 0;
    double sxx = 0;
    for (const auto& pair : pairs) {
        sxy += (pair.face - mf) * (pair.offset - mo);
        sxx += (pair.face - mf) * (pair.face - mf);
    }
    // Damped so that offsets seen from nearly one face position do not give a steep slope.
    const double slope = sxy / (sxx + slopeDamping * n);
    // The line is expressed by its value at the reference face position rather than at the mean
    // one.
    return {mo + slope * (reference - mf), slope, reference, true};
}

double ScreenCalibration::shift(const std::vector<OffsetAtFace>& pairs, double at,
                                double reference) {
    return shiftLine(pairs, reference).at(at);
}

ScreenCalibration::HeadShift ScreenCalibration::headShift() const {
    if (!headOffsets) return {};
    const auto kept = inliers(*headOffsets);
    if (kept.size() < fewestInliers) return {};
    const auto face = referenceFace();
    std::vector<OffsetAtFace> yaws;
    std::vector<OffsetAtFace> pitches;
    yaws.reserve(kept.size());
    pitches.reserve(kept.size());
    for (const auto& o : kept) {
        yaws.push_back({o.yaw, o.faceX});
        pitches.push_back({o.pitch, o.faceY});
    }
    const double n = static_cast<double>(kept.size());
    // Few offsets are trusted less: the shift grows toward its full size as they accumulate.
    return {n / (n + 4), shiftLine(yaws, face.x), shiftLine(pitches, face.y)};
}

CalPoint ScreenCalibration::shift(const Pose& pose) const {
    return headShift().at(pose);
}

}  // namespace orvanti
