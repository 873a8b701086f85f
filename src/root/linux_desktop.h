#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/serial_queue.h"
#include "platform/app_services.h"
#include "platform/eye_network.h"
#include "platform/face_analyzer.h"
#include "platform/linux/atspi/atspi_bridge.h"
#include "platform/linux/atspi/desktop_accessibility.h"
#include "platform/linux/desktop/desktop_file_saver.h"
#include "platform/linux/desktop/gaze_dot.h"
#include "platform/linux/desktop/message_box_alerts.h"
#include "platform/linux/desktop/package_manager_updater.h"
#include "platform/linux/desktop/qt_screen_lookup.h"
#include "platform/linux/desktop/tray_status_item.h"
#include "platform/linux/session/desktop_notifications.h"
#include "platform/linux/session/qt_executor.h"
#include "platform/linux/session/session_event_watcher.h"
#include "platform/linux/session/settings_file.h"
#include "platform/linux/session/syslog.h"
#include "platform/linux/session/system_app_info.h"
#include "platform/linux/session/xdg_login_items.h"
#include "platform/linux/x11/x11_platform.h"
#include "root/cameras.h"
#include "vision/deferred_vision.h"

namespace orvanti::root {

// The real desktop: one service of each technology (X11, AT-SPI, the session's D-Bus services
// and files, the tray and Qt's windows, Video4Linux, the vision module) and the bundle that
// refers to them; the counterpart of sim::Services. Built on the main thread after the
// QApplication, in member order, and taken down in reverse:
// - the status item first: it docks in the tray while the rest starts;
// - the main queue, the system log and the settings file before everything that posts, reports
//   or saves through them;
// - the X11 platform before what works on its connection (AT-SPI, the gaze dot, the screens);
// - the camera queue after everything its tasks use (cameras, face analysis, the tracking log),
//   so that it is joined before those go; `services`, last, refers to all of them.
// What waits on the session's buses several times over starts later, in connectBuses().
class LinuxDesktop {
public:
    // Face analysis of a test's own in place of the vision module, loaded once for several
    // launches: it outlives the desktop.
    struct Vision {
        platform::FaceAnalyzer* faceAnalyzer = nullptr;
        std::function<std::unique_ptr<platform::EyeNetwork>()> makeEyeNetwork = {};
    };
    struct Options {
        // A simulated camera in place of Video4Linux's.
        std::optional<Cameras::Simulated> simulatedCamera = std::nullopt;
        // Face analysis in place of the vision module's.
        std::optional<Vision> vision = std::nullopt;
    };

    // Thrown by the constructor when the X server lacks what the desktop needs.
    struct Unavailable {};

    // The tracking log stamps its lines by the desktop's clock, reads its settings and writes to
    // its system log while the desktop lasts.
    struct TrackingLogSetUp {
        explicit TrackingLogSetUp(LinuxDesktop& desktop);
        ~TrackingLogSetUp();
        TrackingLogSetUp(const TrackingLogSetUp&) = delete;
        TrackingLogSetUp& operator=(const TrackingLogSetUp&) = delete;
    };

    explicit LinuxDesktop(const Options& options);
    // Waits for the camera's work and saves the settings.
    ~LinuxDesktop();
    LinuxDesktop(const LinuxDesktop&) = delete;
    LinuxDesktop& operator=(const LinuxDesktop&) = delete;

    // Connects AT-SPI and the lock and sleep watcher to their buses, once. Each waits on its bus
    // several times over, so this runs after start-up (Program::launch).
    void connectBuses();
    // Waits until everything posted to the camera queue so far has run.
    void drainCameraQueue();

    SystemClock clock;
    desktop::TrayStatusItem statusItem;
    session::QtExecutor main;
    session::Syslog syslog;
    session::SettingsFile defaults;
    TrackingLogSetUp trackingLog;
    std::unique_ptr<x11::X11Platform> x11;  // never null
    atspi::AtspiBridge elements;
    atspi::DesktopAccessibility accessibility;
    // Lock and sleep from D-Bus, told to the X11 platform's system events; from connectBuses().
    std::optional<session::SessionEventWatcher> sessionEvents;
    Cameras cameras;
    // Loaded with its models once the status item is up (Program::launch); null when the options
    // bring face analysis of their own.
    std::unique_ptr<vision::DeferredVision> visionModule;
    // The installed eye-landmark network (none with the options' face analysis).
    std::optional<std::string> eyeModel;
    session::XdgLoginItems loginItems;
    desktop::MessageBoxAlerts alerts;
    desktop::DesktopFileSaver fileSaver{alerts};
    desktop::PackageManagerUpdater updater{alerts};
    session::SystemAppInfo appInfo;
    desktop::GazeDot gazeDot;
    desktop::QtScreenLookup screenLookup;
    session::DesktopNotifications notifications;
    SerialQueue cameraQueue{"Orvanti.camera"};

    AppServices services;
};

}  // namespace orvanti::root
