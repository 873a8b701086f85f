#pragma once

#include <functional>
#include <vector>

#include "core/clock.h"
#include "platform/accessibility_trust.h"
#include "platform/camera_access.h"

namespace orvanti::sim {

// Trust as a test sets it, with a count of the queries.
class AccessibilityTrust final : public platform::AccessibilityTrust {
public:
    bool isTrusted() const override {
        ++queries;
        return trusted;
    }

    bool trusted = true;
    mutable int queries = 0;
};

// Camera authorisation as a test sets it. Requests are kept until the test answers them, the way a
// system prompt waits for the user.
class CameraAccess final : public platform::CameraAccess {
public:
    platform::CameraAuthorization authorizationStatus() const override {
        ++queries;
        return status;
    }
    void requestAccess(std::function<void(bool granted)> answer) override {
        pending.push_back(std::move(answer));
    }

    // Answers every pending request: the status becomes authorised or denied.
    void answer(bool granted);

    platform::CameraAuthorization status = platform::CameraAuthorization::authorized;
    mutable int queries = 0;
    std::vector<std::function<void(bool granted)>> pending;
};

// Makes the process-wide permission cache read the given clock and sources for as long as it
// lives.
class PermissionsScope {
public:
    PermissionsScope(const Clock& clock, const AccessibilityTrust& trust, CameraAccess& camera);
    ~PermissionsScope();
    PermissionsScope(const PermissionsScope&) = delete;
    PermissionsScope& operator=(const PermissionsScope&) = delete;
};

}  // namespace orvanti::sim
