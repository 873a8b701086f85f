// The onboarding and settings windows, and the start and end of a calibration.
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <set>

#include "app/app_delegate.h"
#include "app/onboarding_window.h"
#include "app/settings_window.h"
#include "app/window_content.h"
#include "platform/displays.h"
#include "platform/permission_help.h"
#include "platform/permissions.h"
#include "ui/onboarding_model.h"

namespace orvanti {

namespace {

using platform::CameraAuthorization;
using Step = OnboardingModel::Step;

// The screen our windows open on: that of the display holding the focused window (else the one
// under the pointer), else the primary screen; none without screens.
QScreen* mainScreen(const FocusManager& focus, const std::vector<Display>& displays,
                    const platform::DisplaySource& source) {
    if (const auto display = focus.focusedDisplay(displays)) {
        if (const auto handle = Displays::screen(display->id, source)) {
            const QString name = QString::fromStdString(handle->name);
            for (auto* screen : QGuiApplication::screens()) {
                if (screen->name() == name) return screen;
            }
        }
    }
    return QGuiApplication::primaryScreen();
}

// Shows the window in front of the others with the keyboard focus, also while another program is
// the active one.
void bringForward(QWidget& window, platform::Workspace& workspace) {
    window.show();
    window.raise();
    window.activateWindow();
    workspace.makeKeyAndOrderFront(static_cast<platform::WindowNumber>(window.winId()));
}

OnboardingWindow* onboardingHost(const std::unique_ptr<QWidget>& window) {
    return dynamic_cast<OnboardingWindow*>(window.get());
}

}  // namespace

void AppDelegate::calibrate(const std::vector<Display>& list) {
    if (calibration || list.empty() || !options.overlays) return;

    switch (services.cameraAccess.authorizationStatus()) {
        case CameraAuthorization::restricted:
        case CameraAuthorization::denied:
            // The alert says what to do; there is no settings pane to open on Linux.
            services.alerts.show(
                {"Camera access is off", platform::PermissionHelp::cameraInstructions, "OK"},
                nullptr);
            return;
        case CameraAuthorization::notDetermined:
            // The answer may come on any thread, or before requestAccess() returns.
            services.cameraAccess.requestAccess([main = &services.main,
                                                 alive = std::weak_ptr<const int>(alive_), this,
                                                 list](bool granted) {
                main->post([alive, this, list, granted] {
                    if (!alive.lock()) return;
                    platform::Permissions::reset();
                    if (granted) {
                        calibrate(list);
                    } else {
                        refresh();
                    }
                });
            });
            return;
        case CameraAuthorization::authorized:
            break;
    }

    gazeDot.hide();
    // Hidden, not closed: onboarding goes on after the run.
    if (onboardingWindow) onboardingWindow->hide();

    std::set<std::string> uuids;
    for (const auto& display : list) uuids.insert(display.uuid);
    auto sorted = list;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Display& a, const Display& b) {
        return a.bounds.minX() < b.bounds.minX();
    });
    CalibrationTable kept;
    for (auto& [uuid, stored] : connectedCalibration()) {
        if (!uuids.contains(uuid)) kept.emplace(uuid, std::move(stored));
    }

    calibration = std::make_unique<CalibrationController>(
        std::move(sorted), displays, kept, services.clock, services.main, *options.overlays,
        [&screens = services.screenLookup](const Display& display) {
            return screens.topInset(display);
        },
        nullptr);  // the tracker's own eye signal
    calibration->onFinish = weakly([this](std::optional<CalibrationTable> results) {
        calibrationFinished(std::move(results));
    });
    refresh();
    // The overlay takes the keyboard itself; activating the program here would only bring one of
    // its other windows forward, and that one, not the window the user worked in, would get the
    // focus back afterwards. The run may end at once (no screen): nothing follows this call.
    calibration->showDisplay();
}

void AppDelegate::startCalibration() {
    calibrate(displays);
}

void AppDelegate::calibrateMissing() {
    calibrate(uncalibratedDisplays());
}

void AppDelegate::calibrationFinished(std::optional<CalibrationTable> results) {
    if (results) {
        CalibrationTable merged = settings.calibration();
        for (const auto& [uuid, result] : *results) merged.insert_or_assign(uuid, result);
        settings.calibration = merged;

        std::vector<std::string> calibrated;
        for (const auto& [uuid, result] : *results) calibrated.push_back(uuid);
        drift.reset(calibrated);
        auto drifted = state.driftedDisplays();
        std::erase_if(drifted, [&](const std::string& uuid) { return results->contains(uuid); });
        state.driftedDisplays = drifted;
        checkLayout();
    }

    // Called from the controller's finish(), which returns into it: it goes once that is over.
    services.main.post(
        [finished = std::shared_ptr<CalibrationController>(std::move(calibration))] {});
    restartClassifier();
    refresh();

    if (onboardingWindow) bringForward(*onboardingWindow, services.workspace);
}

