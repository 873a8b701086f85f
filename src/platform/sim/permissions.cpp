/*
 * Provides test camera access, and a scope that configures platform::Permissions with a clock, a
 * trust and a camera until the scope is destroyed.
 */
#include "platform/sim/permissions.h"

#include "platform/permissions.h"

namespace orvanti::sim {

void CameraAccess::answer(bool granted) {
    status =
        granted ? platform::CameraAuthorization::authorized : platform::CameraAuthorization::denied;
    // The callbacks are taken out first, so requests made from a callback wait for the next
    // answer().
    auto answers = std::move(pending);
    pending.clear();
    for (auto& fn : answers) fn(granted);
}

PermissionsScope::PermissionsScope(const Clock& clock, const AccessibilityTrust& trust,
                                   CameraAccess& camera) {
    platform::Permissions::configure(clock, trust, camera);
}

PermissionsScope::~PermissionsScope() {
    platform::Permissions::unconfigure();
}

}  // namespace orvanti::sim
