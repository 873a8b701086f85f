/*
 * Builds the real desktop's services in member order, opening X11 before the members that use its
 * connection, and wires them into the AppServices bundle. Tracking-log set-up and reset are tied
 * to a member's lifetime, so the log refers to the desktop's clock, settings and syslog only while
 * they exist. Bus connections wait for connectBuses(); destruction first lets queued camera work
 * finish, then saves the settings.
 */
#include "root/linux_desktop.h"

#include <unistd.h>

#include <QDBusConnection>
#include <future>

#include "platform/linux/x11/x11_compositor.h"
#include "state/settings.h"
#include "tracking/tracking_log.h"
#include "vision/opencv_eye_network.h"
#include "widgets/theme.h"

namespace orvanti::root {
namespace {

std::unique_ptr<x11::X11Platform> openX11(Executor& main, const Clock& clock) {
    auto x11 = x11::X11Platform::open(main, clock);
    // A failed open throws out of the member initialiser list, so construction stops and the
    // members already built are destroyed.
    if (!x11) throw LinuxDesktop::Unavailable{};
    return x11;
}

}  // namespace

LinuxDesktop::TrackingLogSetUp::TrackingLogSetUp(LinuxDesktop& desktop) {
    // defaults and syslog are declared above trackingLog, so they are built before these pointers
    // are handed out and destroyed only after reset().
    TrackingLog::setUp(desktop.clock, &desktop.defaults, &desktop.syslog);
}

LinuxDesktop::TrackingLogSetUp::~TrackingLogSetUp() {
    TrackingLog::reset();
}

// Each initialiser may use only members declared above it: x11 must exist before accessibility,
// gazeDot and screenLookup read it. When options.vision is set, visionModule stays null and the
// bundle takes the test's analyzer and factory instead.
LinuxDesktop::LinuxDesktop(const Options& options)
    : statusItem(platform::status_symbol::eye),
      defaults(session::SettingsFile::defaultFile(), clock, main, syslog, Settings::storedKinds()),
      trackingLog(*this),
      x11(openX11(main, clock)),
      accessibility(x11->desktop(), x11->accessibility(), elements),
      cameras(clock, options.simulatedCamera),
      visionModule(options.vision ? nullptr : std::make_unique<vision::DeferredVision>()),
      eyeModel(options.vision ? std::nullopt : vision::eyeModelPath()),
      gazeDot(Theme::accent, [this] { return x11::compositorRunning(x11->connection()); }),
      screenLookup(x11->displays()),
      notifications(QDBusConnection::sessionBus()),
      services{.clock = clock,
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
               .cameras = cameras.system(),
               .cameraAccess = cameras.access(),
               .faceAnalyzer =
                   options.vision ? *options.vision->faceAnalyzer : visionModule->faceAnalyzer(),
               .makeEyeNetwork = options.vision ? options.vision->makeEyeNetwork
                                                : [this] { return visionModule->makeEyeNetwork(); },
               .systemLog = syslog,
               .notifications = notifications,
               .statusItem = statusItem,
               .alerts = alerts,
               .fileSaver = fileSaver,
               .updater = updater,
               .appInfo = appInfo,
               .gazeDot = gazeDot,
               .screenLookup = screenLookup} {}

LinuxDesktop::~LinuxDesktop() {
    // Runs in the destructor body, before any member is destroyed, so queued camera tasks finish
    // while everything they use still exists.
    drainCameraQueue();
    defaults.flush();
}

void LinuxDesktop::connectBuses() {
    // The watcher doubles as the once-only flag: a second call finds it set and returns before
    // connecting AT-SPI again.
    if (sessionEvents) return;
    elements.connect();
    sessionEvents.emplace(
        QDBusConnection::systemBus(), QDBusConnection::sessionBus(), getpid(),
        [&events = x11->systemEvents()](platform::SystemEvent e) { events.fire(e); });
}

void LinuxDesktop::drainCameraQueue() {
    // Posts a marker task and blocks until it runs; on a serial queue every task posted earlier
    // has run by then. Calling this from a task on the camera queue would wait forever.
    std::promise<void> done;
    cameraQueue.post([&done] { done.set_value(); });
    done.get_future().wait();
}

}  // namespace orvanti::root
