#pragma once

#include <optional>

#include "platform/camera.h"
#include "platform/face_analyzer.h"
#include "tracking/pose.h"

namespace orvanti {

// Reads the eye signal from the camera image around the face's eye landmarks, in place of the
// pupil points of the face analysis. The head tracker holds at most one, used on its queue only.
class EyeLandmarkReader {
public:
    virtual ~EyeLandmarkReader() = default;
    // None when the eyes cannot be read; the tracker then has no eye reading for the frame.
    virtual std::optional<EyeReading> reading(const platform::ImageBuffer& image,
                                              const platform::NormalizedRect& faceBox,
                                              const platform::FaceLandmarks& landmarks) = 0;
};

}  // namespace orvanti
