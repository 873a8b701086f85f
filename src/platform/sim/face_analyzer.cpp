/*
 * faces() stores the frame's answer, queued or steady, in current_. landmarks() then answers from
 * current_, so it follows the latest faces() call.
 */
#include "platform/sim/face_analyzer.h"

namespace orvanti::sim {

std::vector<platform::FaceObservation> FaceAnalyzer::faces(const platform::ImageBuffer&) {
    ++analysed_;
    if (queued_.empty()) {
        current_ = steady_;
    } else {
        current_ = std::move(queued_.front());
        queued_.pop_front();
    }
    return current_.faces;
}

std::optional<platform::LandmarkObservation> FaceAnalyzer::landmarks(
    const platform::ImageBuffer&, const platform::FaceObservation& face) {
    requests_.push_back(face);
    auto observation = current_.landmarks;
    // The box comes from the face asked about: a face with bounds (10,20,30,40) gets those bounds
    // back.
    if (observation) observation->boundingBox = face.boundingBox;
    return observation;
}

}  // namespace orvanti::sim
