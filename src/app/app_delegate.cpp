// Start-up and wiring: construction, the launch steps in order, the settings subscriptions and
// the system observers.
#include "app/app_delegate.h"

#include "tracking/iris_tracker.h"

namespace orvanti {

AppDelegate::AppDelegate(AppServices& services, Settings& settings, AppOptions options)
    : services_(services),
      options_(std::move(options)),
      settings_(settings),
      tracker_(HeadTracker::create(
          services_.cameras, services_.faceAnalyzer, services_.cameraQueue, services_.main,
          services_.clock, IrisTracker::create(services_.makeEyeNetwork(), options_.eyeModelPath))),
      focus_(services_.main, services_.displaySource, services_.windowServer, services_.workspace,
             services_.accessibility),
      hotKey_(services_.hotKey),
      gazeDot_(services_.gazeDot),
      statusItem_(services_.statusItem),
      pipeline_(
          {services_.clock, services_.windowServer, services_.systemEvents, services_.gazeDot},
          settings_, state_, focus_, displays_,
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
      camera_({services_.main, services_.cameras, services_.cameraAccess, services_.gazeDot},
              *tracker_, settings_, state_,
              {.starting = [this] { restartClassifier(); },
               .refresh = [this] { refresh(); },
               .switching =
                   [this] {
                       if (auto* run = windows_.calibration()) run->finish(std::nullopt);
                   },
               .switched = [this](const platform::CameraDevice& camera,
                                  bool notify) { cameraSwitched(camera, notify); }}),
      windows_(services_, settings_, state_, focus_, displays_, options_.overlays,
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
    tracker_->onPose = nullptr;
    tracker_->onError = nullptr;
    tracker_->stop();
}

void AppDelegate::post(std::function<void()> fn) {
    services_.main.post(weakly(std::move(fn)));
}

void AppDelegate::applicationDidFinishLaunching() {
    // The editing shortcuts of our windows are the toolkit's own; there is no menu bar to fill.

    // The status item; its menu is built each time it opens, and kept current for desktops that
    // open it without saying so.
    statusItem_.setMenuWillOpen(weakly([this] { menuNeedsUpdate(); }));

    tracker_->onPose = weakly([this](std::optional<Pose> pose) { pipeline_.handle(pose); });
    tracker_->onError = weakly(
        [this](const std::optional<std::string>& message) { camera_.handleCameraError(message); });

    hotKey_.action = [this] {
        settings_.enabled = !settings_.enabled();
        refresh();
    };
    hotKey_.registerCombo(settings_.hotKey());

    // A subscriber hears a change before it is stored: those that read the store (or the status
    // derived from it) run posted, after the assignment.
    cancellables_.push_back(settings_.hotKey.subscribe(
        [this](const HotKeyCombo& combo) { hotKey_.registerCombo(combo); }));
    cancellables_.push_back(settings_.cameraID.subscribe([this](const std::string&) {
        post([this] {
            camera_.syncCamera(true);
            refresh();
            camera_.restartCamera();
        });
    }));
    cancellables_.push_back(
        settings_.enabled.subscribe([this](bool) { post([this] { refresh(); }); }));
    cancellables_.push_back(
        settings_.focusWithinScreen.subscribe([this](bool) { post([this] { refresh(); }); }));
    cancellables_.push_back(settings_.showGazeDot.subscribeNow([this](bool show) {
        if (!show) gazeDot_.hide();  // the pipeline shows it again on the next tracked frame
    }));
    // The menu says when settings cannot be saved; keep it current as that changes.
    cancellables_.push_back(settings_.defaults.saveFailure().subscribe(
        [this](const std::optional<std::string>&) { post([this] { menuNeedsUpdate(); }); }));

    clickMonitor_ = services_.systemEvents.observeLeftMouseDown(
        [this](std::optional<Point> location) { handleClick(location); });

    services_.notifications.setCategories(
        {{"drift", {"calibrate", "Recalibrate"}}, {"newDisplay", {"calibrate", "Calibrate"}}});
    services_.notifications.setResponseHandler(
        weakly([this](const platform::NotificationResponse& response) { didReceive(response); }));
    cancellables_.push_back(settings_.defaults.movedAside().subscribeNow(
        [this](const std::optional<std::string>& path) {
            if (path) noticeSettingsMovedAside(*path);
        }));

    observeSystem();
    focus_.start();
    camera_.syncCamera(false);
    reloadDisplays();
    settings_.applyLoginItemDefault();

    if (!settings_.onboardingCompleted()) {
        post([this] { windows_.showOnboarding(); });
    } else if (!services_.accessibilityTrust.isTrusted()) {
        requestAccessibility();
    }

    refresh();
    // Desktops that never announce the menu's opening show the one built last.
    menuNeedsUpdate();
    watchTray();
}

void AppDelegate::observeSystem() {
    observers_.push_back(services_.systemEvents.observe(
        [this](platform::SystemEvent event) { handleSystemEvent(event); }));
    // Hot-plug is reported on the device monitor's thread.
    observers_.push_back(services_.cameras.observeDevices(
        [this, main = &services_.main,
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
            screenLocked_ = true;
            refresh();
            return;
        case E::screenUnlocked:
        case E::didWake:
        case E::displaysDidWake:
            screenLocked_ = false;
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
    quitting_ = true;
    windows_.endEventLoop();
}

void AppDelegate::shutDown() {
    quitting_ = true;
    windows_.quit();
    // Frames and errors already on their way from the camera find no one.
    tracker_->onPose = nullptr;
    tracker_->onError = nullptr;
    camera_.shutDown();
    trustTimer_.cancel();
    trayWaitTimer_.cancel();
    gazeDot_.hide();
}

AppDelegate::ShownWindow AppDelegate::showYourself() {
    if (!settings_.onboardingCompleted()) {
        windows_.showOnboarding();
        return ShownWindow::welcomeGuide;
    }
    windows_.showSettings();
    return ShownWindow::settings;
}

}  // namespace orvanti
