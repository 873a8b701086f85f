#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/eye_network.h"

namespace orvanti::vision {

// The eye network on OpenCV's DNN module, from an ONNX file with the input "image" and the outputs
// "output_iris" and "output_eyes_contours_and_brows"; the crop with OpenCV's affine warp.
class OpenCvEyeNetwork final : public platform::EyeNetwork {
public:
    OpenCvEyeNetwork();
    ~OpenCvEyeNetwork() override;

    // False for a missing or unreadable file and for a network that does not answer a crop fed as
    // "image" with both outputs.
    bool load(const std::string& path) override;
    bool crop(const platform::ImageBuffer& image, const platform::AffineTransform& toCrop,
              std::span<float> input) override;
    std::optional<platform::EyeOutputs> run(std::span<const float> input) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The name of the model file a user installs to turn the eye-landmark reader on.
inline constexpr const char* eyeModelFileName = "IrisLandmark.onnx";

// Where the program looks for its data, first match wins: the user's data directory
// ($XDG_DATA_HOME/orvanti, else ~/.local/share/orvanti), the installed share/orvanti beside the
// binary's directory, and the binary's own directory.
std::vector<std::string> dataDirectories();

// The first of `directories` that holds the model file; none when none does.
std::optional<std::string> eyeModelPath(const std::vector<std::string>& directories);
inline std::optional<std::string> eyeModelPath() {
    return eyeModelPath(dataDirectories());
}

}  // namespace orvanti::vision
