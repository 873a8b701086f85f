#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "platform/camera.h"

namespace orvanti::platform {

// Whether `image` holds every pixel its size and stride promise.
inline bool isComplete(const ImageBuffer& image) {
    return image.width > 0 && image.height > 0 &&
           image.stride >= 3 * static_cast<std::size_t>(image.width) &&
           image.pixels.size() >= image.stride * static_cast<std::size_t>(image.height - 1) +
                                      3 * static_cast<std::size_t>(image.width);
}

// x' = xx·x + xy·y + x0, y' = yx·x + yy·y + y0.
struct AffineTransform {
    double xx = 1, xy = 0, x0 = 0;
    double yx = 0, yy = 1, y0 = 0;

    Point apply(Point p) const { return {xx * p.x + xy * p.y + x0, yx * p.x + yy * p.y + y0}; }
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

// The eye network's input: one 64 × 64 crop, planar R, G, B ([1, 3, 64, 64]).
inline constexpr int eyeCropSide = 64;
inline constexpr std::size_t eyeInputSize = std::size_t{3} * eyeCropSide * eyeCropSide;

// Every output of one run by name, flattened in the network's own order.
using EyeOutputs = std::map<std::string, std::vector<float>, std::less<>>;

// The eye-landmark network and the crop that feeds it. Used from one thread at a time.
class EyeNetwork {
public:
    virtual ~EyeNetwork() = default;

    // Reads the model file; false when it is missing or cannot be read. Called once, first.
    virtual bool load(const std::string& path) = 0;

    // Renders the 64 × 64 crop of `image` that `toCrop` maps onto [0, 64) × [0, 64) into `input`
    // as planar R, G, B in 0…1, with bilinear sampling and the image's edge pixels repeated
    // outward. Coordinates are continuous, y down: pixel (i, j) covers [i, i + 1) × [j, j + 1).
    // False, leaving `input` untouched, for an incomplete image, an input of the wrong size or a
    // transform that cannot be inverted.
    virtual bool crop(const ImageBuffer& image, const AffineTransform& toCrop,
                      std::span<float> input) = 0;

    // Runs the network on `input` (eyeInputSize values, fed as "image"); none when it fails.
    virtual std::optional<EyeOutputs> run(std::span<const float> input) = 0;
};

}  // namespace orvanti::platform
