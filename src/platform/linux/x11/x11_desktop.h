#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/geometry.h"
#include "core/published.h"
#include "platform/linux/x11/x11_connection.h"
#include "platform/window_server.h"

namespace orvanti::x11 {

// One top-level client of the window manager, as far as it could be read. A window that vanishes
// while it is read leaves the fields it could not give empty.
struct X11Client {
    xcb_window_t window = XCB_WINDOW_NONE;
    // _NET_WM_PID when above 0, else the process the X server knows as the window's owner (local
    // clients); a window whose owner cannot be found stands for an application of its own, with
    // the pid ownerlessPid(window).
    std::optional<platform::Pid> pid;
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

// The process id that stands for a window whose owner is unknown (a remote client without
// _NET_WM_PID): negative, so it is never a real process, and unique to the window.
constexpr platform::Pid ownerlessPid(xcb_window_t window) {
    return -static_cast<platform::Pid>(window & 0x7FFFFFFF);
}
constexpr bool isOwnerless(platform::Pid pid) {
    return pid < 0;
}

// The EWMH view of the desktop that the window server, the workspace and the window half of the
// accessibility interface share, and activation requests.
//
// The view is kept from X events rather than read on every query, so a query costs the same with
// three windows or three hundred: the client list, the active window and the current desktop from
// PropertyNotify on the root; each client's properties from PropertyNotify, its map state and
// place from Map/Unmap/ConfigureNotify on the client and on the window manager's frame around it
// (frames move without telling the client). A query first hands out the events that have reached
// the socket (and, after this program asked for a change, makes one round trip so that what the
// server did of it is told), then re-reads only what the events said changed, all of it in one
// more round trip; with nothing changed it asks the server nothing. Main thread only.
class X11Desktop {
public:
    X11Desktop(X11Connection& x11, const Clock& clock);
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    X11Connection& connection() { return x11_; }
    const Clock& clock() const { return clock_; }

    // The window manager's clients, front to back; empty when the list cannot be read.
    const std::vector<X11Client>& clients() const;
    // The clients of one process, front to back.
    std::vector<X11Client> clientsOf(platform::Pid pid) const;
    // One window, from the kept view when it is a client, else read; none when it is gone.
    std::optional<X11Client> client(xcb_window_t window) const;
    std::optional<xcb_window_t> activeWindow() const;
    // The active window unless it is a desktop or dock window: a click on the desktop background
    // activates the desktop window, which is no application's window to keep focused.
    std::optional<xcb_window_t> focusedWindow() const;
    std::optional<std::uint32_t> currentDesktop() const;
    std::optional<platform::Pid> pidOf(xcb_window_t window) const;

    // Asks the window manager to raise and focus the window, as a pager would (source 2) with a
    // fresh server timestamp, so focus-stealing prevention lets it through. False when the
    // window is gone or the request could not be sent.
    bool activate(xcb_window_t window);
    // Puts the window on top of its application's others without focusing it; false as above.
    bool restack(xcb_window_t window);
    // The window last asked for by activate() or restack() for that process, while it is still
    // a viewable client: the window manager may not have raised it yet.
    std::optional<xcb_window_t> lastRequested(platform::Pid pid) const;
    // The window that stands for an application when it is brought to the front: the one last
    // asked for, else its topmost normal window on this desktop, else on any desktop.
    std::optional<xcb_window_t> windowToActivate(platform::Pid pid) const;
    // The application's topmost normal window that is shown.
    std::optional<xcb_window_t> topmostWindow(platform::Pid pid) const;

    // Round trips made to bring the view up to date so far (for tests and benchmarks).
    std::uint64_t roundTrips() const { return roundTrips_; }

private:
    // What an event said may have changed about a client.
    enum Part : unsigned {
        mapState = 1u << 0,
        geometry = 1u << 1,
        pidPart = 1u << 2,
        type = 1u << 3,
        state = 1u << 4,
        desktopPart = 1u << 5,
        opacity = 1u << 6,
        appId = 1u << 7,
        parent = 1u << 8,  // which frame holds it
        all = (1u << 9) - 1,
    };
    struct Entry {
        X11Client client;
        unsigned stale = all;
        xcb_window_t frame = XCB_WINDOW_NONE;  // the child of the root that holds the client
    };

    void onEvent(const xcb_generic_event_t& event);
    // Before a request about the window: brings the view up to date with the server and notes
    // the window as its process's last asked for; false when the window is gone.
    bool noteRequest(xcb_window_t window);
    void markFramed(xcb_window_t frame, unsigned parts);
    // Brings the view up to date; see the class comment.
    void refresh() const;
    void readRoot() const;
    void readFrames() const;
    void readClients() const;
    // Reads every part of a window that is not a client: a fresh entry, not kept.
    std::optional<X11Client> readOnce(xcb_window_t window) const;
    void readParts(std::vector<Entry*>& entries) const;
    std::optional<platform::Pid> ownerOf(xcb_window_t window) const;

    X11Connection& x11_;
    const Clock& clock_;
    Subscription subscription_;
    std::map<platform::Pid, xcb_window_t> requested_;
    bool resReady_ = false;

    mutable std::vector<xcb_window_t> order_;  // front to back
    mutable std::map<xcb_window_t, Entry> entries_;
    mutable std::set<xcb_window_t> destroyed_;  // destroyed, still named by the client list
    mutable std::vector<X11Client> list_;
    mutable std::optional<xcb_window_t> active_;
    mutable std::optional<std::uint32_t> current_;
    mutable bool listStale_ = true;
    mutable bool activeStale_ = true;
    mutable bool currentStale_ = true;
    mutable bool changed_ = true;  // list_ needs rebuilding
    mutable std::uint64_t syncedGeneration_ = ~std::uint64_t{0};
    mutable std::uint64_t roundTrips_ = 0;
};

}  // namespace orvanti::x11
