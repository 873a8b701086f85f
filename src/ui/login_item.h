#pragma once

#include "platform/login_items.h"

// The launch-at-login switch of both windows talks to the login-item service through these.
namespace orvanti {

// Whether the application starts at login, as the service says now.
inline bool loginItemEnabled(const platform::LoginItems& items) {
    return items.status() == platform::LoginItemStatus::enabled;
}

// Registers the application to start at login (`on`) or unregisters it; false when the system
// refused, and the caller shows loginItemEnabled() again.
inline bool requestLoginItem(platform::LoginItems& items, bool on) {
    return on ? items.registerApp() : items.unregisterApp();
}

}  // namespace orvanti
