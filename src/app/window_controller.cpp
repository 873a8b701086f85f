#include "app/window_controller.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <set>

#include "app/onboarding_window.h"
#include "app/pipeline/frame_pipeline.h"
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

WindowController::WindowController(AppServices& services, Settings& settings, AppState& state,
                                   const FocusManager& focus, const std::vector<Display>& displays,
                                   OverlayFactory* overlays, Hooks hooks)
    : services_(services),
      settings_(settings),
      state_(state),
      focus_(focus),
      displays_(displays),
      overlays_(overlays),
      hooks_(std::move(hooks)) {}

WindowController::~WindowController() = default;

void WindowController::endEventLoop() {
    quit();
    // Not QCoreApplication::quit(): that first closes every window, which would read as the user
    // closing them (the onboarding window as completed), and a window that refuses would keep the
    // program running.
    QCoreApplication::exit(0);
}

void WindowController::calibrate(const std::vector<Display>& list) {
    if (calibration_ || list.empty() || !overlays_) return;

    switch (services_.cameraAccess.authorizationStatus()) {
        case CameraAuthorization::restricted:
        case CameraAuthorization::denied:
            // The alert says what to do; there is no settings pane to open on Linux.
            services_.alerts.show(
                {"Camera access is off", platform::PermissionHelp::cameraInstructions, "OK"},
                nullptr);
            return;
        case CameraAuthorization::notDetermined:
            // The answer may come on any thread, or before requestAccess() returns.
            services_.cameraAccess.requestAccess([main = &services_.main,
                                                  alive = std::weak_ptr<const int>(alive_), this,
                                                  list](bool granted) {
                main->post([alive, this, list, granted] {
                    if (!alive.lock()) return;
                    platform::Permissions::reset();
                    if (granted) {
                        calibrate(list);
                    } else {
                        hooks_.refresh();
                    }
                });
            });
            return;
        case CameraAuthorization::authorized:
            break;
    }

    services_.gazeDot.hide();
    // Hidden, not closed: onboarding goes on after the run.
    if (onboardingWindow_) onboardingWindow_->hide();

    std::set<std::string> uuids;
    for (const auto& display : list) uuids.insert(display.uuid);
    auto sorted = list;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Display& a, const Display& b) {
        return a.bounds.minX() < b.bounds.minX();
    });
    CalibrationTable kept;
    for (auto& [uuid, stored] :
         FramePipeline::connectedCalibration(settings_.calibration(), displays_)) {
        if (!uuids.contains(uuid)) kept.emplace(uuid, std::move(stored));
    }

    calibration_ = std::make_unique<CalibrationController>(
        std::move(sorted), displays_, kept, services_.clock, services_.main, *overlays_,
        [&screens = services_.screenLookup](const Display& display) {
            return screens.topInset(display);
        },
        nullptr);  // the tracker's own eye signal
    calibration_->onFinish = weakly(
        [this](const std::optional<CalibrationTable>& results) { calibrationFinished(results); });
    hooks_.refresh();
    // The overlay takes the keyboard itself; activating the program here would only bring one of
    // its other windows forward, and that one, not the window the user worked in, would get the
    // focus back afterwards. The run may end at once (no screen): nothing follows this call.
    calibration_->showDisplay();
}

void WindowController::startCalibration() {
    calibrate(displays_);
}

void WindowController::calibrateMissing() {
    calibrate(hooks_.uncalibratedDisplays());
}

void WindowController::calibrationFinished(const std::optional<CalibrationTable>& results) {
    // Called from the controller's finish(), which returns into it: it goes once that is over.
    services_.main.post(
        [finished = std::shared_ptr<CalibrationController>(std::move(calibration_))] {});
    hooks_.calibrationEnded(results);

    if (onboardingWindow_) bringForward(*onboardingWindow_, services_.workspace);
}

