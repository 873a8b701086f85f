#pragma once

#include "core/clock.h"
#include "platform/accessibility_trust.h"
#include "platform/camera_access.h"

namespace orvanti::platform {

// Process-wide cache of the accessibility trust and the camera authorisation. A read returns the
// stored answer while it is younger than one second on the media clock and asks the system
// otherwise, so frequent readers (the focus sampling reads trust four times a second) cost at most
// one system query of each kind per second. Places that need the current answer ask the sources
// directly instead.
class Permissions {
public:
    Permissions() = delete;

    static constexpr double maxAge = 1.0;

    // Chooses the clock and the two sources every later read uses, and forgets stored answers. The
    // three must outlive the configuration; the composition root configures once at start-up.
    static void configure(const Clock& clock, const AccessibilityTrust& trust,
                          CameraAccess& camera);
    // Back to the unconfigured state, in which reads answer "not trusted" and "not determined"
    // without asking anything. For tests whose sources are about to go away.
    static void unconfigure();

    static bool isTrusted();
    static CameraAuthorization cameraStatus();
    // Forgets both answers at once, so the next read of each asks the system.
    static void reset();
};

}  // namespace orvanti::platform
