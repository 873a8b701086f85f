#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry.h"
#include "tracking/pose.h"

namespace orvanti {

// A head direction in degrees: a calibration dot as the camera saw it, a calibration's centre, the
// expected head direction at a display position, or a head-angle shift.
struct CalPoint {
    double yaw = 0;
    double pitch = 0;

    friend bool operator==(const CalPoint&, const CalPoint&) = default;
};

// One training sample of the gaze models: a pose as measured (angles not distance-normalised) and
// the display position looked at, in fractions of the display (u to the right, v downward).
struct GazeSample {
    double yaw = 0;
    double pitch = 0;
    std::optional<double> eyeX;
    std::optional<double> eyeY;
    std::optional<double> eyeOpen;
    double faceHeight = 0;
    double faceX = 0;
    double faceY = 0;
    double u = 0;
    double v = 0;
    // True while the user followed an eyes-only dot: such samples train only the full model.
    std::optional<bool> eyesOnly;

    static GazeSample from(const Pose& pose, double u, double v,
                           std::optional<bool> eyesOnly = std::nullopt);
    // The sample's first eight fields.
    Pose pose() const;
    // Every number present is finite.
    bool isFinite() const;
    // Groups samples by target: `u`, a comma and `v`, each in the shortest text that reads back
    // exactly, so samples share a key only when both coordinates are exactly equal.
    std::string targetKey() const;

    friend bool operator==(const GazeSample&, const GazeSample&) = default;
};

// A head-angle correction learned at a click, with the face position at that moment.
struct HeadOffset {
    double yaw = 0;
    double pitch = 0;
    double faceX = 0;
    double faceY = 0;

    friend bool operator==(const HeadOffset&, const HeadOffset&) = default;
};

// A linear gaze regression from a feature vector to a display position. `mean` holds one entry
// per feature, `wx` and `wy` the bias first and then one weight per feature.
struct GazeModel {
    std::vector<double> mean;
    std::vector<double> wx;
    std::vector<double> wy;

    static constexpr double ridge = 0.02;
    static constexpr std::size_t minimumRows = 8;
    static constexpr double pivotLimit = 1e-12;

    // Ridge regression over the rows (one target point per row, u as x, v as y); the bias is not
    // regularised. None with fewer than `minimumRows` rows, rows of unequal length, fewer targets
    // than rows, a singular system or a result that is not finite.
    static std::optional<GazeModel> fit(const std::vector<std::vector<double>>& features,
                                        const std::vector<Point>& targets, double lambda);

    // Gaussian elimination with partial pivoting on the largest magnitude (the first of equal
    // magnitudes wins). None when a pivot is not above `pivotLimit` or not a number, or when the
    // solution is not finite. An empty system has an empty solution.
    static std::optional<std::vector<double>> solve(std::vector<std::vector<double>> a,
                                                    std::vector<double> b);

    // Whether the model was fitted for vectors of this length.
    bool accepts(std::size_t featureCount) const;
    // The display position for a feature vector, not clamped. None when the model does not accept
    // the vector's length or the result is not finite.
    std::optional<Point> predict(std::span<const double> features) const;
    std::optional<Point> predict(std::initializer_list<double> features) const {
        return predict(std::span(features.begin(), features.size()));
    }

    friend bool operator==(const GazeModel&, const GazeModel&) = default;
};

// Everything learned for one display. Created from the calibration exercise's dots and samples,
// then changed only by click samples, head offsets and the recorded bounds.
struct ScreenCalibration {
    double referenceFaceHeight = 0.3;
    CalPoint center;
    std::vector<CalPoint> dots;
    std::vector<GazeSample> calibrationSamples;
    std::vector<GazeSample> clickSamples;
    std::optional<std::vector<HeadOffset>> headOffsets;
    std::optional<Rect> bounds;
    std::optional<GazeModel> full;
    std::optional<GazeModel> head;
    std::optional<std::string> eyeSignal;
    std::optional<bool> eyesHelp;

    static constexpr double defaultReferenceFaceHeight = 0.3;
    static constexpr std::size_t clickSamplesKept = 200;

    struct SelfCheck {
        double heldOut = 0;
        double spread = 0;
        friend bool operator==(const SelfCheck&, const SelfCheck&) = default;
    };

    // A record with every field at its default; decoding fills it in.
    ScreenCalibration() = default;
    // A new calibration from the exercise's dots (in target order) and samples, with the current
    // eye signal. Samples holding a non-finite number are left out.
    ScreenCalibration(const std::vector<CalPoint>& dots, const std::vector<GazeSample>& samples);

    // Fits both models again from the calibration samples followed by the click samples.
    void refit();
    // The gaze point for a pose as measured, each coordinate clamped to 0...1; none when no model
    // can be used or the prediction is not finite.
    std::optional<Point> estimate(const Pose& pose) const;
    // The full model when it may be used with the current eye signal, else null.
    const GazeModel* eyeModel() const;
    // Keeps a click sample (the newest `clickSamplesKept`) and refits. A sample holding a
    // non-finite number is ignored.
    void addClick(const GazeSample& sample);
    // Leave-one-target-out error of the full (eyes) or head model, in fractions of the display.
    std::optional<SelfCheck> selfCheck(bool eyes) const;

    // The stored eye signal, absent read as "vision".
    std::string_view storedEyeSignal() const;

    // Head offsets and the head-position shift (tracking/head_offsets.cpp).
    struct FacePosition {
        double x = 0.5;
        double y = 0.5;
        friend bool operator==(const FacePosition&, const FacePosition&) = default;
    };
    struct OffsetAtFace {
        double offset = 0;
        double face = 0;
    };
    // The head-angle correction as a function of the face position: fitted once from the kept
    // offsets, so that a frame only reads it.
    struct HeadShift {
        // An offset against the face position along one axis.
        struct Line {
            double base = 0;  // the offset at the reference face position
            double slope = 0;
            double reference = 0;
            bool sloped = false;  // without a slope the offset is the same everywhere
            double at(double face) const {
                return sloped ? base + slope * (face - reference) : base;
            }
        };
        double weight = 0;
        Line yaw;
        Line pitch;

        CalPoint at(const Pose& pose) const {
            return {weight * yaw.at(pose.faceX), weight * pitch.at(pose.faceY)};
        }
    };
    static constexpr double largestYawOffset = 25;
    static constexpr double largestPitchOffset = 20;
    static constexpr std::size_t headOffsetsKept = 30;

    // Where the face sat in the camera image during the calibration (upper medians).
    FacePosition referenceFace() const;
    // The distance-normalised head direction the calibration expects at a display position
    // (fractions of the display, y down).
    CalPoint expectedHead(Point target) const;
    // Learns from a click on `target` (fractions of the display) with the pose as measured.
    void addHeadOffset(const Pose& pose, Point target);
    // The offsets that are not outliers, in their order.
    static std::vector<HeadOffset> inliers(const std::vector<HeadOffset>& offsets);
    // A damped straight-line fit of offset against face position; 0 everywhere for no pairs.
    static HeadShift::Line shiftLine(const std::vector<OffsetAtFace>& pairs, double reference);
    // That line read at `at`.
    static double shift(const std::vector<OffsetAtFace>& pairs, double at, double reference);
    // The correction as a function of the face position; (0, 0) everywhere while too few
    // offsets are known.
    HeadShift headShift() const;
    // The head-angle correction for the pose's face position.
    CalPoint shift(const Pose& pose) const;

    friend bool operator==(const ScreenCalibration&, const ScreenCalibration&) = default;
};

}  // namespace orvanti
