#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Measurements on a face whose 68 landmarks are known: head angles, pupils, and the face box
// that goes with a set of landmarks while the face is tracked. Pixel coordinates throughout,
// origin top-left, y down.

namespace orvanti::vision {

struct PixelPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

struct PixelRect {
    double x = 0;  // left
    double y = 0;  // top
    double width = 0;
    double height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// An 8-bit grey image that someone else owns.
struct GreyView {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
};

// Head direction in radians, as the camera sees it in the image as delivered (not mirrored):
// yaw is positive when the face turns toward the image's right edge, pitch is positive when it
// turns up toward the image's top edge. A face looking straight into the lens has both near 0.
struct HeadAngles {
    double yaw = 0;
    double pitch = 0;
};

// Fits a generic 3-D face to six landmarks (68-point scheme: nose tip 30, chin 8, outer eye
// corners 36 and 45, mouth corners 48 and 54), with a pinhole camera whose focal length is the
// image width and whose centre is the image centre. None when the fit fails or is not finite.
std::optional<HeadAngles> headAngles(std::span<const PixelPoint, 68> landmarks, int imageWidth,
                                     int imageHeight);

// Narrowest eye, in pixels from corner to corner, whose pupil is still worth looking for.
inline constexpr double minEyeWidthForPupil = 8.0;

// The pupil of one eye: the centre of the darkest part of the region inside the eye contour
// (six points, corners first and fourth). None when the eye is narrower than
// minEyeWidthForPupil, lies partly outside the image, or shows no contrast.
std::optional<PixelPoint> estimatePupil(const GreyView& image, std::span<const PixelPoint> eye);

// Where the detector's box sits relative to the landmarks it produced: the box's centre offset
// and size in units of the landmarks' spread around their mean. Tracking predicts the next box
// from the last landmarks with it, so a face that does not move gets exactly the box it had.
struct BoxRelation {
    double offsetX = 0;
    double offsetY = 0;
    double width = 0;
    double height = 0;
};

std::optional<BoxRelation> relateBox(const PixelRect& box, std::span<const PixelPoint> landmarks);
PixelRect predictBox(const BoxRelation& relation, std::span<const PixelPoint> landmarks);

// Intersection over union of two boxes; 0 when either is empty.
double overlap(const PixelRect& a, const PixelRect& b);

// A face region shrunk to lookSide x lookSide cells, each the sum of 4 x 4 pixels sampled evenly
// in it: a tracked box is still on the face while its look resembles the look the face had when
// it was last confirmed. The same number of pixels is read whatever the region's size. None when
// less than 4 x 4 pixels of the box lie in the image.
inline constexpr int lookSide = 16;
using Look = std::array<float, std::size_t{lookSide} * lookSide>;
std::optional<Look> lookOf(const GreyView& image, const PixelRect& box);

// The correlation of two looks (1: the same picture, whatever its brightness and contrast; near
// 0: unrelated pictures; -1: one the negative of the other). 0 when either is flat.
double likeness(const Look& a, const Look& b);

// How far a second landmark fit moved from the first, as the root mean square distance between
// corresponding points over the first fit's spread around its mean. A face that is fitted well
// barely moves when fitted again from the box its own landmarks predict; a fit that slid off the
// face keeps sliding. Infinite when the fits differ in size or the first has no spread.
double refitShift(std::span<const PixelPoint> first, std::span<const PixelPoint> second);

// The part of `box` inside a width x height image, in whole pixels (none when nothing of it is
// inside, or it is not finite). Clipped before any conversion to integers, so a box of any size
// or position is safe.
struct PixelRegion {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelRegion&, const PixelRegion&) = default;
};
std::optional<PixelRegion> regionInImage(const PixelRect& box, int width, int height);

// The face detector's work grows with the pixels it scans: no search looks at more than this
// many, whatever the shape of the frame (a 640x480 frame searched for faces of 8 % of its width
// scans about as many).
inline constexpr double maxSearchPixels = 800.0 * 600.0;

// `wanted` lowered, when needed, so that a width x height region scanned at it stays within
// maxSearchPixels. 0 for an empty region.
double boundedScale(double wanted, double width, double height);

}  // namespace orvanti::vision
