#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "platform/eye_network.h"
#include "platform/face_analyzer.h"
#include "vision/vision_module.h"

namespace orvanti::vision {

// The vision module, loaded at run time: none of dlib, OpenCV and the libraries they need is
// mapped, relocated or initialised on the program's way to its status item. Until the module is
// there the program works with stand-ins, which wait for it on first use.
class DeferredVision {
public:
    // The module at `path` (modulePath(): beside the executable).
    explicit DeferredVision(std::string path = modulePath());
    ~DeferredVision();
    DeferredVision(const DeferredVision&) = delete;
    DeferredVision& operator=(const DeferredVision&) = delete;

    // Loads the module and starts its face models loading, on a thread of its own at a lower
    // priority; later calls do nothing. A stand-in's first use calls it when nothing did before.
    void load();

    // Stand-ins for the module's face analyzer and eye networks. The analyzer finds no face, and
    // a network loads no model, when the module cannot be loaded (said once on stderr).
    platform::FaceAnalyzer& faceAnalyzer();
    std::unique_ptr<platform::EyeNetwork> makeEyeNetwork();

    // liborvanti-vision.so in the executable's own folder.
    static std::string modulePath();

private:
    struct Loaded {
        const ModuleEntry* entry = nullptr;
        std::unique_ptr<platform::FaceAnalyzer> analyzer;
    };
    class Analyzer;
    class Network;

    // Waits for the module; null when it could not be loaded.
    const Loaded& loaded();

    std::string path_;
    std::once_flag started_;
    std::future<Loaded> loading_;
    std::once_flag settled_;
    Loaded loaded_;
    std::unique_ptr<Analyzer> analyzer_;
};

}  // namespace orvanti::vision
