#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/camera_supervisor.h"
#include "app/hot_key.h"
#include "app/pipeline/frame_pipeline.h"
#include "app/window_controller.h"
#include "calibration/calibration_controller.h"
#include "core/executor.h"
#include "core/geometry.h"
#include "core/published.h"
#include "focus/focus_manager.h"
#include "focus/window_ref.h"
#include "platform/app_services.h"
#include "platform/menu_model.h"
#include "platform/notifications.h"
#include "platform/system_events.h"
#include "state/app_state.h"
#include "state/settings.h"
#include "tracking/calibration_json.h"
#include "tracking/drift_monitor.h"
#include "tracking/head_tracker.h"
#include "tracking/pose.h"

namespace orvanti {

// What the composition root chooses besides the services.
struct AppOptions {
    // The installed eye-landmark network; none: the eyes are read from the face landmarks.
    std::optional<std::string> eyeModelPath;
    // Opens the calibration overlays (the program: QtOverlayFactory; tests: a stand-in). Null:
    // no calibration can be shown.
    OverlayFactory* overlays = nullptr;
};

// The application core: coordinates its units — the frame pipeline (pipeline/frame_pipeline.h),
// the camera supervisor (camera_supervisor.h) and the window controller (window_controller.h) —
// with the tracker, the focus manager and the services, and derives the overall status. One
// instance lives for the whole process, on the main thread. Its methods are defined one file per
// concern: app_delegate.cpp (start-up and wiring), app_delegate_status.cpp (status, camera wanted,
// menu), app_delegate_clicks.cpp (clicks, drift, displays, the end of a calibration) and
// app_delegate_notices.cpp (notifications, prompts, diagnostics).
//
// Everything it hands out (callbacks, posted tasks, timers) either dies with it (a Subscription
// or TaskHandle it owns) or checks first that it is still alive (weakly()).
class AppDelegate {
public:
    // The overall status, derived on demand; `message` is set for cameraFailed only.
    struct Status {
        enum class Kind {
            tracking,
            paused,
            needsAccessibility,
            needsCamera,
            noDisplay,
            oneDisplay,
            calibrationNeeded,
            locked,
            cameraFailed,
        };
        Kind kind = Kind::tracking;
        std::string message;

        bool is(Kind k) const { return kind == k; }
        friend bool operator==(const Status&, const Status&) = default;
    };

    // ---- Start-up and shut-down (app_delegate.cpp) ----

    // Builds every component, idle; nothing runs before applicationDidFinishLaunching().
    AppDelegate(AppServices& services, Settings& settings, AppOptions options = {});
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The launch wiring, once, on the main thread, with the event loop about to run.
    void applicationDidFinishLaunching();
    // The menu's "Quit Orvanti" (and the quit signals): ends the event loop; the composition root
    // then calls shutDown().
    void terminate();
    // Before the process ends: stops the camera and every timer. Windows closed from now on were
    // not closed by the user (onboarding stays incomplete).
    void shutDown();
    // What a later launch of the program made this instance show.
    enum class ShownWindow { welcomeGuide, settings };
    // A later launch asked this instance to show itself: the welcome guide while onboarding is
    // not completed, else the settings window (also the way back to the menu's windows for a
    // desktop without a status area).
    ShownWindow showYourself();

    // ---- Its units ----

    // Every tracked frame goes to the pipeline (the tracker's onPose).
    FramePipeline& pipeline() { return pipeline_; }
    const FramePipeline& pipeline() const { return pipeline_; }
    // Runs the camera, keeps its error and retries, and chooses the camera.
    CameraSupervisor& camera() { return camera_; }
    const CameraSupervisor& camera() const { return camera_; }
    // The welcome guide and settings windows and the calibration runs.
    WindowController& windows() { return windows_; }
    const WindowController& windows() const { return windows_; }

    // ---- Overall status (app_delegate_status.cpp) ----

    Status status() const;
    // Recomputes the status and applies it: camera, icon, status text, eye reading, notices.
    void refresh();
    std::string statusText(const Status& status) const;
    // The stored calibrations of the connected displays, by display UUID.
    CalibrationTable connectedCalibration() const;
    // Seconds to wait at launch for a status area (a panel that starts after the program, as at
    // login) before the settings window stands in for the menu.
    static constexpr double trayWait = 6.0;

    // ---- Drift (app_delegate_clicks.cpp) ----

    // The drifted displays' names joined with ", "; none when there are none.
    std::optional<std::string> driftedNames() const;

    // ---- Notifications, permission prompts, diagnostics (app_delegate_notices.cpp) ----

    void notifyDrift(const Display& display);
    // The new-display notice for these display names (joined with ", ").
    void notifyNewDisplaysFound(const std::string& names);
    void notifyNewCamera(const std::string& cameraName);
    void notifyEyeTrackingOnce(const Status& status);
    // The user responded to one of our notifications.
    void didReceive(const platform::NotificationResponse& response);
    void requestAccessibility();
    void startTrustPolling();
    void openCameraSettings();
    void saveDiagnostics();
    // The save panel's line: where the file goes (the build's support address), or that it
    // belongs with the report.
    static std::string diagnosticsPanelMessage(const std::string& supportEmail);
    std::string diagnosticsReport() const;

