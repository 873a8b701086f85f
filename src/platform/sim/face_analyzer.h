#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "platform/face_analyzer.h"

namespace orvanti::sim {

// Scripted face analysis: each faces() call takes the next scripted answer (or the steady one
// when none is queued), and landmarks() answers from that same script.
class FaceAnalyzer final : public platform::FaceAnalyzer {
public:
    struct Analysis {
        std::vector<platform::FaceObservation> faces;
        // None: the landmark analysis gives no observation. An observation's box is replaced by
        // the box of the face asked for.
        std::optional<platform::LandmarkObservation> landmarks;
    };

    std::vector<platform::FaceObservation> faces(const platform::ImageBuffer& image) override;
    std::optional<platform::LandmarkObservation> landmarks(
        const platform::ImageBuffer& image, const platform::FaceObservation& face) override;

    // The answer for one coming frame; answers are used in the order queued.
    void push(Analysis analysis) { queued_.push_back(std::move(analysis)); }
    // The answer for every frame once the queue is empty (initially: no face).
    void setSteady(Analysis analysis) { steady_ = std::move(analysis); }

    // Every face landmarks were asked for, oldest first.
    const std::vector<platform::FaceObservation>& landmarkRequests() const { return requests_; }
    int analysedFrames() const { return analysed_; }

private:
    std::deque<Analysis> queued_;
    Analysis steady_;
    Analysis current_;
    std::vector<platform::FaceObservation> requests_;
    int analysed_ = 0;
};

}  // namespace orvanti::sim
