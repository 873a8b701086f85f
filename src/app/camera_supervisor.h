#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/executor.h"
#include "platform/camera.h"
#include "platform/camera_access.h"
#include "platform/gaze_dot_view.h"
#include "state/app_state.h"
#include "state/settings.h"
#include "tracking/head_tracker.h"

namespace orvanti {

// Runs the camera while the core wants it (asking for access first when it was never asked),
// keeps its error with the retries after it, and chooses the camera with its calibration set.
// Main thread only.
class CameraSupervisor {
public:
    // Retries after an error wait 3, 6, 12 and 24 s, then every 30 s, until frames come again.
    static constexpr double firstRetryDelay = 3.0;
    static constexpr double retryDelayCap = 30.0;

    // The services it uses; they must outlive it.
    struct Services {
        Executor& main;
        platform::CameraSystem& cameras;
        platform::CameraAccess& cameraAccess;
        platform::GazeDotView& gazeDot;
    };
    // What the camera's changes ask of the core around it.
    struct Hooks {
        // The camera is about to start: the classifier starts over.
        std::function<void()> starting;
        // The status may have changed: the access answer came, or an error came or went.
        std::function<void()> refresh;
        // Another camera was chosen: before its calibration set is activated (a running
        // calibration ends), and after.
        std::function<void()> switching;
        std::function<void(const platform::CameraDevice& camera, bool notify)> switched;
    };

    CameraSupervisor(Services services, HeadTracker& tracker, Settings& settings, AppState& state,
                     Hooks hooks);
    CameraSupervisor(const CameraSupervisor&) = delete;
    CameraSupervisor& operator=(const CameraSupervisor&) = delete;

    // Starts or stops the camera as the core wants it now.
    void updateCamera(bool wanted);
    // Starts the tracker again on the chosen camera, only while the camera runs.
    void restartCamera();
    // Selects the camera and activates its calibration set; `notify`: a change may be announced.
    void syncCamera(bool notify);
    // The tracker's error handler: a message, or none once frames arrive again.
    void handleCameraError(const std::optional<std::string>& message);
    void scheduleCameraRetry();
    // Before the process ends: the camera stops, and no retry comes.
    void shutDown();

    // The tracker was started and not stopped since.
    bool running() const { return running_; }
    const std::optional<std::string>& error() const { return error_; }
    // The wait before the next retry, and whether one is armed.
    double retryDelay() const { return retryDelay_; }
    bool retryArmed() const { return retry_.active(); }

private:
    // Settings::cameraID as the tracker takes it: none for the automatic choice.
    std::optional<std::string> chosenCamera() const;

    Services services_;
    HeadTracker& tracker_;
    Settings& settings_;
    AppState& state_;
    Hooks hooks_;
    bool running_ = false;
    std::optional<std::string> error_;
    TaskHandle retry_;
    double retryDelay_ = firstRetryDelay;
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

}  // namespace orvanti
