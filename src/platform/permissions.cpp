#include "platform/permissions.h"

#include <mutex>
#include <optional>

namespace orvanti::platform {
namespace {

template <class T>
struct Answer {
    T value;
    double at;
};

// Reads happen on the main thread; the lock only keeps a stray reader elsewhere from racing.
struct State {
    std::mutex mutex;
    const Clock* clock = nullptr;
    const AccessibilityTrust* trust = nullptr;
    CameraAccess* camera = nullptr;
    std::optional<Answer<bool>> trusted;
    std::optional<Answer<CameraAuthorization>> cameraStatus;
};

State& state() {
    static State instance;
    return instance;
}

template <class T, class Ask>
T cached(std::optional<Answer<T>>& stored, double now, Ask ask) {
    if (stored && now - stored->at < Permissions::maxAge) return stored->value;
    stored = Answer<T>{ask(), now};
    return stored->value;
}

}  // namespace

void Permissions::configure(const Clock& clock, const AccessibilityTrust& trust,
                            CameraAccess& camera) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.clock = &clock;
    s.trust = &trust;
    s.camera = &camera;
    s.trusted.reset();
    s.cameraStatus.reset();
}

void Permissions::unconfigure() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.clock = nullptr;
    s.trust = nullptr;
    s.camera = nullptr;
    s.trusted.reset();
    s.cameraStatus.reset();
}

bool Permissions::isTrusted() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.clock) return false;
    return cached(s.trusted, s.clock->media(), [&] { return s.trust->isTrusted(); });
}

CameraAuthorization Permissions::cameraStatus() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.clock) return CameraAuthorization::notDetermined;
    return cached(s.cameraStatus, s.clock->media(),
                  [&] { return s.camera->authorizationStatus(); });
}

void Permissions::reset() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.trusted.reset();
    s.cameraStatus.reset();
}

}  // namespace orvanti::platform
