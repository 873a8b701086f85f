#pragma once

#include <filesystem>

#include "platform/camera_access.h"

namespace orvanti::native {

// Camera authorisation from the device nodes: authorised when some video capture device opens,
// denied when none does and at least one refused for lack of permission (not in the video group,
// say), not determined otherwise (no camera at all, or only busy or broken ones). There is no
// prompt to show, so a request answers at once with the current state.
class V4l2CameraAccess final : public platform::CameraAccess {
public:
    explicit V4l2CameraAccess(std::filesystem::path devices = "/dev");

    platform::CameraAuthorization authorizationStatus() const override;
    void requestAccess(std::function<void(bool granted)> answer) override;

private:
    std::filesystem::path devices_;
};

}  // namespace orvanti::native
