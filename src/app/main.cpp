// The composition root: picks the real desktop's services, builds the application core on them
// and runs the event loop until the user quits or the session asks the program to end.
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDBusConnection>
#include <QImage>
#include <QImageReader>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_delegate.h"
#include "calibration/qt_overlay_factory.h"
#include "calibration/symbol.h"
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
#include "platform/linux/session/quit_signals.h"
#include "platform/linux/session/session_event_watcher.h"
#include "platform/linux/session/settings_file.h"
#include "platform/linux/session/single_instance.h"
#include "platform/linux/session/syslog.h"
#include "platform/linux/session/system_app_info.h"
#include "platform/linux/session/xdg_login_items.h"
#include "platform/linux/x11/x11_compositor.h"
#include "platform/linux/x11/x11_connection_loss.h"
#include "platform/linux/x11/x11_platform.h"
#include "platform/permissions.h"
#include "platform/sim/camera.h"
#include "platform/sim/permissions.h"
#include "platform/status_item.h"
#include "state/settings.h"
#include "tracking/iris_tracker.h"
#include "tracking/tracking_log.h"
#include "vision/deferred_vision.h"
#include "vision/opencv_eye_network.h"

namespace {

using namespace orvanti;

constexpr const char* noX11 =
    "Orvanti needs an X11 session: start it from an X11 desktop (Wayland sessions are not "
    "supported).\n";

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// A Wayland session may offer an X server too (XWayland), but its own windows are beyond X11's
// reach: they could be neither listed nor focused.
bool waylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return type && std::string_view(type) == "wayland";
}

// Whether the X server that DISPLAY names answers. Asked before the toolkit starts, which aborts
// the process with its own messages when it cannot connect.
bool x11Answers() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

// Test hook: ORVANTI_SIMULATED_CAMERA swaps the camera for a simulated one that is connected and
// allowed, so the program runs where there is no camera. "1": it never sends a frame (integration
// tests); the path of an image: it sends that image 15 times a second (measurements).
std::optional<std::string> simulatedCamera() {
    const char* value = std::getenv("ORVANTI_SIMULATED_CAMERA");
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::optional<platform::ImageBuffer> imageBuffer(const std::string& path) {
    QImage image(QString::fromStdString(path));
    if (image.isNull()) return std::nullopt;
    image = image.convertToFormat(QImage::Format_RGB888);
    platform::ImageBuffer buffer;
    buffer.width = image.width();
    buffer.height = image.height();
    buffer.stride = static_cast<std::size_t>(image.bytesPerLine());
    buffer.pixels.assign(image.constBits(), image.constBits() + image.sizeInBytes());
    return buffer;
}

// A later launch: the running instance shows its window, and one line says which.
int showRunningInstance(const session::SingleInstance& instance) {
    if (const auto shown = instance.askToShow(std::chrono::seconds(10))) {
        std::printf("Orvanti is already running; it shows its %s.\n", shown->c_str());
        return 0;
    }
    std::fputs("Orvanti is already running but does not answer.\n", stderr);
    return 1;
}

// Waits until everything posted to the queue so far has run.
void drain(Executor& queue) {
    std::promise<void> done;
    queue.post([&done] { done.set_value(); });
    done.get_future().wait();
}

}  // namespace

