/*
 * Loads the vision shared module on a background thread and hands out proxies for its face
 * analyzer and eye networks. load() starts one asynchronous dlopen. loaded() waits once on that
 * future and caches the result, so the first proxy call waits for the module. Proxies hold a
 * reference to the DeferredVision, which must outlive them. When the module cannot be loaded, the
 * proxies return empty results.
 */
#include "vision/deferred_vision.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <utility>

namespace orvanti::vision {

namespace {

// The niceness of the thread that loads the module: behind the program's own work where they
// share a core.
constexpr int loadingNiceness = 5;

}  // namespace

class DeferredVision::Analyzer final : public platform::FaceAnalyzer {
public:
    explicit Analyzer(DeferredVision& owner) : owner_(owner) {}

    // Each call goes through loaded(), so the first frame blocks until the loader thread finishes;
    // a null analyzer yields no faces.
    std::vector<platform::FaceObservation> faces(const platform::ImageBuffer& image) override {
        auto& analyzer = owner_.loaded().analyzer;
        return analyzer ? analyzer->faces(image) : std::vector<platform::FaceObservation>{};
    }
    std::optional<platform::LandmarkObservation> landmarks(
        const platform::ImageBuffer& image, const platform::FaceObservation& face) override {
        auto& analyzer = owner_.loaded().analyzer;
        return analyzer ? analyzer->landmarks(image, face) : std::nullopt;
    }

private:
    DeferredVision& owner_;
};

// Made before the module may be there; the module's network is made when the model is loaded,
// which is the first thing asked of a network.
class DeferredVision::Network final : public platform::EyeNetwork {
public:
    explicit Network(DeferredVision& owner) : owner_(owner) {}

    bool load(const std::string& path) override {
        // The inner network is created only here, from the module's entry. Before a successful
        // load, crop and run report failure; a second load replaces the network.
        if (const ModuleEntry* entry = owner_.loaded().entry) network_ = entry->makeEyeNetwork();
        return network_ && network_->load(path);
    }
    bool crop(const platform::ImageBuffer& image, const platform::AffineTransform& toCrop,
              std::span<float> input) override {
        return network_ && network_->crop(image, toCrop, input);
    }
    std::optional<platform::EyeOutputs> run(std::span<const float> input) override {
        return network_ ? network_->run(input) : std::nullopt;
    }

private:
    DeferredVision& owner_;
    std::unique_ptr<platform::EyeNetwork> network_;
};

DeferredVision::DeferredVision(std::string path)
    : path_(std::move(path)), analyzer_(std::make_unique<Analyzer>(*this)) {}

// The module stays loaded: objects it made may be destroyed later than this, up to the end.
DeferredVision::~DeferredVision() = default;

void DeferredVision::load() {
    // call_once turns later calls into no-ops, even when they come from several threads.
    std::call_once(started_, [this] {
        // The path is captured by copy, so the thread never touches this object.
        loading_ = std::async(std::launch::async, [path = path_] {
            // gettid names the calling thread, so only the loader thread is lowered, not the whole
            // process.
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), loadingNiceness);
            Loaded loaded;
            // RTLD_NOW resolves all symbols here on the loader thread rather than lazily on first
            // use. RTLD_LOCAL keeps the module's symbols out of the global namespace.
            void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            const auto entry =
                module ? reinterpret_cast<const ModuleEntry* (*)()>(dlsym(module, moduleEntry))
                       : nullptr;
            // A missing file or a missing entry symbol leaves Loaded empty; dlerror gives the
            // latest dl failure.
            if (!entry) {
                std::fprintf(stderr, "Orvanti: cannot load %s (%s): no face tracking\n",
                             path.c_str(), dlerror());
                return loaded;
            }
            loaded.entry = entry();
            loaded.analyzer = loaded.entry->makeFaceAnalyzer();
            return loaded;
        });
    });
}

const DeferredVision::Loaded& DeferredVision::loaded() {
    load();
    // A future's get may be called only once; settled_ ensures this, and other callers wait in
    // call_once until loaded_ is set.
    std::call_once(settled_, [this] { loaded_ = loading_.get(); });
    return loaded_;
}

platform::FaceAnalyzer& DeferredVision::faceAnalyzer() {
    return *analyzer_;
}

std::unique_ptr<platform::EyeNetwork> DeferredVision::makeEyeNetwork() {
    return std::make_unique<Network>(*this);
}

std::string DeferredVision::modulePath() {
    std::error_code error;
    const auto binary = std::filesystem::read_symlink("/proc/self/exe", error);
    // When /proc/self/exe cannot be read, the bare file name is returned, and dlopen then looks
    // for it on its library search path.
    if (error) return moduleFileName;
    return (binary.parent_path() / moduleFileName).string();
}

}  // namespace orvanti::vision
