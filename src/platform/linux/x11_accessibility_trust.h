#pragma once

#include <mutex>
#include <string>

#include "platform/accessibility_trust.h"

struct xcb_connection_t;

namespace orvanti::native {

// Trusted means other applications' windows can be read and activated: an X11 display answers
// and an EWMH window manager runs on it (the root's _NET_SUPPORTING_WM_CHECK names a window that
// names itself the same way; a manager that went away leaves a stale root property behind). The
// connection is opened on first use and opened again after it breaks.
class X11AccessibilityTrust final : public platform::AccessibilityTrust {
public:
    // An empty name means $DISPLAY.
    explicit X11AccessibilityTrust(std::string display = {});
    ~X11AccessibilityTrust() override;
    X11AccessibilityTrust(const X11AccessibilityTrust&) = delete;
    X11AccessibilityTrust& operator=(const X11AccessibilityTrust&) = delete;

    bool isTrusted() const override;

private:
    bool connect() const;

    std::string display_;
    mutable std::mutex mutex_;
    mutable xcb_connection_t* connection_ = nullptr;
    mutable unsigned root_ = 0;
    mutable unsigned checkAtom_ = 0;
};

}  // namespace orvanti::native
