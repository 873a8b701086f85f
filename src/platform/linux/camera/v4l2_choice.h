#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// What a Video4Linux capture node offers and which of it the program asks for: pure decisions on
// tables that the device layer reads with VIDIOC_ENUM_FMT / ENUM_FRAMESIZES / ENUM_FRAMEINTERVALS,
// so they test without a camera.

namespace orvanti::v4l2 {

// A frame interval in seconds, as V4L2 gives it.
struct Fraction {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 1;
    friend bool operator==(const Fraction&, const Fraction&) = default;
};

// The intervals a device offers for one format and size: one discrete value (min == max, no
// step), or a stepwise range (step absent: continuous).
struct IntervalRange {
    Fraction min;
    Fraction max;
    std::optional<Fraction> step;
    friend bool operator==(const IntervalRange&, const IntervalRange&) = default;
};

// One pixel format at one frame size.
struct FormatOption {
    std::uint32_t pixelFormat = 0;  // V4L2 fourcc
    bool compressed = false;        // V4L2_FMT_FLAG_COMPRESSED
    int width = 0;
    int height = 0;
    std::vector<IntervalRange> intervals;
    friend bool operator==(const FormatOption&, const FormatOption&) = default;
};

struct CaptureChoice {
    std::uint32_t pixelFormat = 0;
    int width = 0;
    int height = 0;
    // The interval to set before streaming; absent when no offered range covers the wanted rate
    // (the camera then keeps its own).
    std::optional<Fraction> interval;
    friend bool operator==(const CaptureChoice&, const CaptureChoice&) = default;
};

// Pixel formats that libv4lconvert turns into RGB: the usual camera formats. Options in other
// formats are left out before choosing.
bool isConvertible(std::uint32_t pixelFormat);

// Whether `range` contains exactly 1 / framesPerSecond.
bool covers(const IntervalRange& range, int framesPerSecond);

// The size is 1280x720 when offered, else 640x480, else the smallest offered (the first listed
// of equal areas). At that size: a format that can run at the wanted rate before one that cannot,
// then an uncompressed one before a compressed one (cheaper to convert), then the first listed.
// Formats that cannot be converted are not considered. None when nothing usable is offered.
std::optional<CaptureChoice> chooseCapture(const std::vector<FormatOption>& offered,
                                           int framesPerSecond);

// Capability bits of VIDIOC_QUERYCAP (the device_caps when V4L2_CAP_DEVICE_CAPS is set, else the
// capabilities) that make a node a camera the program can use: single-planar video capture with
// streaming. Metadata nodes of the same camera do not qualify.
bool isVideoCaptureNode(std::uint32_t capabilities, std::uint32_t deviceCaps);

// True when every offered pixel format is a grey or depth one: the infrared or depth node that
// many face-login cameras add beside their colour node. An empty list is not grey-only.
bool isGreyOnly(const std::vector<std::uint32_t>& pixelFormats);

}  // namespace orvanti::v4l2
