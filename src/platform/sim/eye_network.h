#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/eye_network.h"

namespace orvanti::sim {

// A scripted eye network: loads whatever it is told to, answers each run with the next queued
// outputs (none once the queue is empty) and records what it was asked.
class EyeNetwork final : public platform::EyeNetwork {
public:
    struct Crop {
        int imageWidth = 0;
        int imageHeight = 0;
        platform::AffineTransform toCrop;
    };

    void setLoadable(bool loadable) { loadable_ = loadable; }
    // The answer to the next run not yet scripted.
    void queue(std::optional<platform::EyeOutputs> outputs) {
        answers_.push_back(std::move(outputs));
    }

    const std::vector<std::string>& loads() const { return loads_; }
    const std::vector<Crop>& crops() const { return crops_; }
    int runs() const { return runs_; }

    bool load(const std::string& path) override;
    // Checks its arguments as the real crop does and fills the input with zeros.
    bool crop(const platform::ImageBuffer& image, const platform::AffineTransform& toCrop,
              std::span<float> input) override;
    std::optional<platform::EyeOutputs> run(std::span<const float> input) override;

private:
    bool loadable_ = true;
    std::deque<std::optional<platform::EyeOutputs>> answers_;
    std::vector<std::string> loads_;
    std::vector<Crop> crops_;
    int runs_ = 0;
};

}  // namespace orvanti::sim
