/*
 * Builds the program's objects as members, then in the constructor opens the X11 platform, wires
 * every service into one AppServices bundle and launches the AppDelegate. If the X11 platform
 * fails to open, construction stops early and the delegate stays null, which running() reports.
 * The destructor shuts the delegate down while the camera queue and settings file still exist,
 * waiting for queued camera work at each step. Members are destroyed in reverse declaration order,
 * so later members may hold references to earlier ones.
 */
#pragma once

// The whole program in the test process, composed as src/app/main.cpp composes it: the X11
// desktop, AT-SPI, the settings file, XDG login items, D-Bus notifications, the tray, the
// Video4Linux camera layer and the real face analysis. The camera it finds is an emulated USB
// webcam that the test plugs in and shows frames. Built once per launch and taken down in the
// order the program's end takes it down.
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <future>
#include <memory>

#include "app/app_delegate.h"
#include "calibration/qt_overlay_factory.h"
#include "calibration/theme.h"
#include "core/clock.h"
#include "core/serial_queue.h"
#include "platform/app_services.h"
#include "platform/linux/atspi/atspi_bridge.h"
#include "platform/linux/atspi/desktop_accessibility.h"
#include "platform/linux/camera/v4l2_camera_access.h"
#include "platform/linux/camera/v4l2_camera_system.h"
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
#include "platform/linux/x11/x11_compositor.h"
#include "platform/linux/x11/x11_platform.h"
#include "platform/permissions.h"
#include "state/settings.h"
#include "tracking/iris_tracker.h"
#include "tracking/tracking_log.h"
#include "vision/dlib_face_analyzer.h"
#include "vision/opencv_eye_network.h"

namespace orvanti::testing {

class Program {
public:
    // The face analysis outlives launches, as a process keeps its loaded model.
    explicit Program(vision::DlibFaceAnalyzer& faceAnalyzer) : faceAnalyzer_(faceAnalyzer) {
        // Runs in the constructor body, after clock, defaults and syslog are already initialised
        // as members; the destructor undoes it last with TrackingLog::reset().
        TrackingLog::setUp(clock, &defaults, &syslog);
        x11 = x11::X11Platform::open(main, clock);
        // Leaves delegate null, so running() is false and the destructor only flushes settings,
        // resets the analyzer and the log.
        if (!x11) return;
        accessibility = std::make_unique<atspi::DesktopAccessibility>(
            x11->desktop(), x11->accessibility(), elements);
        // The lambda keeps a reference into x11; sessionEvents is declared after x11, so it is
        // destroyed first and the reference never dangles.
        sessionEvents = std::make_unique<session::SessionEventWatcher>(
            QDBusConnection::systemBus(), QDBusConnection::sessionBus(), getpid(),
            [&events = x11->systemEvents()](platform::SystemEvent e) { events.fire(e); });
        IrisTracker::setModelAvailable(false);
        platform::Permissions::configure(clock, x11->trust(), cameraAccess);
        Settings::configure(defaults, loginItems);
        screenLookup = std::make_unique<desktop::QtScreenLookup>(x11->displays());
        // Every field refers to a member of this Program or to the shared analyzer, so services
        // must not outlive the Program.
        services = std::make_unique<AppServices>(AppServices{
            .clock = clock,
            .main = main,
            .cameraQueue = cameraQueue,
            .windowServer = x11->windowServer(),
            .workspace = x11->workspace(),
            .accessibility = *accessibility,
            .accessibilityTrust = x11->trust(),
            .displaySource = x11->displays(),
            .hotKey = x11->hotKey(),
            .systemEvents = x11->systemEvents(),
            .defaults = defaults,
            .loginItems = loginItems,
            .cameras = camera,
            .cameraAccess = cameraAccess,
            .faceAnalyzer = faceAnalyzer_,
            .makeEyeNetwork = [] { return std::make_unique<vision::OpenCvEyeNetwork>(); },
            .systemLog = syslog,
            .notifications = notifications,
            .statusItem = statusItem,
            .alerts = alerts,
            .fileSaver = fileSaver,
            .updater = updater,
            .appInfo = appInfo,
            .gazeDot = gazeDot,
            .screenLookup = *screenLookup});
        overlays = std::make_unique<QtOverlayFactory>(x11->displays());
        // The delegate keeps services and the overlay factory; it is declared last of all members,
        // so it goes before both.
        delegate = std::make_unique<AppDelegate>(*services, Settings::shared(),
                                                 AppOptions{std::nullopt, overlays.get()});
        delegate->applicationDidFinishLaunching();
    }

    ~Program() {
        // Skipped when launch failed, since there is no delegate to shut down.
        if (delegate) {
            delegate->shutDown();
            // Waits for camera tasks that shutDown queued, while the delegate still exists for
            // them.
            drain();
            // Delivers Qt events still posted, before the objects they may reach are deleted.
            QCoreApplication::sendPostedEvents();
            delegate.reset();
            // Deleting the delegate can queue more camera work; this waits for that too.
            drain();
        }
        // Runs whether or not launch succeeded, so settings written so far reach the file.
        defaults.flush();
        // Resets the shared analyzer's state so the next launch starts fresh with the same loaded
        // model.
        faceAnalyzer_.reset();
        TrackingLog::reset();
    }

    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool running() const { return delegate != nullptr; }
    AppDelegate& app() { return *delegate; }
    Settings& settings() { return Settings::shared(); }

    // Waits until everything posted to the camera queue so far has run.
    void drain() {
        // The queue is serial, so this task runs only after every task posted before it, and the
        // wait returns then.
        std::promise<void> done;
        cameraQueue.post([&done] { done.set_value(); });
        done.get_future().wait();
    }

    SystemClock clock;
    session::QtExecutor main;
    session::Syslog syslog;
    session::SettingsFile defaults{session::SettingsFile::defaultFile(), clock, main, syslog,
                                   Settings::storedKinds()};
    std::unique_ptr<x11::X11Platform> x11;
    atspi::AtspiBridge elements;
    std::unique_ptr<atspi::DesktopAccessibility> accessibility;
    std::unique_ptr<session::SessionEventWatcher> sessionEvents;
    v4l2::V4l2CameraSystem camera;
    v4l2::V4l2CameraAccess cameraAccess;
    session::XdgLoginItems loginItems;
    desktop::TrayStatusItem statusItem;
    desktop::MessageBoxAlerts alerts;
    desktop::DesktopFileSaver fileSaver{alerts};
    desktop::PackageManagerUpdater updater{alerts};
    session::SystemAppInfo appInfo;
    // The callback checks x11 because gazeDot is built before the constructor body sets x11, and
    // x11 stays null when opening fails.
    desktop::GazeDot gazeDot{Theme::accent,
                             [this] { return x11 && x11::compositorRunning(x11->connection()); }};
    std::unique_ptr<desktop::QtScreenLookup> screenLookup;
    session::DesktopNotifications notifications{QDBusConnection::sessionBus()};
    // Declared after what its tasks use, so that it is joined before those go.
    SerialQueue cameraQueue{"Orvanti.camera"};
    std::unique_ptr<AppServices> services;
    std::unique_ptr<QtOverlayFactory> overlays;
    // Declared last so it is destroyed first, before the services, overlays and queue it uses.
    std::unique_ptr<AppDelegate> delegate;

private:
    vision::DlibFaceAnalyzer& faceAnalyzer_;
};

}  // namespace orvanti::testing
