#include "ui/onboarding_model.h"

#include <utility>

#include "tracking/head_tracker.h"
#include "ui/login_item.h"

namespace orvanti {

std::optional<OnboardingModel::Step> OnboardingModel::stepFromRaw(std::int64_t raw) {
    if (raw < 0 || raw >= stepCount) return std::nullopt;
    return static_cast<Step>(raw);
}

OnboardingModel::OnboardingModel(AppState& state, Settings& settings, Services services)
    : accessibilityGranted(services.trust.isTrusted()),
      camera(services.cameraAccess.authorizationStatus()),
      launchAtLogin(loginItemEnabled(services.loginItems)),
      cameras(HeadTracker::availableCameras(services.cameras)),
      services_(services) {
    timer = services_.main.every(pollInterval, [this] { poll(); });

    subscriptions_.push_back(state.pose.subscribeNow(
        [this](const std::optional<Pose>& pose) { faceSeen(pose.has_value()); }));

    subscriptions_.push_back(state.facingUUID.subscribeNow(
        [this](const std::optional<std::string>& uuid) { facingChanged(uuid); }));

    // Any later assignment counts, whatever its value: pausing and resuming is two.
    subscriptions_.push_back(settings.enabled.subscribe([this](bool) {
        if (step() == Step::tryIt) pauseToggles = pauseToggles() + 1;
    }));

    std::weak_ptr<int> alive = alive_;
    Executor& main = services_.main;
    cameraObserver_ =
        services_.cameras.observeDevices([this, alive, &main](const platform::CameraEvent&) {
            // Heard on any thread: only hand the work to the main queue, where `alive` tells
            // whether the model still exists.
            main.post([this, alive] {
                if (alive.lock()) refreshCameras();
            });
        });
}

OnboardingModel::~OnboardingModel() = default;

void OnboardingModel::poll() {
    // Straight from the system, not through the permission cache: a permission granted
    // elsewhere shows within a second.
    accessibilityGranted = services_.trust.isTrusted();
    camera = services_.cameraAccess.authorizationStatus();
}

void OnboardingModel::faceSeen(bool seen) {
    if (lastSeen_ == seen) return;
    lastSeen_ = seen;
    // A new value replaces one still waiting: a face back within the second keeps the flag true.
    pendingFace_ = services_.main.after(seen ? 0.0 : faceLossDelay, [this, seen] {
        if (lastDelivered_ == seen) return;
        lastDelivered_ = seen;
        faceDetected = seen;
    });
}

void OnboardingModel::facingChanged(const std::optional<std::string>& uuid) {
    if (lastHeardFacing_ == uuid) return;
    lastHeardFacing_ = uuid;
    if (step() != Step::tryIt || !uuid) return;
    // The first display faced is only recorded; each change after it counts.
    if (lastFacing_ && *lastFacing_ != *uuid) screenChanges = screenChanges() + 1;
    lastFacing_ = uuid;
}

void OnboardingModel::refreshCameras() {
    cameras = HeadTracker::availableCameras(services_.cameras);
}

void OnboardingModel::applyLaunchAtLogin(bool on) {
    requestLoginItem(services_.loginItems, on);
    launchAtLogin = loginItemEnabled(services_.loginItems);
}

}  // namespace orvanti