void AppDelegate::showOnboarding() {
    if (!onboardingWindow) {
        auto model = std::make_shared<OnboardingModel>(
            state, settings,
            OnboardingModel::Services{services.accessibilityTrust, services.cameraAccess,
                                      services.cameras, services.loginItems, services.main});
        std::weak_ptr<OnboardingModel> weakModel = model;

        OnboardingActions actions;
        actions.requestAccessibility = weakly([this] {
            // The explanation must not open under a window kept above it.
            if (auto* window = onboardingHost(onboardingWindow)) window->setFloating(false);
            requestAccessibility();
        });
        actions.requestCamera = weakly([this, weakModel] {
            if (auto* window = onboardingHost(onboardingWindow)) window->setFloating(false);
            if (services.cameraAccess.authorizationStatus() != CameraAuthorization::notDetermined) {
                openCameraSettings();
                return;
            }
            // The request keeps the model until its answer is handled, whatever became of the
            // window meanwhile.
            services.cameraAccess.requestAccess(
                [main = &services.main, trust = &services.accessibilityTrust,
                 camera = &services.cameraAccess, alive = std::weak_ptr<const int>(alive_), this,
                 model = weakModel.lock()](bool) {
                    main->post([trust, camera, alive, this, model] {
                        platform::Permissions::reset();
                        if (model) {
                            model->accessibilityGranted = trust->isTrusted();
                            model->camera = camera->authorizationStatus();
                        }
                        if (alive.lock()) refresh();
                    });
                });
        });
        actions.calibrate = weakly([this] { calibrate(displays); });
        actions.finish = weakly([this] {
            if (onboardingWindow) onboardingWindow->close();
        });

        auto window = std::make_unique<OnboardingWindow>(
            makeOnboardingContent(model, settings, state, actions), actions,
            weakly([this] { closeOnboarding(); }));

        QPointer<OnboardingWindow> floating = window.get();
        cancellables.push_back(model->step.subscribeNow([floating](const Step& step) {
            if (floating) floating->setFloating(step == Step::tryIt);
        }));
        // The model announces a step before storing it: the status is read once it is stored.
        cancellables.push_back(
            model->step.subscribe([this, last = model->step()](const Step& step) mutable {
                if (step == last) return;
                last = step;
                post([this] { refresh(); });
            }));

        window->centerOn(mainScreen(focus, displays, services.displaySource));
        onboarding = std::move(model);
        onboardingWindow = std::move(window);
    }
    bringForward(*onboardingWindow, services.workspace);
}

void AppDelegate::closeOnboarding() {
    // The program's end closes windows too; that is not the user ending onboarding.
    if (quitting) return;
    settings.onboardingCompleted.set(true);
    if (onboarding) onboarding->timer.cancel();
    onboarding.reset();
    // Called from the window's own close handling: it goes, with the model it keeps for its
    // content, once that is over.
    if (onboardingWindow) {
        services.main.post([closed = std::shared_ptr<QWidget>(std::move(onboardingWindow))] {});
    }
    refresh();
}

AppDelegate::ShownWindow AppDelegate::showYourself() {
    if (!settings.onboardingCompleted()) {
        showOnboarding();
        return ShownWindow::welcomeGuide;
    }
    showSettings();
    return ShownWindow::settings;
}

void AppDelegate::showSettings() {
    if (!settingsWindow) {
        QScreen* screen = mainScreen(focus, displays, services.displaySource);
        const auto height = SettingsWindow::contentHeight(
            screen ? std::optional<int>(screen->availableGeometry().height()) : std::nullopt);
        SettingsActions actions{weakly([this] { calibrate(displays); }),
                                weakly([this] { calibrate(uncalibratedDisplays()); })};
        auto window = std::make_unique<SettingsWindow>(
            makeSettingsContent(services, settings, state, actions), actions, height);
        window->centerOn(screen);
        settingsWindow = std::move(window);
    }
    bringForward(*settingsWindow, services.workspace);
}

bool AppDelegate::onboardingOnCalibrationPage() const {
    return onboardingWindow && onboarding && onboarding->step() == Step::calibration;
}

}  // namespace orvanti
