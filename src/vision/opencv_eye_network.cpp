#include "vision/opencv_eye_network.h"

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace orvanti::vision {

namespace {
constexpr std::array<const char*, 2> outputNames = {"output_iris",
                                                    "output_eyes_contours_and_brows"};
}

struct OpenCvEyeNetwork::State {
    cv::dnn::Net net;
    std::vector<cv::String> outputs{outputNames.begin(), outputNames.end()};
    cv::Mat crop = cv::Mat(platform::eyeCropSide, platform::eyeCropSide, CV_8UC3);  // reused
    std::vector<cv::Mat> results;
};

OpenCvEyeNetwork::OpenCvEyeNetwork() : state_(std::make_unique<State>()) {}
OpenCvEyeNetwork::~OpenCvEyeNetwork() = default;

bool OpenCvEyeNetwork::load(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    try {
        cv::dnn::Net net = cv::dnn::readNetFromONNX(path);
        if (net.empty()) return false;
        for (const char* name : outputNames) {
            if (net.getLayerId(name) < 0) return false;
        }
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        state_->net = net;  // a handle: the copy shares the network
    } catch (const cv::Exception&) {
        return false;
    }
    // One run on a blank crop: a network that takes no "image" of this shape, or answers it
    // without both outputs, is refused now rather than failing on every frame.
    const std::vector<float> blank(platform::eyeInputSize, 0.0f);
    if (!run(blank)) {
        state_->net = cv::dnn::Net();
        return false;
    }
    return true;
}

bool OpenCvEyeNetwork::crop(const platform::ImageBuffer& image,
                            const platform::AffineTransform& toCrop, std::span<float> input) {
    const double det = toCrop.xx * toCrop.yy - toCrop.xy * toCrop.yx;
    if (!platform::isComplete(image) || input.size() != platform::eyeInputSize ||
        !std::isfinite(det) || det == 0 || !std::isfinite(toCrop.x0) || !std::isfinite(toCrop.y0)) {
        return false;
    }
    const cv::Mat frame(image.height, image.width, CV_8UC3,
                        const_cast<std::uint8_t*>(image.pixels.data()), image.stride);
    // OpenCV puts pixel centres at whole numbers, ours at halves: shift in, map, shift out.
    const cv::Matx23d m(toCrop.xx, toCrop.xy, toCrop.x0 + 0.5 * (toCrop.xx + toCrop.xy) - 0.5,
                        toCrop.yx, toCrop.yy, toCrop.y0 + 0.5 * (toCrop.yx + toCrop.yy) - 0.5);
    // Sampling the 8-bit frame keeps the warp to the crop's 4096 pixels; the rounding to whole
    // levels (at most 1/510) is far below what the network can tell.
    cv::warpAffine(frame, state_->crop, m, cv::Size(platform::eyeCropSide, platform::eyeCropSide),
                   cv::INTER_LINEAR, cv::BORDER_REPLICATE);

    constexpr std::size_t plane = std::size_t{platform::eyeCropSide} * platform::eyeCropSide;
    const std::uint8_t* rgb = state_->crop.ptr<std::uint8_t>();
    for (std::size_t i = 0; i < plane; ++i) {
        input[i] = rgb[3 * i] / 255.0f;
        input[plane + i] = rgb[3 * i + 1] / 255.0f;
        input[2 * plane + i] = rgb[3 * i + 2] / 255.0f;
    }
    return true;
}

std::optional<platform::EyeOutputs> OpenCvEyeNetwork::run(std::span<const float> input) {
    if (state_->net.empty() || input.size() != platform::eyeInputSize) return std::nullopt;
    const int shape[] = {1, 3, platform::eyeCropSide, platform::eyeCropSide};
    const cv::Mat blob(4, shape, CV_32F, const_cast<float*>(input.data()));
    try {
        state_->net.setInput(blob, "image");
        state_->net.forward(state_->results, state_->outputs);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    if (state_->results.size() != outputNames.size()) return std::nullopt;
    platform::EyeOutputs outputs;
    for (std::size_t i = 0; i < outputNames.size(); ++i) {
        cv::Mat values = state_->results[i];
        if (values.depth() != CV_32F) return std::nullopt;
        if (!values.isContinuous()) values = values.clone();
        const float* begin = values.ptr<float>();
        outputs.emplace(outputNames[i], std::vector<float>(begin, begin + values.total()));
    }
    return outputs;
}

}  // namespace orvanti::vision
