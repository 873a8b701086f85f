// The vision module's entry point: the only symbol liborvanti-vision.so exports.
#include "vision/vision_module.h"

#include "vision/dlib_face_analyzer.h"
#include "vision/opencv_eye_network.h"

// C linkage and default visibility let a loader find this function by the unmangled name held in
// moduleEntry.
extern "C" __attribute__((visibility("default"))) const orvanti::vision::ModuleEntry*
orvanti_vision_module_entry() {
    using namespace orvanti;
    // Built once on the first call, so every call returns the same pointer while the library stays
    // loaded.
    static const vision::ModuleEntry entry{
        []() -> std::unique_ptr<platform::FaceAnalyzer> {
            // Captureless lambdas, so they convert to ModuleEntry's plain function pointers.
            auto analyzer = std::make_unique<vision::DlibFaceAnalyzer>();
            analyzer->startLoading();
            return analyzer;
        },
        []() -> std::unique_ptr<platform::EyeNetwork> {
            return std::make_unique<vision::OpenCvEyeNetwork>();
        },
    };
    return &entry;
}
