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

// Frame i of a sweep across a 640x480 frame: the face of the astronaut photo (about 100 px
// wide) moves `step` pixels per frame, back and forth between the frame's sides and more slowly
// up and down, always whole inside the frame, while the photo grows and shrinks by up to `zoom`
// (a fraction) and turns in depth by up to `turn` degrees about the face's vertical axis.
inline platform::ImageBuffer sweepFrame(const cv::Mat& rgb, int i, double step, double zoom = 0,
                                        double turn = 0) {
    const auto bounce = [](double travelled, double reach) {
        const double t = std::fmod(travelled, 4 * reach);
        return t < 2 * reach ? t - reach : 3 * reach - t;
    };
    const double scale = 1.15 * (1 + zoom * std::sin(i * 0.3));
    const double faceX = 320 + bounce(step * i + 230, 230);
    const double faceY = 240 + bounce(step * i / 3 + 80, 80);
    const cv::Matx33d place(scale, 0, faceX - 223 * scale, 0, scale, faceY - 127 * scale, 0, 0, 1);
    // The photo's plane turned about the vertical line through the face, seen by a camera whose
    // focal length is the frame width.
    const double angle = turn * std::sin(i * 0.2) * CV_PI / 180;
    const cv::Matx33d k(640, 0, faceX, 0, 640, faceY, 0, 0, 1);
    const cv::Matx33d r(std::cos(angle), 0, std::sin(angle), 0, 1, 0, -std::sin(angle), 0,
                        std::cos(angle));
    cv::Mat out;
    cv::warpPerspective(rgb, out, cv::Mat(k * r * k.inv() * place), cv::Size(640, 480),
                        cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return fromMat(out);
}

}  // namespace orvanti::testing