int main(int argc, char** argv) {
    SystemClock clock;
    if (!set("DISPLAY") || waylandSession() || !x11Answers()) {
        std::fputs(noX11, stderr);
        return 1;
    }
    // One instance per user, or two would save over each other's settings: a later launch asks
    // the running one to show itself and ends, before it has settings, a status item or a hot
    // key of its own.
    session::SingleInstance instance(session::SingleInstance::defaultFolder());
    if (instance.role() == session::SingleInstance::Role::later) {
        return showRunningInstance(instance);
    }
    // Our windows and the gaze dot live in X11's coordinates.
    qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication application(argc, argv);
    QApplication::setApplicationName("orvanti");
    QApplication::setDesktopFileName("orvanti");
    QApplication::setWindowIcon(applicationIcon());
    // No main window: the status item is the program's presence, and closing a window never ends
    // it.
    QApplication::setQuitOnLastWindowClosed(false);
    // The status item shows first, and docks in the tray while the rest starts; its symbol is set
    // from the status before the event loop first draws it.
    desktop::TrayStatusItem statusItem;
    statusItem.setIcon(platform::status_symbol::eye);

    session::QtExecutor main;
    session::Syslog syslog;
    if (!instance.problem().empty()) syslog.write("app", instance.problem());
    session::SettingsFile defaults(session::SettingsFile::defaultFile(), clock, main, syslog,
                                   Settings::storedKinds());
    TrackingLog::setUp(clock, &defaults, &syslog);

    auto x11 = x11::X11Platform::open(main, clock);
    if (!x11) {
        std::fputs(noX11, stderr);
        return 1;
    }
    atspi::AtspiBridge elements;
    atspi::DesktopAccessibility accessibility(x11->desktop(), x11->accessibility(), elements);
    session::SessionEventWatcher sessionEvents(
        QDBusConnection::systemBus(), QDBusConnection::sessionBus(), getpid(),
        [&events = x11->systemEvents()](platform::SystemEvent e) { events.fire(e); });

    std::unique_ptr<platform::CameraSystem> cameras;
    std::unique_ptr<platform::CameraAccess> cameraAccess;
    sim::CameraSystem* simulated = nullptr;
    std::optional<std::string> simulatedImage;
    if (const auto hook = simulatedCamera()) {
        auto camera = std::make_unique<sim::CameraSystem>();
        camera->connect(
            {"simulated", "Simulated Camera", "simulated", platform::CameraKind::external, true});
        simulated = camera.get();
        cameras = std::move(camera);
        cameraAccess = std::make_unique<sim::CameraAccess>();
        if (*hook != "1") {
            // Only its header is read here: it is decoded for the first frame, after start-up.
            if (!QImageReader(QString::fromStdString(*hook)).canRead()) {
                std::fprintf(stderr, "Orvanti: cannot read the image %s\n", hook->c_str());
                return 1;
            }
            simulatedImage = *hook;
        }
    } else {
        cameras = std::make_unique<v4l2::V4l2CameraSystem>();
        cameraAccess = std::make_unique<v4l2::V4l2CameraAccess>();
    }
    // Loaded with its models once the status item is up (below).
    vision::DeferredVision visionModule;
    const auto eyeModel = vision::eyeModelPath();
    // Before anything builds gaze features or a calibration.
    IrisTracker::setModelAvailable(eyeModel.has_value());

    session::XdgLoginItems loginItems;
    platform::Permissions::configure(clock, x11->trust(), *cameraAccess);
    Settings::configure(defaults, loginItems);

    desktop::MessageBoxAlerts alerts;
    desktop::DesktopFileSaver fileSaver(alerts);
    desktop::PackageManagerUpdater updater(alerts);
    session::SystemAppInfo appInfo;
    desktop::GazeDot gazeDot(Theme::accent,
                             [&x11] { return x11::compositorRunning(x11->connection()); });
    desktop::QtScreenLookup screenLookup(x11->displays());
    session::DesktopNotifications notifications(QDBusConnection::sessionBus());

    // Declared after what its tasks use, so that it is joined before those go.
    SerialQueue cameraQueue("Orvanti.camera");

    AppServices services{
        .clock = clock,
        .main = main,
        .cameraQueue = cameraQueue,
        .windowServer = x11->windowServer(),
        .workspace = x11->workspace(),
        .accessibility = accessibility,
        .accessibilityTrust = x11->trust(),
        .displaySource = x11->displays(),
        .hotKey = x11->hotKey(),
        .systemEvents = x11->systemEvents(),
        .defaults = defaults,
        .loginItems = loginItems,
        .cameras = *cameras,
        .cameraAccess = *cameraAccess,
        .faceAnalyzer = visionModule.faceAnalyzer(),
        .makeEyeNetwork = [&visionModule] { return visionModule.makeEyeNetwork(); },
        .systemLog = syslog,
        .notifications = notifications,
        .statusItem = statusItem,
        .alerts = alerts,
        .fileSaver = fileSaver,
        .updater = updater,
        .appInfo = appInfo,
        .gazeDot = gazeDot,
        .screenLookup = screenLookup};

    QtOverlayFactory overlays(x11->displays());
    auto delegate = std::make_unique<AppDelegate>(services, Settings::shared(),
                                                  AppOptions{eyeModel, &overlays});
    session::QuitSignals quitSignals([&delegate](int) {
        if (delegate) delegate->terminate();
    });
    // Qt ends the process on its own when the X server goes away; the camera stops and the
    // settings are saved before it does.
    x11::X11ConnectionLoss connectionLoss([&] {
        delegate->shutDown();
        drain(cameraQueue);
        defaults.flush();
    });

    QTimer frames;
    std::optional<platform::ImageBuffer> simulatedFrame;
    if (simulatedImage) {
        QObject::connect(&frames, &QTimer::timeout, [&] {
            if (!simulatedFrame) simulatedFrame = imageBuffer(*simulatedImage);
            simulated->session().pushFrame(simulatedFrame, clock.media());
        });
        frames.start(1000 / 15);
    }

    delegate->applicationDidFinishLaunching();
    auto laterLaunches = instance.serve([&delegate] {
        return delegate->showYourself() == AppDelegate::ShownWindow::welcomeGuide
                   ? std::string("welcome guide")
                   : std::string("settings window");
    });
    // The status item shows first: nothing on its way waits for the face models.
    main.post([&visionModule] { visionModule.load(); });

    const int code = application.exec();

    laterLaunches.reset();
    delegate->shutDown();
    drain(cameraQueue);
    // Answers the tracker posted before it stopped.
    QCoreApplication::sendPostedEvents();
    delegate.reset();
    drain(cameraQueue);
    defaults.flush();
    return code;
}
