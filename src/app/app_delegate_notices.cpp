// What the core tells the user outside its windows: notifications, the permission prompts and
// the diagnostics file.
#include "app/app_delegate.h"
#include "platform/permission_help.h"
#include "platform/permissions.h"

namespace orvanti {

void AppDelegate::postNotification(const std::string& identifier, const std::string& title,
                                   const std::string& body, const std::string& category) {
    // The answer may come on any thread: it uses only the copies and the service.
    auto& centre = services.notifications;
    centre.requestAuthorization([&centre, identifier, title, body, category](bool granted) {
        if (granted) centre.add(identifier, title, body, category);
    });
}

void AppDelegate::notifyDrift(const Display& /*display*/) {}

void AppDelegate::notifyNewDisplaysFound(const std::string& /*names*/) {}

void AppDelegate::notifyNewCamera(const std::string& cameraName) {
    postNotification("camera-" + cameraName, "Switched to " + cameraName,
                     "Calibrate with this camera to keep switching. Your other cameras keep "
                     "their calibration.",
                     "newDisplay");
}

void AppDelegate::notifyEyeTrackingOnce(const Status& /*status*/) {}

void AppDelegate::didReceive(const platform::NotificationResponse& /*response*/) {}

void AppDelegate::requestAccessibility() {
    if (services.accessibilityTrust.isTrusted()) {
        refresh();
        return;
    }
    // There is no system prompt to show: the first request and every later one explain what to
    // do instead.
    settings.defaults.setBool("accessibilityPrompted", true);
    platform::PermissionHelp(services.alerts).showAccessibility();
    startTrustPolling();
}

void AppDelegate::startTrustPolling() {
    if (trustTimer.active()) return;
    trustTimer = services.main.every(1.5, [this] {
        if (!services.accessibilityTrust.isTrusted()) return;
        platform::Permissions::reset();
        trustTimer.cancel();
        refresh();
    });
}

void AppDelegate::openCameraSettings() {
    platform::PermissionHelp(services.alerts).showCamera();
}

void AppDelegate::saveDiagnostics() {}

std::string AppDelegate::diagnosticsReport() const {
    return {};
}

}  // namespace orvanti
