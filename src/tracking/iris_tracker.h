#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "platform/eye_network.h"
#include "platform/face_analyzer.h"
#include "tracking/eye_landmark_reader.h"
#include "tracking/pose.h"

namespace orvanti {

// The eye-landmark reader: crops each eye out of the camera frame, aligned on its corners, runs the
// eye network on the crop and turns the predicted iris centre and eyelid points into one
// `EyeReading`: the iris offset along the eye (positive toward the network's second corner, turned
// back for a mirrored eye) and across it (positive upward), both in eye widths, and the eye's
// openness. Used on the camera queue only, one call at a time: the network's input buffer is
// shared by every eye.
class IrisTracker final : public EyeLandmarkReader {
public:
    // One eye's reading with its weight (the eye's corner distance in the frame, squared).
    struct WeightedReading {
        EyeReading reading;
        double weight = 0;
        friend bool operator==(const WeightedReading&, const WeightedReading&) = default;
    };

    // "iris2" when the eye-landmark network is installed, "vision" otherwise; follows the model
    // file's presence, not whether it loads.
    static std::string signal();
    // Set once at start-up by whoever looks for the model file (the composition root, with the
    // path it gives `create`).
    static void setModelAvailable(bool available);

    // A reader on `network` loaded from `modelPath`; none without a path or when loading fails
    // (the head tracker then reads the eyes from the face landmarks).
    static std::unique_ptr<IrisTracker> create(std::unique_ptr<platform::EyeNetwork> network,
                                               const std::optional<std::string>& modelPath);

    // Maps the frame onto the 64 × 64 crop: the eye's corners `a` and `b` (image coordinates) land
    // 64 / 2.3 pixels apart on a horizontal line through the crop's centre, `a` on the left, or on
    // the right when `mirrored`.
    static platform::AffineTransform cropTransform(Point a, Point b, bool mirrored);

    // Both eyes of a face from its landmarks (the left eye's region first), each converted to the
    // image's coordinates.
    std::optional<EyeReading> reading(const platform::ImageBuffer& image,
                                      const platform::NormalizedRect& faceBox,
                                      const platform::FaceLandmarks& landmarks) override;

    // Both eyes of a face: their contours in image coordinates, in the order left eye, right eye
    // (either may be empty). Eyes with 3 points or fewer are left out; with two eyes left, the one
    // further right in the image is mirrored so that both crops show the eye the same way round.
    // The readings are averaged with their weights; none when no eye gives one.
    std::optional<EyeReading> reading(const platform::ImageBuffer& image,
                                      std::span<const std::vector<Point>> eyes);

    // One eye from its contour in image coordinates; none when the eye or the network's answer is
    // implausible.
    std::optional<WeightedReading> reading(const platform::ImageBuffer& image,
                                           std::span<const Point> eye, bool mirrored);

    IrisTracker(const IrisTracker&) = delete;
    IrisTracker& operator=(const IrisTracker&) = delete;

private:
    explicit IrisTracker(std::unique_ptr<platform::EyeNetwork> network);

    std::unique_ptr<platform::EyeNetwork> network_;
    std::vector<float> input_;  // reused for every crop
};

}  // namespace orvanti
