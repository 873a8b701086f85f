/*
 * Decides what to request from a Video4Linux capture node and whether a node is a usable colour
 * camera, working only on format tables already read from the device. chooseCapture first filters
 * options through isConvertible, then picks a frame size, then ranks the formats at that size by
 * whether covers accepts the wanted rate. covers checks exact rational membership using 128-bit
 * products, so no floating point is involved. isVideoCaptureNode and isGreyOnly classify nodes
 * from capability bits and format lists.
 */
#include "platform/linux/camera/v4l2_choice.h"

#include <linux/videodev2.h>
#include <algorithm>
#include <array>
#include <iterator>

namespace orvanti::v4l2 {

namespace {

// Products of three 32-bit values stay exact.
__extension__ typedef unsigned __int128 Wide;

// a/b compared with c/d without overflow or rounding.
int compare(const Fraction& a, const Fraction& b) {
    // Cross-multiplies, which is only correct because callers reject zero denominators first. For
    // example, 1/30 against 1/15 gives 15 < 30, so the result is -1.
    const auto left = static_cast<Wide>(a.numerator) * b.denominator;
    const auto right = static_cast<Wide>(b.numerator) * a.denominator;
    return left < right ? -1 : (left > right ? 1 : 0);
}

bool valid(const Fraction& f) {
    return f.denominator != 0;
}

}  // namespace

bool covers(const IntervalRange& range, int framesPerSecond) {
    // A rate of zero or less would make the cast and the division meaningless, and a zero
    // denominator would break compare.
    if (framesPerSecond <= 0 || !valid(range.min) || !valid(range.max)) return false;
    const Fraction wanted{1, static_cast<std::uint32_t>(framesPerSecond)};
    if (compare(wanted, range.min) < 0 || compare(wanted, range.max) > 0) return false;
    // A missing or zero step means the range is continuous, so any value between the bounds
    // counts.
    if (!range.step || range.step->numerator == 0) return true;
    if (!valid(*range.step)) return false;
    // wanted = min + k * step for a whole k >= 0, i.e. (wanted - min) / step is whole:
    // (1 * mD - mN * f) * sD / (f * mD * sN).
    const auto& m = range.min;
    const auto& s = *range.step;
    const auto f = static_cast<Wide>(framesPerSecond);
    // Passing the bound check above gives mD >= mN*f, so this subtraction cannot wrap. For min
    // 1/30, step 1/30 and 15 fps: top = (30-15)*30 = 450 and bottom = 15*30*1 = 450, so 450 % 450
    // == 0 and the rate is covered.
    const Wide top = (static_cast<Wide>(m.denominator) - m.numerator * f) * s.denominator;
    const Wide bottom = f * m.denominator * s.numerator;
    // bottom is never zero here, since f > 0, mD != 0 and sN != 0.
    return top % bottom == 0;
}

bool isConvertible(std::uint32_t pixelFormat) {
    static constexpr std::array<std::uint32_t, 17> formats = {
        V4L2_PIX_FMT_YUYV,   V4L2_PIX_FMT_YVYU,   V4L2_PIX_FMT_UYVY,   V4L2_PIX_FMT_NV12,
        V4L2_PIX_FMT_NV16,   V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_YVU420, V4L2_PIX_FMT_MJPEG,
        V4L2_PIX_FMT_JPEG,   V4L2_PIX_FMT_RGB24,  V4L2_PIX_FMT_BGR24,  V4L2_PIX_FMT_RGB565,
        V4L2_PIX_FMT_SBGGR8, V4L2_PIX_FMT_SGBRG8, V4L2_PIX_FMT_SGRBG8, V4L2_PIX_FMT_SRGGB8,
        V4L2_PIX_FMT_GREY,
    };
    return std::find(formats.begin(), formats.end(), pixelFormat) != formats.end();
}

std::optional<CaptureChoice> chooseCapture(const std::vector<FormatOption>& all,
                                           int framesPerSecond) {
    std::vector<FormatOption> offered;
    std::copy_if(all.begin(), all.end(), std::back_inserter(offered), [](const FormatOption& o) {
        return isConvertible(o.pixelFormat) && o.width > 0 && o.height > 0;
    });
    const auto valid = [](const FormatOption& o) { return o.width > 0 && o.height > 0; };
    const auto has = [&](int w, int h) {
        return std::any_of(offered.begin(), offered.end(),
                           [&](const FormatOption& o) { return o.width == w && o.height == h; });
    };
    int width = 0, height = 0;
    if (has(1280, 720)) {
        width = 1280, height = 720;
    } else if (has(640, 480)) {
        width = 640, height = 480;
    } else {
        // Zero stands for "none found yet". The strict < keeps the first listed of equal areas,
        // and long long avoids int overflow.
        long long smallest = 0;
        for (const auto& o : offered) {
            const long long area = static_cast<long long>(o.width) * o.height;
            if (valid(o) && (smallest == 0 || area < smallest)) {
                smallest = area;
                width = o.width, height = o.height;
            }
        }
        // This is reached only when no option survived the filter.
        if (smallest == 0) return std::nullopt;
    }

    const auto rate = [&](const FormatOption& o) {
        return std::any_of(o.intervals.begin(), o.intervals.end(),
                           [&](const IntervalRange& r) { return covers(r, framesPerSecond); });
    };
    const FormatOption* best = nullptr;
    for (const auto& o : offered) {
        if (o.width != width || o.height != height) continue;
        // The pair compares the rate first, then uncompressed. A compressed format with the rate
        // beats an uncompressed one without it. Strict > keeps the first listed on ties.
        if (!best ||
            std::pair(rate(o), !o.compressed) > std::pair(rate(*best), !best->compressed)) {
            best = &o;
        }
    }
    // best is non-null here, because the chosen size came from an option in offered.
    CaptureChoice choice{best->pixelFormat, width, height, std::nullopt};
    if (rate(*best)) choice.interval = Fraction{1, static_cast<std::uint32_t>(framesPerSecond)};
    return choice;
}

bool isVideoCaptureNode(std::uint32_t capabilities, std::uint32_t deviceCaps) {
    // With V4L2_CAP_DEVICE_CAPS set, capabilities describes the whole device and deviceCaps
    // describes this node.
    const std::uint32_t caps = (capabilities & V4L2_CAP_DEVICE_CAPS) ? deviceCaps : capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

bool isGreyOnly(const std::vector<std::uint32_t>& pixelFormats) {
    static constexpr std::array<std::uint32_t, 14> grey = {
        V4L2_PIX_FMT_GREY,     V4L2_PIX_FMT_Y4,   V4L2_PIX_FMT_Y6,  V4L2_PIX_FMT_Y10,
        V4L2_PIX_FMT_Y12,      V4L2_PIX_FMT_Y14,  V4L2_PIX_FMT_Y16, V4L2_PIX_FMT_Y16_BE,
        V4L2_PIX_FMT_Y10BPACK, V4L2_PIX_FMT_Y10P, V4L2_PIX_FMT_Y8I, V4L2_PIX_FMT_Y12I,
        V4L2_PIX_FMT_Z16,      V4L2_PIX_FMT_INZI,
    };
    // all_of is true on an empty range, so this check keeps an empty list from counting as
    // grey-only.
    if (pixelFormats.empty()) return false;
    return std::all_of(pixelFormats.begin(), pixelFormats.end(), [](std::uint32_t f) {
        return std::find(grey.begin(), grey.end(), f) != grey.end();
    });
}

}  // namespace orvanti::v4l2
