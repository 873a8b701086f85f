#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/defaults.h"

namespace orvanti::testing {

// Calibration-like JSON as compact as the settings write it: per camera and display a record with
// `samples` yaw/pitch pairs (about 45 bytes each), varied by `seed`.
inline platform::Data calibrationBlob(double seed, int cameras, int samples) {
    nlohmann::json table = nlohmann::json::object();
    for (int camera = 0; camera < cameras; ++camera) {
        for (int display = 0; display < 3; ++display) {
            nlohmann::json list = nlohmann::json::array();
            for (int i = 0; i < samples; ++i) {
                list.push_back({{"yaw", seed + i * 0.173}, {"pitch", -i * 0.0731}});
            }
            table["camera-" + std::to_string(camera)]["display-" + std::to_string(display)] = {
                {"referenceFaceHeight", 0.31}, {"samples", list}};
        }
    }
    const std::string text = table.dump();
    return platform::Data(text.begin(), text.end());
}

}  // namespace orvanti::testing
