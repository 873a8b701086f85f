// Start-up and wiring: construction, the launch steps in order, the settings subscriptions and
// the system observers.
#include "app/app_delegate.h"

#include "tracking/iris_tracker.h"

namespace orvanti {

AppDelegate::AppDelegate(AppServices& services, Settings& settings, AppOptions options)
    : services(services),
      options(std::move(options)),
      settings(settings),
      tracker(HeadTracker::create(
          services.cameras, services.faceAnalyzer, services.cameraQueue, services.main,
          services.clock,
          IrisTracker::create(services.makeEyeNetwork(), this->options.eyeModelPath))),
      focus(services.main, services.displaySource, services.windowServer, services.workspace,
            services.accessibility),
      hotKey(services.hotKey),
      gazeDot(services.gazeDot),
      statusItem(services.statusItem),
      pipeline_({services.clock, services.windowServer, services.systemEvents, services.gazeDot},
                settings, state, focus, displays,
                {.calibration =
                     [this](const std::optional<Pose>& pose) {
                         CalibrationController* run = windows_.calibration();
                         if (!run) return false;
                         // The tracker does not say why a frame has no pose, so none is never
                         // taken for a face too small.
                         run->add(pose, false);
                         return true;
                     },
                 .tracking = [this] { return status().is(Status::Kind::tracking); }}),
      camera_({services.main, services.cameras, services.cameraAccess, services.gazeDot}, *tracker,
              settings, state,
              {.starting = [this] { restartClassifier(); },
               .refresh = [this] { refresh(); },
               .switching =
                   [this] {
                       if (auto* run = windows_.calibration()) run->finish(std::nullopt);
                   },
               .switched = [this](const platform::CameraDevice& camera,
                                  bool notify) { cameraSwitched(camera, notify); }}),
      windows_(services, settings, state, focus, displays, this->options.overlays,
               {.refresh = [this] { refresh(); },
                .requestAccessibility = [this] { requestAccessibility(); },
                .openCameraSettings = [this] { openCameraSettings(); },
                .uncalibratedDisplays = [this] { return uncalibratedDisplays(); },
                .calibrationEnded =
                    [this](const std::optional<CalibrationTable>& results) {
                        calibrationEnded(results);
                    }}) {}

AppDelegate::~AppDelegate() {
    // Tasks of the tracker still in flight may outlive this object; they find no callbacks.
    tracker->onPose = nullptr;
    tracker->onError = nullptr;
    tracker->stop();
}

void AppDelegate::post(std::function<void()> fn) {
    services.main.post(weakly(std::move(fn)));
}

void AppDelegate::applicationDidFinishLaunching() {
    // The editing shortcuts of our windows are the toolkit's own; there is no menu bar to fill.

    // The status item; its menu is built each time it opens, and kept current for desktops that
    // open it without saying so.
    statusItem.setMenuWillOpen(weakly([this] { menuNeedsUpdate(); }));

    tracker->onPose = weakly([this](std::optional<Pose> pose) { pipeline_.handle(pose); });
    tracker->onError =
        weakly([this](std::optional<std::string> message) { camera_.handleCameraError(message); });

    hotKey.action = [this] {
        settings.enabled = !settings.enabled();
        refresh();
    };
    hotKey.registerCombo(settings.hotKey());

    // A subscriber hears a change before it is stored: those that read the store (or the status
    // derived from it) run posted, after the assignment.
    cancellables.push_back(settings.hotKey.subscribe(
        [this](const HotKeyCombo& combo) { hotKey.registerCombo(combo); }));
    cancellables.push_back(settings.cameraID.subscribe([this](const std::string&) {
        post([this] {
            camera_.syncCamera(true);
            refresh();
            camera_.restartCamera();
        });
    }));
    cancellables.push_back(
        settings.enabled.subscribe([this](bool) { post([this] { refresh(); }); }));
    cancellables.push_back(
        settings.focusWithinScreen.subscribe([this](bool) { post([this] { refresh(); }); }));
    cancellables.push_back(settings.showGazeDot.subscribeNow([this](bool show) {
        if (!show) gazeDot.hide();  // the pipeline shows it again on the next tracked frame
    }));
    // The menu says when settings cannot be saved; keep it current as that changes.
    cancellables.push_back(settings.defaults.saveFailure().subscribe(
        [this](const std::optional<std::string>&) { post([this] { menuNeedsUpdate(); }); }));

    clickMonitor = services.systemEvents.observeLeftMouseDown(
        [this](std::optional<Point> location) { handleClick(location); });

    services.notifications.setCategories(
        {{"drift", {"calibrate", "Recalibrate"}}, {"newDisplay", {"calibrate", "Calibrate"}}});
    services.notifications.setResponseHandler(
        weakly([this](const platform::NotificationResponse& response) { didReceive(response); }));
    cancellables.push_back(
        settings.defaults.movedAside().subscribeNow([this](const std::optional<std::string>& path) {
            if (path) noticeSettingsMovedAside(*path);
        }));

    observeSystem();
    focus.start();
    camera_.syncCamera(false);
    reloadDisplays();
    settings.applyLoginItemDefault();

    if (!settings.onboardingCompleted()) {
        post([this] { windows_.showOnboarding(); });
    } else if (!services.accessibilityTrust.isTrusted()) {
        requestAccessibility();
    }

    refresh();
    // Desktops that never announce the menu's opening show the one built last.
    menuNeedsUpdate();
    watchTray();
}

void AppDelegate::observeSystem() {
    observers_.push_back(services.systemEvents.observe(
        [this](platform::SystemEvent event) { handleSystemEvent(event); }));
    // Hot-plug is reported on the device monitor's thread.
    observers_.push_back(services.cameras.observeDevices(
        [this, main = &services.main,
         alive = std::weak_ptr<const int>(alive_)](const platform::CameraEvent&) {
            main->post([this, alive] {
                if (alive.lock()) camerasChanged();
            });
        }));
}

void AppDelegate::handleSystemEvent(platform::SystemEvent event) {
    using E = platform::SystemEvent;
    switch (event) {
        case E::screenParametersChanged:
            reloadDisplays();
            return;
        case E::screenLocked:
        case E::willSleep:
        case E::displaysDidSleep:
            screenLocked = true;
            refresh();
            return;
        case E::screenUnlocked:
        case E::didWake:
        case E::displaysDidWake:
            screenLocked = false;
            refresh();
            return;
    }
}

void AppDelegate::camerasChanged() {
    camera_.syncCamera(true);
    refresh();
    camera_.restartCamera();
}

void AppDelegate::terminate() {
    quitting = true;
    windows_.endEventLoop();
}

void AppDelegate::shutDown() {
    quitting = true;
    windows_.quit();
    // Frames and errors already on their way from the camera find no one.
    tracker->onPose = nullptr;
    tracker->onError = nullptr;
    camera_.shutDown();
    trustTimer.cancel();
    trayWaitTimer.cancel();
    gazeDot.hide();
}

AppDelegate::ShownWindow AppDelegate::showYourself() {
    if (!settings.onboardingCompleted()) {
        windows_.showOnboarding();
        return ShownWindow::welcomeGuide;
    }
    windows_.showSettings();
    return ShownWindow::settings;
}

}  // namespace orvanti
