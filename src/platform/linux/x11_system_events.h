#pragma once

#include <map>

#include "core/clock.h"
#include "core/published.h"
#include "platform/linux/x11_connection.h"
#include "platform/system_events.h"

namespace orvanti::native {

// The session's input, read from XInput 2 raw events on the root window (they arrive whichever
// window has the pointer or the focus, and a pointer warp does not count as input), and display
// layout changes from RandR. Lock and sleep events come from D-Bus, not from here.
class X11SystemEvents final : public platform::SystemEvents {
public:
    X11SystemEvents(X11Connection& x11, const Clock& clock);

    Subscription observe(std::function<void(platform::SystemEvent)> handler) override;
    Subscription observeLeftMouseDown(std::function<void(std::optional<Point>)> handler) override;
    std::optional<double> secondsSinceLastEvent(platform::InputEventType type) const override;
    std::uint32_t pressedMouseButtons() const override;

    // For the D-Bus watchers of lock and sleep, which report through this object.
    void fire(platform::SystemEvent event) { events_.set(event); }

private:
    void onEvent(const xcb_generic_event_t& event);
    void onRawEvent(std::uint16_t type, std::uint32_t detail);
    std::optional<Point> pointer() const;

    X11Connection& x11_;
    const Clock& clock_;
    std::map<platform::InputEventType, double> last_;
    bool leftHeld_ = false;
    Published<platform::SystemEvent> events_{platform::SystemEvent::screenParametersChanged};
    Published<std::optional<Point>> clicks_;
    Subscription subscription_;
};

}  // namespace orvanti::native
