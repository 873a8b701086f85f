#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <QObject>
#include <QSocketNotifier>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/published.h"

namespace orvanti::x11 {

struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
// A reply or event from XCB, freed when it goes.
template <class T>
using XcbPtr = std::unique_ptr<T, XcbFree>;

// The reply to a request, with its error (if any) freed: a window that vanished gives no reply,
// nothing more.
template <class Reply, class Fn, class Cookie>
XcbPtr<Reply> reply(xcb_connection_t* c, Fn fn, Cookie cookie) {
    xcb_generic_error_t* error = nullptr;
    XcbPtr<Reply> r(fn(c, cookie, &error));
    std::free(error);
    return r;
}

// The one XCB connection that the X11 pieces share. Its events reach Qt's main loop through a
// socket notifier and are handed to the subscribed handlers; nothing here waits for input.
// Requests that fail never end the process: XCB reports errors as values, and a failed request
// whose answer matters is checked by its caller. The connection outlives every piece built on it.
// Main thread only.
class X11Connection final : public QObject {
public:
    // Connects to the named display (DISPLAY when empty); none when no server answers or it
    // lacks the extensions the desktop needs (RandR, XInput 2, XTest). Open it once the
    // QCoreApplication exists: its event loop carries the connection's events.
    static std::unique_ptr<X11Connection> open(const std::string& display = {});
    ~X11Connection() override;
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* xcb() const { return connection_; }
    xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_->root; }
    xcb_ewmh_connection_t* ewmh() { return &ewmh_; }
    std::uint8_t randrEventBase() const { return randrEventBase_; }
    std::uint8_t xinputOpcode() const { return xinputOpcode_; }

    // The atom of a name, interned once.
    xcb_atom_t atom(std::string_view name);

    using EventHandler = std::function<void(const xcb_generic_event_t&)>;
    // Every event (and error of an unchecked request) from now on, in arrival order.
    [[nodiscard]] Subscription subscribe(EventHandler handler);

    // Hands every event already received to the handlers; the socket notifier and the event
    // loop's about-to-block signal call it, tests waiting for an event too.
    void dispatch();
    // Waits until the server has something to say or the time runs out; false on time-out.
    bool waitReadable(std::chrono::milliseconds timeout) const;

    // A fresh server timestamp: a property change on our own window, answered by the server.
    // XCB_CURRENT_TIME when the server refuses the change or the connection broke.
    xcb_timestamp_t serverTime();

    // Input this program posts through XTest (a click: one motion, one press, one release), so
    // that the input monitor can leave it out: it is never the user's. Raw events do not say who
    // caused them, only which device: ours come from the XTest devices, and the next events of
    // their kind from there within a second are taken as ours. `now` is the caller's clock.
    enum class Posted { motion, press, release };
    void notePosted(Posted kind, double now);
    // True, and the note used up, when an event of that kind from that device is one we posted.
    bool claimPosted(Posted kind, std::uint16_t sourceDevice, double now);
    // The XTest devices' ids (pointer, keyboard); none when the server does not list them.
    const std::vector<std::uint16_t>& xtestDevices() const { return xtestDevices_; }

    // Changes whenever this program asks the server for a change of the desktop; readers that
    // keep what they read check with the server once per change.
    std::uint64_t generation() const { return generation_; }
    void invalidate() { ++generation_; }

    void flush() { xcb_flush(connection_); }
    bool failed() const { return xcb_connection_has_error(connection_) != 0; }

private:
    X11Connection(xcb_connection_t* connection, xcb_screen_t* screen);
    bool initialise();
    void handle(XcbPtr<xcb_generic_event_t> event);

    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
    xcb_ewmh_connection_t ewmh_{};
    bool ewmhReady_ = false;
    xcb_window_t timeWindow_ = XCB_WINDOW_NONE;
    std::uint8_t randrEventBase_ = 0;
    std::uint8_t xinputOpcode_ = 0;
    std::map<std::string, xcb_atom_t, std::less<>> atoms_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::deque<XcbPtr<xcb_generic_event_t>> held_;  // read while waiting for a timestamp

    struct Handlers {
        std::uint64_t nextId = 0;
        std::map<std::uint64_t, std::shared_ptr<EventHandler>> list;
    };
    std::shared_ptr<Handlers> handlers_ = std::make_shared<Handlers>();
    std::deque<std::pair<Posted, double>> posted_;
    std::vector<std::uint16_t> xtestDevices_;
    bool dispatching_ = false;
    std::uint64_t generation_ = 0;
};

}  // namespace orvanti::x11
