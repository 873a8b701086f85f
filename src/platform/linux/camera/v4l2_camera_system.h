#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/camera.h"

namespace orvanti::v4l2 {

// What a session reports when the camera is taken by another program (EBUSY while setting it up).
inline constexpr const char* cameraBusyMessage = "Camera is in use by another application";
// When the user may not open the camera's device (EACCES: not in the video group, say).
inline constexpr const char* cameraAccessMessage = "Camera access is off for your account";
// When the camera went away while in use (ENODEV: unplugged).
inline constexpr const char* cameraGoneMessage = "Camera was disconnected";

// The message for a capture failure with this errno: the system's own words, except for the
// cases above.
std::string captureErrorMessage(int error);

// The machine's Video4Linux cameras: colour video-capture nodes only (metadata and infrared
// nodes of the same camera are left out), named and identified as camera_identity.h describes
// (a camera keeps its id while it stays plugged in its port), with hot-plug from a udev monitor.
// Sessions stream through memory-mapped buffers and convert every frame to RGB with libv4lconvert
// on a capture thread of their own.
class V4l2CameraSystem final : public platform::CameraSystem {
public:
    V4l2CameraSystem();
    ~V4l2CameraSystem() override;
    V4l2CameraSystem(const V4l2CameraSystem&) = delete;
    V4l2CameraSystem& operator=(const V4l2CameraSystem&) = delete;

    std::vector<platform::CameraDevice> devices() const override;
    // The first subscription starts the udev monitor thread; it runs until the system goes.
    [[nodiscard]] Subscription observeDevices(
        std::function<void(platform::CameraEvent)> fn) override;
    std::unique_ptr<platform::CaptureSession> makeSession() override;

private:
    struct Monitor;
    std::shared_ptr<Monitor> monitor_;
};

}  // namespace orvanti::v4l2
