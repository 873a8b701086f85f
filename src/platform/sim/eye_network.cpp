/*
 * Plays a scripted eye network. load records the path and returns the set answer, crop checks its
 * arguments and fills the input with zeros, and run pops the next queued answer.
 */
#include "platform/sim/eye_network.h"

#include <algorithm>
#include <cmath>

namespace orvanti::sim {

bool EyeNetwork::load(const std::string& path) {
    loads_.push_back(path);
    return loadable_;
}

bool EyeNetwork::crop(const platform::ImageBuffer& image, const platform::AffineTransform& toCrop,
                      std::span<float> input) {
    // This is the determinant of the linear part of the transform. A zero or non-finite value is
    // refused before anything is recorded.
    const double det = toCrop.xx * toCrop.yy - toCrop.xy * toCrop.yx;
    if (!platform::isComplete(image) || input.size() != platform::eyeInputSize ||
        !std::isfinite(det) || det == 0)
        return false;
    crops_.push_back({image.width, image.height, toCrop});
    std::fill(input.begin(), input.end(), 0.0f);
    return true;
}

std::optional<platform::EyeOutputs> EyeNetwork::run(std::span<const float> input) {
    ++runs_;
    // Every call counts as a run, even one refused for a wrong size or an empty queue.
    if (input.size() != platform::eyeInputSize || answers_.empty()) return std::nullopt;
    auto answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

}  // namespace orvanti::sim
