#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "calibration/calibration_controller.h"
#include "core/published.h"
#include "focus/focus_manager.h"
#include "platform/app_services.h"
#include "platform/display_source.h"
#include "state/app_state.h"
#include "state/settings.h"
#include "tracking/calibration_json.h"

class QWidget;

namespace orvanti {

class OnboardingModel;

// The core's windows: the welcome guide (onboarding) and settings windows, and the calibration
// runs they and the menu start. The only part of the core that needs Qt. Main thread only.
//
// Everything it hands out either dies with it or checks first that it is still alive.
class WindowController {
public:
    // What the windows ask of the core around them.
    struct Hooks {
        // The status may have changed: a run started, the guide's page or a permission answer.
        std::function<void()> refresh;
        std::function<void()> requestAccessibility;
        std::function<void()> openCameraSettings;
        // The connected displays without a calibration.
        std::function<std::vector<Display>()> uncalibratedDisplays;
        // A run ended and is let go: its results, or none when it was cancelled.
        std::function<void(const std::optional<CalibrationTable>& results)> calibrationEnded;
    };

    // Reads the connected displays from `displays`. `overlays` opens the calibration overlays;
    // null: no calibration can be shown. Everything referred to must outlive the controller.
    WindowController(AppServices& services, Settings& settings, AppState& state,
                     const FocusManager& focus, const std::vector<Display>& displays,
                     OverlayFactory* overlays, Hooks hooks);
    ~WindowController();
    WindowController(const WindowController&) = delete;
    WindowController& operator=(const WindowController&) = delete;

    // Starts a calibration of these displays (asking for camera access first when needed).
    void calibrate(const std::vector<Display>& displays);
    // Of every connected display, or of those without a calibration.
    void startCalibration();
    void calibrateMissing();
    void showOnboarding();
    // The onboarding window is closing (by the user or by its finish button).
    void closeOnboarding();
    void showSettings();
    // The program ends: windows closed from now on were not closed by the user (onboarding stays
    // incomplete).
    void quit() { quitting_ = true; }
    // The same, and the event loop ends (the menu's "Quit Orvanti").
    void endEventLoop();

    // The running calibration, or none.
    CalibrationController* calibration() const { return calibration_.get(); }
    // Whether the onboarding window is open on its calibration page.
    bool onboardingOnCalibrationPage() const;
    // While open, the onboarding window and its model.
    QWidget* onboardingWindow() const { return onboardingWindow_.get(); }
    const std::shared_ptr<OnboardingModel>& onboarding() const { return onboarding_; }
    // Once made (closing only hides it).
    QWidget* settingsWindow() const { return settingsWindow_.get(); }

private:
    // The running calibration ended: its results, or none when it was cancelled.
    void calibrationFinished(const std::optional<CalibrationTable>& results);
    // Wraps fn so that it does nothing once the controller is gone.
    template <class Fn>
    auto weakly(Fn fn) const {
        return [alive = std::weak_ptr<const int>(alive_), fn = std::move(fn)](auto&&... args) {
            if (alive.lock()) fn(std::forward<decltype(args)>(args)...);
        };
    }

    AppServices& services_;
    Settings& settings_;
    AppState& state_;
    const FocusManager& focus_;
    const std::vector<Display>& displays_;
    OverlayFactory* overlays_;
    Hooks hooks_;

    std::unique_ptr<CalibrationController> calibration_;
    std::unique_ptr<QWidget> settingsWindow_;
    // While open. Released from its own close handling with release()->deleteLater().
    std::unique_ptr<QWidget> onboardingWindow_;
    // Shared: the onboarding's camera request holds it until the answer is handled.
    std::shared_ptr<OnboardingModel> onboarding_;
    // The onboarding model's step, followed while the window is open.
    std::vector<Subscription> subscriptions_;
    bool quitting_ = false;
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

}  // namespace orvanti
