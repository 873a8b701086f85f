#pragma once

// Camera-like frames made from the test photos that scripts/deps unpacks into testdata/.

#include <algorithm>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <string>

#include "platform/camera.h"

namespace orvanti::testing {

inline std::string path(const std::string& name) {
    return std::string(ORVANTI_SOURCE_DIR) + "/testdata/" + name;
}

inline platform::ImageBuffer fromMat(const cv::Mat& rgb) {
    platform::ImageBuffer image;
    image.width = rgb.cols;
    image.height = rgb.rows;
    image.stride = static_cast<std::size_t>(rgb.cols) * 3;
    image.pixels.resize(image.stride * static_cast<std::size_t>(rgb.rows));
    for (int y = 0; y < rgb.rows; ++y) {
        std::copy_n(rgb.ptr<std::uint8_t>(y), image.stride,
                    image.pixels.data() + image.stride * static_cast<std::size_t>(y));
    }
    return image;
}

// The photo as RGB, or empty when it is not there (scripts/deps has not run).
inline cv::Mat load(const std::string& name) {
    cv::Mat bgr = cv::imread(path(name), cv::IMREAD_COLOR);
    if (bgr.empty()) return bgr;
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

inline cv::Mat mirrored(const cv::Mat& rgb) {
    cv::Mat out;
    cv::flip(rgb, out, 1);
    return out;
}

// A width x height frame showing the photo scaled by `scale` about its centre and moved by
// (dx, dy) pixels, the rest filled with the photo's border.
inline platform::ImageBuffer frame(const cv::Mat& rgb, double scale, double dx, double dy,
                                   int width = 640, int height = 480) {
    const cv::Matx23d m(scale, 0, width / 2.0 - scale * rgb.cols / 2.0 + dx, 0, scale,
                        height / 2.0 - scale * rgb.rows / 2.0 + dy);
    cv::Mat out;
    cv::warpAffine(rgb, out, m, cv::Size(width, height), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return fromMat(out);
}

// 150 frames of slow pans and a gentle zoom, as a user sitting at a desk would give.
inline platform::ImageBuffer sequenceFrame(const cv::Mat& rgb, int i) {
    const double t = i / 15.0;
    return frame(rgb, 1.15 + 0.08 * std::sin(t * 0.9), 24 * std::sin(t * 1.3),
                 12 * std::sin(t * 0.7 + 1));
}

}  // namespace orvanti::testing
