#pragma once

#include <memory>

#include "platform/eye_network.h"
#include "platform/face_analyzer.h"

namespace orvanti::vision {

// What the vision module (liborvanti-vision.so: the face and eye models' code with dlib and
// OpenCV) gives the program that loads it. The module exports `moduleEntry`, a function without
// arguments that returns a pointer to one of these, valid for as long as the module is loaded.
struct ModuleEntry {
    // A face analyzer whose models start loading at once, on a thread of its own.
    std::unique_ptr<platform::FaceAnalyzer> (*makeFaceAnalyzer)();
    std::unique_ptr<platform::EyeNetwork> (*makeEyeNetwork)();
};

inline constexpr const char* moduleEntry = "orvanti_vision_module_entry";
inline constexpr const char* moduleFileName = "liborvanti-vision.so";

}  // namespace orvanti::vision
