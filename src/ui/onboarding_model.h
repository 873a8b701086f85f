#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/executor.h"
#include "core/published.h"
#include "platform/accessibility_trust.h"
#include "platform/camera.h"
#include "platform/camera_access.h"
#include "platform/login_items.h"
#include "state/app_state.h"
#include "state/settings.h"

namespace orvanti {

// The callbacks through which the onboarding pages reach the application core. The pages only
// call them; the core decides what each does.
struct OnboardingActions {
    // Explains how to give the program its window access (the Accessibility row's button).
    std::function<void()> requestAccessibility;
    // Asks for camera access when it was never asked, else explains how to allow it.
    std::function<void()> requestCamera;
    // Starts the calibration exercise for every connected display.
    std::function<void()> calibrate;
    // Closes the onboarding window, which marks onboarding as completed.
    std::function<void()> finish;
};

// The live model of the onboarding window: the page shown, both permissions as last polled, the
// login-item state, the cameras, a debounced face flag and the try-it checklist's counters.
// Created by the core when the window opens and destroyed when it closes; it keeps itself up to
// date from a one-second permission poll, the live state, the settings and camera hot-plug. Every
// published value announces each assignment, an unchanged one included. Main thread only.
class OnboardingModel {
public:
    enum class Step : int { welcome = 0, permissions, calibration, settings, tryIt, done };
    static constexpr int stepCount = 6;
    // The step of a raw value; none outside 0…5.
    static std::optional<Step> stepFromRaw(std::int64_t raw);
    static int raw(Step step) { return static_cast<int>(step); }

    // What the model reads the system through. All must outlive the model. `main` is the main
    // executor: the poll and the face debounce run on it, and camera hot-plug (heard on any
    // thread) is handed to it.
    struct Services {
        const platform::AccessibilityTrust& trust;
        const platform::CameraAccess& cameraAccess;
        platform::CameraSystem& cameras;
        platform::LoginItems& loginItems;
        Executor& main;
    };

    static constexpr double pollInterval = 1.0;
    static constexpr double faceLossDelay = 1.0;

    // Reads the initial values and starts the poll and the subscriptions. Keeps no reference to
    // `state` or `settings` beyond its subscriptions.
    OnboardingModel(AppState& state, Settings& settings, Services services);
    ~OnboardingModel();
    OnboardingModel(const OnboardingModel&) = delete;
    OnboardingModel& operator=(const OnboardingModel&) = delete;

    Published<Step> step{Step::welcome};
    Published<bool> accessibilityGranted;
    Published<platform::CameraAuthorization> camera;
    Published<bool> launchAtLogin;
    Published<std::vector<platform::CameraDevice>> cameras;
    Published<bool> faceDetected{false};
    Published<std::int64_t> screenChanges{0};
    Published<std::int64_t> pauseToggles{0};

    // The one-second permission poll. The core cancels it when the window closes; it also ends
    // with the model.
    TaskHandle timer;

    // The done page's launch switch after the user flipped it to `on`: registers or unregisters
    // the application (a refusal is not reported), then shows what the service now says. Reads
    // the service once and never registers again on its own answer.
    void applyLaunchAtLogin(bool on);

private:
    void poll();
    void faceSeen(bool seen);
    void facingChanged(const std::optional<std::string>& uuid);
    void refreshCameras();

    Services services_;
    // Private state of the facing subscription: the last value it heard (to drop repeats) and the
    // display last faced on the try-it page, never cleared.
    std::optional<std::optional<std::string>> lastHeardFacing_;
    std::optional<std::string> lastFacing_;
    // The face debounce: the last raw and delivered flags and the pending delayed value.
    std::optional<bool> lastSeen_;
    std::optional<bool> lastDelivered_;
    TaskHandle pendingFace_;
    // Camera hot-plug arrives on another thread and is posted to the main executor; the posted
    // work checks this token, which dies with the model.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::vector<Subscription> subscriptions_;
    Subscription cameraObserver_;
};

}  // namespace orvanti
