#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "vision/face_measure.h"

// dlib's frontal face detector and 68-point shape model behind a small surface, so that one file
// alone instantiates their heavy templates (and is built optimised even in debug builds: see
// CMakeLists.txt). Grey images and pixel coordinates as in face_measure.h.

namespace orvanti::vision {

using Landmarks = std::array<PixelPoint, 68>;

// The shape model, read once per process and shared: it holds about 100 MB.
class ShapeModel {
public:
    // None when the file is missing or not a 68-point model. Thread-safe; a model already read
    // from the same path is shared.
    static std::shared_ptr<const ShapeModel> load(const std::string& path);

    // The 68 landmarks of the face in `box` (whose coordinates must be finite and of a sane
    // size: the fit rounds them to whole pixels).
    Landmarks fit(const GreyView& image, const PixelRect& box) const;

    struct Data;
    explicit ShapeModel(std::unique_ptr<Data> data);
    ~ShapeModel();
    ShapeModel(const ShapeModel&) = delete;
    ShapeModel& operator=(const ShapeModel&) = delete;

private:
    std::unique_ptr<Data> data_;
};

// The frontal face detector (HOG features and a linear classifier over a pyramid of scales).
class FaceDetector {
public:
    // No detector yet: it finds no face. Cheap, unlike load().
    FaceDetector();
    // The detector, unpacked from dlib's built-in model (a good part of a second).
    static FaceDetector load();
    ~FaceDetector();
    FaceDetector(FaceDetector&&) noexcept;
    FaceDetector& operator=(FaceDetector&&) noexcept;

    struct Detection {
        double score = 0;
        PixelRect box;
    };
    // Every face the detector reports in the image, with its confidence.
    std::vector<Detection> detect(const GreyView& image);

private:
    struct Detector;
    std::unique_ptr<Detector> detector_;
};

}  // namespace orvanti::vision
