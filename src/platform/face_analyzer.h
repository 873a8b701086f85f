#pragma once

#include <optional>
#include <vector>

#include "platform/camera.h"

namespace orvanti::platform {

// Camera-side geometry: normalised coordinates with the origin at the bottom-left corner, y up.
struct NormalizedPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const NormalizedPoint&, const NormalizedPoint&) = default;
};

struct NormalizedRect {
    double x = 0;  // left edge
    double y = 0;  // bottom edge
    double width = 0;
    double height = 0;

    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    friend bool operator==(const NormalizedRect&, const NormalizedRect&) = default;
};

// One face found in an image. The box is in normalised image coordinates; the angles are in
// radians, absent when the analysis could not estimate them.
struct FaceObservation {
    NormalizedRect boundingBox;
    std::optional<double> yaw;
    std::optional<double> pitch;

    friend bool operator==(const FaceObservation&, const FaceObservation&) = default;
};

// Eye regions of one face, each a list of points normalised to the face's bounding box. A region
// the analysis did not produce is absent; a present region may still hold no points.
struct FaceLandmarks {
    std::optional<std::vector<NormalizedPoint>> leftEye;
    std::optional<std::vector<NormalizedPoint>> rightEye;
    std::optional<std::vector<NormalizedPoint>> leftPupil;
    std::optional<std::vector<NormalizedPoint>> rightPupil;

    friend bool operator==(const FaceLandmarks&, const FaceLandmarks&) = default;
};

// The landmark result for one face: the face's box and, when found, its landmarks.
struct LandmarkObservation {
    NormalizedRect boundingBox;
    std::optional<FaceLandmarks> landmarks;

    friend bool operator==(const LandmarkObservation&, const LandmarkObservation&) = default;
};

// A region's points in pixels of an image of the given size, origin still bottom-left.
inline std::vector<NormalizedPoint> pointsInImage(const std::vector<NormalizedPoint>& region,
                                                  const NormalizedRect& faceBox, int imageWidth,
                                                  int imageHeight) {
    std::vector<NormalizedPoint> out;
    out.reserve(region.size());
    for (const auto& p : region) {
        out.push_back({(faceBox.x + p.x * faceBox.width) * imageWidth,
                       (faceBox.y + p.y * faceBox.height) * imageHeight});
    }
    return out;
}

// Face detection and landmarks on camera frames. Used from one thread at a time (the tracker's
// queue), so an implementation may keep state between calls, such as tracking a face from one
// frame to the next. Failures give no result rather than an error.
class FaceAnalyzer {
public:
    virtual ~FaceAnalyzer() = default;

    // Every face in the image, in the analysis's own order.
    virtual std::vector<FaceObservation> faces(const ImageBuffer& image) = 0;
    // Landmarks for one face returned by faces() on the same image; none when the analysis fails.
    virtual std::optional<LandmarkObservation> landmarks(const ImageBuffer& image,
                                                         const FaceObservation& face) = 0;
};

}  // namespace orvanti::platform
