#pragma once

// A head the tests can turn: the astronaut photo seen by a 640x480 camera, its plane turned about
// the face's vertical axis (yaw) and a little about its horizontal one (pitch), with sensor noise.
// Frames for the simulated camera where the real face analysis must see a head look somewhere.
#include <array>
#include <cmath>
#include <numbers>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/camera.h"
#include "vision/photo_frames.h"

namespace orvanti::testing {

class HeadFrames {
public:
    static constexpr int width = 640;
    static constexpr int height = 480;

    // `photo` in RGB (testing::load("astronaut.png")); empty gives empty frames.
    explicit HeadFrames(cv::Mat photo, std::uint64_t seed = 1)
        : photo_(std::move(photo)), rng_(seed) {}

    bool valid() const { return !photo_.empty(); }

    // The face turned by `yaw` degrees (positive: toward the image's right edge, as the face
    // analysis counts it) and `pitch` degrees (positive: up), centred in the frame.
    platform::ImageBuffer frame(double yaw, double pitch) {
        if (photo_.empty()) return {};
        cv::Mat out;
        cv::warpPerspective(photo_, out, homography(yaw, pitch), cv::Size(width, height),
                            cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        cv::Mat noise(out.size(), CV_16SC3);
        rng_.fill(noise, cv::RNG::NORMAL, 0, noiseSigma);
        cv::Mat noisy;
        out.convertTo(noisy, CV_16SC3);
        noisy += noise;
        noisy.convertTo(out, CV_8UC3);  // saturates
        return fromMat(out);
    }

    // The map from photo pixels to frame pixels for that turn: the photo is a plane through the
    // face's centre in front of a pinhole camera, rotated and projected. A wide-angle camera
    // (short focal length) gives the strong perspective that lets a flat photo read as a turned
    // head.
    static cv::Mat homography(double yaw, double pitch, double focal = defaultFocal) {
        const double a = yaw * std::numbers::pi / 180;
        const double b = pitch * std::numbers::pi / 180;
        // The face turns toward the image's right when its right half moves away from the camera.
        const cv::Matx33d turnY(std::cos(a), 0, -std::sin(a), 0, 1, 0, std::sin(a), 0, std::cos(a));
        const cv::Matx33d turnX(1, 0, 0, 0, std::cos(b), std::sin(b), 0, -std::sin(b), std::cos(b));
        const cv::Matx33d r = turnY * turnX;
        std::array<cv::Point2f, 4> from{};
        std::array<cv::Point2f, 4> to{};
        const double corners[4][2] = {{0, 0}, {512, 0}, {512, 512}, {0, 512}};
        for (int i = 0; i < 4; ++i) {
            from[static_cast<std::size_t>(i)] =
                cv::Point2f(static_cast<float>(corners[i][0]), static_cast<float>(corners[i][1]));
            const cv::Vec3d plane((corners[i][0] - faceX) * scale, (corners[i][1] - faceY) * scale,
                                  0);
            // At the distance of the focal length, one unit of the plane is one frame pixel.
            const cv::Vec3d p = r * plane + cv::Vec3d(0, 0, focal);
            to[static_cast<std::size_t>(i)] =
                cv::Point2f(static_cast<float>(focal * p[0] / p[2] + width / 2.0),
                            static_cast<float>(focal * p[1] / p[2] + height / 2.0 - 20));
        }
        return cv::getPerspectiveTransform(from.data(), to.data());
    }

    // Where the face sits in the photo (512x512), and how the scene is set up.
    static constexpr double faceX = 223;
    static constexpr double faceY = 150;
    static constexpr double scale = 1.3;
    static constexpr double defaultFocal = 200;
    static constexpr double noiseSigma = 3;

private:
    cv::Mat photo_;
    cv::RNG rng_;
};

}  // namespace orvanti::testing