    // ---- What it coordinates ----

    // The published state: what the windows and the status item show, and what the status is
    // derived from.
    AppState& state() { return state_; }
    const AppState& state() const { return state_; }
    // Each display's click outcomes, for the drift check.
    DriftMonitor& drift() { return drift_; }
    const DriftMonitor& drift() const { return drift_; }
    // The connected displays, as last read.
    const std::vector<Display>& displays() const { return displays_; }
    FocusManager& focus() { return focus_; }
    const HotKey& hotKey() const { return hotKey_; }
    // The screen is locked, or the system or its displays sleep.
    bool screenLocked() const { return screenLocked_; }
    // Whether accessibility trust is being polled (from asking for it until it is granted).
    bool pollingTrust() const { return trustTimer_.active(); }

private:
    // ---- Wiring (app_delegate.cpp) ----

    // Lock, sleep, wake, display-layout and camera hot-plug observers.
    void observeSystem();
    void handleSystemEvent(platform::SystemEvent event);
    // A camera was connected or disconnected (on the main thread).
    void camerasChanged();

    // ---- Status, status menu (app_delegate_status.cpp) ----

    void updateIcon(const Status& status);
    // Whether the camera should run in that status.
    bool cameraWanted(const Status& status) const;
    // How many connected displays have a stored calibration.
    std::size_t connectedCalibrationCount() const;
    // The classifier starts over on the display holding the focused window.
    void restartClassifier();
    // The status menu as it should show now.
    platform::MenuModel statusMenu();
    // Rebuilds the status item's menu (before it opens, and whenever the status changes).
    void menuNeedsUpdate();
    void togglePaused();
    void checkForUpdates();
    // Follows the status area from launch on: without one (none yet, or it went away), waits
    // trayWait for one before it opens the settings window; the item shows whenever one comes.
    void watchTray();
    void waitForTray();
    // A status area came or went.
    void trayChanged();

    // ---- Clicks, drift and display-layout watch (app_delegate_clicks.cpp) ----

    // A left click of the user in another application; its location when known.
    void handleClick(std::optional<Point> location);
    void checkDrift(Point click);
    void learnFromClick(Point click);
    void reloadDisplays();
    void checkLayout();
    void acceptLayout();
    std::vector<Display> uncalibratedDisplays() const;
    // Display names joined with ", "; none when there are none.
    std::optional<std::string> uncalibratedNames() const;
    void notifyNewDisplays(const std::vector<Display>& before);

    // ---- Notifications (app_delegate_notices.cpp) ----

    // Asks for permission to notify, then shows the notification (dropped when refused).
    void postNotification(const std::string& identifier, const std::string& title,
                          const std::string& body, const std::string& category);
    // The settings file could not be read and was kept at `path`: says so once, by a
    // notification, or where none can be shown, by a line of the status menu.
    void noticeSettingsMovedAside(const std::string& path);

    // ---- Helpers ----

    // Wraps fn so that it does nothing once the delegate is gone: for callbacks that may be
    // called, or tasks that may run, after it (answers from other threads, posted work).
    template <class Fn>
    auto weakly(Fn fn) const {
        return [alive = std::weak_ptr<const int>(alive_), fn = std::move(fn)](auto&&... args) {
            if (alive.lock()) fn(std::forward<decltype(args)>(args)...);
        };
    }
    // Runs fn on the main queue after what is queued, unless the delegate is gone by then.
    void post(std::function<void()> fn);
    // A calibration run ended: its results are stored, and the classifier starts over.
    void calibrationEnded(const std::optional<CalibrationTable>& results);
    // Another camera's calibration set was activated: drift and layout start over for it.
    void cameraSwitched(const platform::CameraDevice& camera, bool notify);

    // The conditions under which a click says where the user looked: the clicked display, the
    // click as a fraction of it, and the pose the user held; none when it says nothing.
    struct ClickContext {
        Display display;
        Point target;
        Pose pose;
    };
    std::optional<ClickContext> clickContext(Point click) const;

    AppServices& services_;
    AppOptions options_;
    Settings& settings_;
    AppState state_;
    std::shared_ptr<HeadTracker> tracker_;
    FocusManager focus_;
    HotKey hotKey_;
    platform::GazeDotView& gazeDot_;
    Subscription clickMonitor_;
    DriftMonitor drift_;
    // The displays a new-display notice was shown for, in this process.
    std::set<std::string> notifiedNewDisplays_;
    platform::StatusItem& statusItem_;
    std::vector<Display> displays_;
    bool screenLocked_ = false;
    // The status menu's line about an unreadable settings file, where no notification could say it.
    std::optional<std::string> settingsNotice_;
    TaskHandle trustTimer_;
    // The wait for a status area at launch.
    TaskHandle trayWaitTimer_;
    // Settings subscriptions, and any other subscription that lives as long as the delegate.
    std::vector<Subscription> cancellables_;
    // Set by terminate() and shutDown().
    bool quitting_ = false;
    std::vector<Subscription> observers_;
    FramePipeline pipeline_;
    CameraSupervisor camera_;
    WindowController windows_;
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

}  // namespace orvanti
