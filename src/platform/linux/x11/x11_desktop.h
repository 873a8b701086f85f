#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "platform/linux/x11/x11_connection.h"
#include "platform/window_server.h"

namespace orvanti::x11 {

// One top-level client of the window manager, as far as it could be read. A window that vanishes
// while it is read leaves the fields it could not give empty.
struct X11Client {
    xcb_window_t window = XCB_WINDOW_NONE;
    std::optional<platform::Pid> pid;  // _NET_WM_PID when above 0
    bool viewable = false;
    bool hidden = false;  // minimised or otherwise hidden by the window manager
    bool sticky = false;
    bool above = false;
    bool skipTaskbar = false;
    bool normal = true;  // NORMAL or DIALOG (a client without a type is NORMAL)
    bool dialog = false;
    bool desktopOrDock = false;
    std::optional<std::uint32_t> desktop;  // 0xFFFFFFFF: on every desktop
    std::optional<double> opacity;
    std::optional<Rect> frame;                 // the client area in root coordinates
    std::optional<std::string> applicationId;  // _GTK_APPLICATION_ID, else WM_CLASS class

    bool onCurrentDesktop(std::optional<std::uint32_t> current) const {
        return sticky || !desktop || !current || *desktop == 0xFFFFFFFF || *desktop == *current;
    }
    // What the window list shows: mapped, not hidden, on this desktop, not a desktop element.
    bool onScreen(std::optional<std::uint32_t> current) const {
        return viewable && !hidden && !desktopOrDock && onCurrentDesktop(current);
    }
};

// The EWMH view of the desktop that the window server, the workspace and the window half of the
// accessibility interface share: reads the client list and its properties in one round trip and
// sends activation requests. Main thread only.
class X11Desktop {
public:
    explicit X11Desktop(X11Connection& x11) : x11_(x11) {}

    X11Connection& connection() { return x11_; }

    // The window manager's clients, front to back; empty when the list cannot be read. One
    // reading serves every query until the desktop may have changed (see
    // X11Connection::generation) or 50 ms have passed, so a burst of queries costs one round trip.
    std::vector<X11Client> clients() const;
    // The clients of one process, front to back.
    std::vector<X11Client> clientsOf(platform::Pid pid) const;
    // One window, from the current reading when it is a client; none when it is gone.
    std::optional<X11Client> client(xcb_window_t window) const;
    std::optional<xcb_window_t> activeWindow() const;
    // The active window unless it is a desktop or dock window: a click on the desktop background
    // activates the desktop window, which is no application's window to keep focused.
    std::optional<xcb_window_t> focusedWindow() const;
    std::optional<std::uint32_t> currentDesktop() const;
    std::optional<platform::Pid> pidOf(xcb_window_t window) const;

    // Asks the window manager to raise and focus the window, as a pager would (source 2) with a
    // fresh server timestamp, so focus-stealing prevention lets it through. False when the
    // request could not be sent.
    bool activate(xcb_window_t window);
    // Puts the window on top of its application's others without focusing it.
    bool restack(xcb_window_t window);
    // The window last asked for by activate() or restack() for that process, while it is still
    // a viewable client: the window manager may not have raised it yet.
    std::optional<xcb_window_t> lastRequested(platform::Pid pid) const;
    // The window that stands for an application when it is brought to the front: the one last
    // asked for, else its topmost normal window on this desktop, else on any desktop.
    std::optional<xcb_window_t> windowToActivate(platform::Pid pid) const;
    // The application's topmost normal window that is shown.
    std::optional<xcb_window_t> topmostWindow(platform::Pid pid) const;

private:
    std::vector<xcb_window_t> stackingOrder() const;
    std::vector<X11Client> read(const std::vector<xcb_window_t>& windows) const;

    X11Connection& x11_;
    std::map<platform::Pid, xcb_window_t> requested_;
    struct Snapshot {
        std::uint64_t generation = 0;
        std::chrono::steady_clock::time_point taken;
        std::vector<X11Client> clients;
    };
    mutable std::optional<Snapshot> snapshot_;
};

}  // namespace orvanti::x11
