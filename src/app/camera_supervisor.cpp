/*
 * Runs the head tracker on the core's request. updateCamera starts it, or first asks for camera
 * access when none was ever decided and only refreshes the status once the answer comes back on
 * the main queue. Stopping it hides the gaze dot and clears the pose and gaze display. Each
 * tracker error arms a retry whose wait doubles up to the cap, and a cleared error resets that
 * wait. syncCamera writes the chosen device to the settings only when it differs, between the
 * switching and switched hooks.
 */
#include "app/camera_supervisor.h"

#include <algorithm>

#include "platform/permissions.h"

namespace orvanti {

using platform::CameraAuthorization;

CameraSupervisor::CameraSupervisor(Services services, HeadTracker& tracker, Settings& settings,
                                   AppState& state, Hooks hooks)
    : services_(services),
      tracker_(tracker),
      settings_(settings),
      state_(state),
      hooks_(std::move(hooks)) {}

std::optional<std::string> CameraSupervisor::chosenCamera() const {
    const std::string& chosen = settings_.cameraID();
    return chosen.empty() ? std::nullopt : std::optional<std::string>(chosen);
}

void CameraSupervisor::updateCamera(bool wanted) {
    if (wanted) {
        if (running_) return;
        // The cache may still hold an answer from before the user was asked.
        if (services_.cameraAccess.authorizationStatus() == CameraAuthorization::notDetermined) {
            services_.cameraAccess.requestAccess(
                [main = &services_.main, alive = std::weak_ptr<const int>(alive_), this](bool) {
                    main->post([alive, this] {
                        if (!alive.lock()) return;
                        platform::Permissions::reset();
                        hooks_.refresh();
                    });
                });
            // running_ stays false here, so a later updateCamera(true) tries again once the status
            // is known.
            return;
        }
        running_ = true;
        hooks_.starting();
        tracker_.start(chosenCamera());
        return;
    }
    if (!running_) return;
    running_ = false;
    tracker_.stop();
    services_.gazeDot.hide();
    state_.pose = std::nullopt;
    state_.gazeDisplay = std::nullopt;
}

void CameraSupervisor::restartCamera() {
    if (!running_) return;
    tracker_.start(chosenCamera());
}

void CameraSupervisor::syncCamera(bool notify) {
    const auto camera = HeadTracker::device(services_.cameras, chosenCamera());
    if (!camera) return;
    // An unchanged ID runs no hooks.
    if (settings_.activeCamera() == camera->uniqueID) return;
    hooks_.switching();
    settings_.setActiveCamera(camera->uniqueID);
    hooks_.switched(*camera, notify);
}

void CameraSupervisor::handleCameraError(const std::optional<std::string>& message) {
    error_ = message;
    state_.cameraError = message;
    hooks_.refresh();
    if (message) {
        scheduleCameraRetry();
    } else {
        // A retry already armed fires and finds no error.
        retryDelay_ = firstRetryDelay;
    }
}

void CameraSupervisor::scheduleCameraRetry() {
    retry_.cancel();
    const double delay = retryDelay_;
    // Example: the waits go 3, 6, 12, 24, then min(30, 48) = 30 from then on.
    retryDelay_ = std::min(retryDelayCap, 2 * delay);
    retry_ = services_.main.after(delay, [this] {
        // restartCamera has no effect while stopped, so a retry that fires after
        // updateCamera(false) starts nothing.
        if (error_) restartCamera();
    });
}

void CameraSupervisor::shutDown() {
    // The retry is cancelled first, so no pending retry can restart the tracker after it stops.
    retry_.cancel();
    if (running_) {
        running_ = false;
        tracker_.stop();
    }
}

}  // namespace orvanti
