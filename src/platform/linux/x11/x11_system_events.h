#pragma once

#include <QObject>
#include <map>

#include "core/clock.h"
#include "core/published.h"
#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_desktop.h"
#include "platform/system_events.h"

namespace orvanti::x11 {

// The session's input, read from XInput 2 raw events on the root window (they arrive whichever
// window has the pointer or the focus, and a pointer warp does not count as input); display
// layout changes from RandR; display sleep and wake from the server's screen saver. Input this
// program posts (a click and the pointer motion before it) is never the user's: it counts neither
// as input nor as a click. Left clicks are reported when they are the user's clicks in other
// programs: those on this program's own windows are left out too. Raw events carry no position: a
// click's location is the pointer's when the event is handled, a few milliseconds later. Lock and
// sleep events come from D-Bus (SessionEventWatcher) and are passed in through fire().
class X11SystemEvents final : public platform::SystemEvents {
public:
    X11SystemEvents(X11Desktop& desktop, const Clock& clock);

    Subscription observe(std::function<void(platform::SystemEvent)> handler) override;
    Subscription observeLeftMouseDown(std::function<void(std::optional<Point>)> handler) override;
    std::optional<double> secondsSinceLastEvent(platform::InputEventType type) const override;
    std::uint32_t pressedMouseButtons() const override;

    // For the D-Bus watchers of lock and sleep, which report through this object.
    void fire(platform::SystemEvent event) { events_.set(event); }

private:
    void onEvent(const xcb_generic_event_t& event);
    void onRawEvent(std::uint16_t type, std::uint32_t detail, std::uint16_t source);
    std::optional<Point> pointer() const;
    // Whether the frontmost window at the point is one of this program's.
    bool onOwnWindow(Point p) const;

    X11Desktop& desktop_;
    X11Connection& x11_;
    const Clock& clock_;
    std::map<platform::InputEventType, double> last_;
    bool leftHeld_ = false;
    std::optional<std::uint8_t> screenSaverEventBase_;
    QObject announcer_;  // layout events come in bursts: one announcement after each
    bool announcing_ = false;
    Published<platform::SystemEvent> events_{platform::SystemEvent::screenParametersChanged};
    Published<std::optional<Point>> clicks_;
    Subscription subscription_;
};

}  // namespace orvanti::x11
