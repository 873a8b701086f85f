#include "platform/permission_help.h"

namespace orvanti::platform {

const char* const PermissionHelp::cameraInstructions =
    "Your account needs permission to open the camera. On most Linux systems that means joining "
    "the \xE2\x80\x9Cvideo\xE2\x80\x9D group, for example with \xE2\x80\x9Csudo usermod -aG video "
    "$USER\xE2\x80\x9D in a terminal, and then logging out and in again.";

const char* const PermissionHelp::windowInstructions =
    "Orvanti needs an X11 session with a standard (EWMH) window manager to see and focus your "
    "windows. Wayland sessions are not supported: choose an X11 or \xE2\x80\x9CXorg\xE2\x80\x9D "
    "session on the login screen.";

Alert PermissionHelp::cameraAlert() {
    return {"Allow Camera Access", cameraInstructions, "OK"};
}

Alert PermissionHelp::accessibilityAlert() {
    return {"Allow Window Access", windowInstructions, "OK"};
}

void PermissionHelp::showCamera(std::function<void()> dismissed) {
    alerts_.show(cameraAlert(), std::move(dismissed));
}

void PermissionHelp::showAccessibility(std::function<void()> dismissed) {
    alerts_.show(accessibilityAlert(), std::move(dismissed));
}

}  // namespace orvanti::platform
