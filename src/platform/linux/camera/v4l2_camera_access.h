#pragma once

#include <filesystem>

#include "platform/camera_access.h"

namespace orvanti::v4l2 {

// Camera authorisation from the device nodes: denied when no video capture device opens and at
// least one refused for lack of permission (not in the video group, say), authorised otherwise.
// Linux has no prompt, so the answer is never "not determined": a missing, busy or broken camera
// is a matter for the camera list, not for permission, and a request for access (which would
// otherwise be asked again and again) answers at once with the current state.
class V4l2CameraAccess final : public platform::CameraAccess {
public:
    explicit V4l2CameraAccess(std::filesystem::path devices = "/dev");

    platform::CameraAuthorization authorizationStatus() const override;
    void requestAccess(std::function<void(bool granted)> answer) override;

private:
    std::filesystem::path devices_;
};

}  // namespace orvanti::v4l2