void WindowController::showOnboarding() {
    if (!onboardingWindow_) {
        auto model = std::make_shared<OnboardingModel>(
            state_, settings_,
            OnboardingModel::Services{services_.accessibilityTrust, services_.cameraAccess,
                                      services_.cameras, services_.loginItems, services_.main});
        std::weak_ptr<OnboardingModel> weakModel = model;

        OnboardingActions actions;
        actions.requestAccessibility = weakly([this] {
            // The explanation must not open under a window kept above it.
            if (auto* window = onboardingHost(onboardingWindow_)) window->setFloating(false);
            hooks_.requestAccessibility();
        });
        actions.requestCamera = weakly([this, weakModel] {
            if (auto* window = onboardingHost(onboardingWindow_)) window->setFloating(false);
            if (services_.cameraAccess.authorizationStatus() !=
                CameraAuthorization::notDetermined) {
                hooks_.openCameraSettings();
                return;
            }
            // The request keeps the model until its answer is handled, whatever became of the
            // window meanwhile.
            services_.cameraAccess.requestAccess(
                [main = &services_.main, trust = &services_.accessibilityTrust,
                 camera = &services_.cameraAccess, alive = std::weak_ptr<const int>(alive_), this,
                 model = weakModel.lock()](bool) {
                    main->post([trust, camera, alive, this, model] {
                        platform::Permissions::reset();
                        if (model) {
                            model->accessibilityGranted = trust->isTrusted();
                            model->camera = camera->authorizationStatus();
                        }
                        if (alive.lock()) hooks_.refresh();
                    });
                });
        });
        actions.calibrate = weakly([this] { calibrate(displays_); });
        actions.finish = weakly([this] {
            if (onboardingWindow_) onboardingWindow_->close();
        });

        auto window = std::make_unique<OnboardingWindow>(
            makeOnboardingContent(model, settings_, state_, actions), actions,
            weakly([this] { closeOnboarding(); }));

        QPointer<OnboardingWindow> floating = window.get();
        subscriptions_.push_back(model->step.subscribeNow([floating](const Step& step) {
            if (floating) floating->setFloating(step == Step::tryIt);
        }));
        // The model announces a step before storing it: the status is read once it is stored.
        subscriptions_.push_back(
            model->step.subscribe([this, last = model->step()](const Step& step) mutable {
                if (step == last) return;
                last = step;
                services_.main.post(weakly([this] { hooks_.refresh(); }));
            }));

        window->centerOn(mainScreen(focus_, displays_, services_.displaySource));
        onboarding_ = std::move(model);
        onboardingWindow_ = std::move(window);
    }
    bringForward(*onboardingWindow_, services_.workspace);
}

void WindowController::closeOnboarding() {
    // The program's end closes windows too; that is not the user ending onboarding.
    if (quitting_) return;
    settings_.onboardingCompleted.set(true);
    if (onboarding_) onboarding_->timer.cancel();
    onboarding_.reset();
    // Called from the window's own close handling: it goes, with the model it keeps for its
    // content, once that is over.
    if (onboardingWindow_) {
        services_.main.post([closed = std::shared_ptr<QWidget>(std::move(onboardingWindow_))] {});
    }
    hooks_.refresh();
}

void WindowController::showSettings() {
    if (!settingsWindow_) {
        QScreen* screen = mainScreen(focus_, displays_, services_.displaySource);
        const auto height = SettingsWindow::contentHeight(
            screen ? std::optional<int>(screen->availableGeometry().height()) : std::nullopt);
        SettingsActions actions{weakly([this] { calibrate(displays_); }),
                                weakly([this] { calibrate(hooks_.uncalibratedDisplays()); })};
        auto window = std::make_unique<SettingsWindow>(
            makeSettingsContent(services_, settings_, state_, actions), actions, height);
        window->centerOn(screen);
        settingsWindow_ = std::move(window);
    }
    bringForward(*settingsWindow_, services_.workspace);
}

bool WindowController::onboardingOnCalibrationPage() const {
    return onboardingWindow_ && onboarding_ && onboarding_->step() == Step::calibration;
}

}  // namespace orvanti
