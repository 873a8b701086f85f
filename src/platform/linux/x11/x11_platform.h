#pragma once

#include <memory>

#include "core/clock.h"
#include "core/executor.h"
#include "platform/linux/x11/x11_accessibility.h"
#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_desktop.h"
#include "platform/linux/x11/x11_display_source.h"
#include "platform/linux/x11/x11_hot_key_service.h"
#include "platform/linux/x11/x11_system_events.h"
#include "platform/linux/x11/x11_window_server.h"
#include "platform/linux/x11/x11_workspace.h"

namespace orvanti::x11 {

// Every X11 facility on one shared connection, built in the order they depend on each other and
// torn down in reverse. Lock and sleep events come from D-Bus, which this library does not link:
// the composition root joins a session::SessionEventWatcher to systemEvents().fire().
class X11Platform {
public:
    // None when no X server answers or it lacks what the desktop needs. Needs the
    // QCoreApplication; main is the main queue the hot key's action is posted to.
    static std::unique_ptr<X11Platform> open(Executor& main, const Clock& clock,
                                             const std::string& display = {});

    X11Connection& connection() { return *connection_; }
    X11Desktop& desktop() { return desktop_; }
    X11WindowServer& windowServer() { return windowServer_; }
    X11Workspace& workspace() { return workspace_; }
    X11Accessibility& accessibility() { return accessibility_; }
    X11AccessibilityTrust& trust() { return trust_; }
    X11DisplaySource& displays() { return displays_; }
    X11HotKeyService& hotKey() { return hotKey_; }
    X11SystemEvents& systemEvents() { return systemEvents_; }

private:
    X11Platform(std::unique_ptr<X11Connection> connection, Executor& main, const Clock& clock);

    std::unique_ptr<X11Connection> connection_;
    X11Desktop desktop_;
    X11WindowServer windowServer_;
    X11Workspace workspace_;
    X11Accessibility accessibility_;
    X11AccessibilityTrust trust_;
    X11DisplaySource displays_;
    X11HotKeyService hotKey_;
    X11SystemEvents systemEvents_;
};

}  // namespace orvanti::x11
