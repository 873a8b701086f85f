#pragma once

#include <functional>

#include "platform/alerts.h"

namespace orvanti::platform {

// What stands in for the system's privacy settings: Linux has no switch to flip for either
// permission, so each request explains, in an alert, what the user has to do instead.
class PermissionHelp {
public:
    // The explanation of each alert, also for other messages that must say the same.
    static const char* const cameraInstructions;
    static const char* const windowInstructions;

    explicit PermissionHelp(Alerts& alerts) : alerts_(alerts) {}

    // How to let the program open the camera.
    void showCamera(std::function<void()> dismissed = nullptr);
    // How to let the program see and focus other programs' windows.
    void showAccessibility(std::function<void()> dismissed = nullptr);

    static Alert cameraAlert();
    static Alert accessibilityAlert();

private:
    Alerts& alerts_;
};

}  // namespace orvanti::platform
