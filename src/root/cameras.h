#pragma once

#include <QTimer>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "platform/camera.h"
#include "platform/camera_access.h"

namespace orvanti::root {

// The cameras the program finds: Video4Linux's, or a simulated one that is connected and allowed,
// for running where there is no camera (integration tests, measurements). Given an image, the
// simulated camera films it 15 times a second once the event loop runs (decoded for the first
// frame, after start-up); without one it never sends a frame.
class Cameras {
public:
    struct Simulated {
        std::optional<std::string> image = std::nullopt;
    };

    Cameras(const Clock& clock, const std::optional<Simulated>& simulated);
    Cameras(const Cameras&) = delete;
    Cameras& operator=(const Cameras&) = delete;

    platform::CameraSystem& system() { return *system_; }
    platform::CameraAccess& access() { return *access_; }

private:
    std::unique_ptr<platform::CameraSystem> system_;
    std::unique_ptr<platform::CameraAccess> access_;
    QTimer frames_;
    std::optional<platform::ImageBuffer> frame_;
};

}  // namespace orvanti::root
