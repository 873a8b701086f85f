/*
 * Watches global input and display activity through XInput 2 raw events, the screen saver
 * extension and RandR, all selected on the shared connection's root window. onRawEvent stamps the
 * time of each kind of input in last_ and tracks whether the left button is held. It publishes
 * left clicks outside this process's windows and leaves out input the connection reports through
 * claimPosted. Screen saver notifications and coalesced RandR notifications become system events,
 * and button state and pointer position are read from the server on demand.
 */
#include "platform/linux/x11/x11_system_events.h"

#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/screensaver.h>
#include <xcb/xinput.h>

#include <QTimer>

#include "platform/linux/x11/x11_desktop.h"

namespace orvanti::x11 {

using platform::InputEventType;

X11SystemEvents::X11SystemEvents(X11Desktop& desktop, const Clock& clock)
    : desktop_(desktop), x11_(desktop.connection()), clock_(clock) {
    auto& x11 = x11_;
    // The XI2 select request takes a mask header followed by its bits; a mask length of 1 means
    // one 32-bit word.
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
               XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE | XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
    // Raw events for all master devices arrive whichever window has focus or lies under the
    // pointer.
    xcb_input_xi_select_events(x11.xcb(), x11.root(), 1, &mask.head);
    xcb_randr_select_input(x11.xcb(), x11.root(),
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    // The server's screen saver blanks the displays (and powers them down where DPMS follows it).
    if (const auto* saver = xcb_get_extension_data(x11.xcb(), &xcb_screensaver_id);
        saver && saver->present) {
        screenSaverEventBase_ = saver->first_event;
        xcb_discard_reply(x11.xcb(), xcb_screensaver_query_version(x11.xcb(), 1, 1).sequence);
        xcb_screensaver_select_input(x11.xcb(), x11.root(), XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
    }
    x11.flush();
    subscription_ = x11.subscribe([this](const xcb_generic_event_t& e) { onEvent(e); });
}

Subscription X11SystemEvents::observe(std::function<void(platform::SystemEvent)> handler) {
    return events_.subscribe(std::move(handler));
}

Subscription X11SystemEvents::observeLeftMouseDown(
    std::function<void(std::optional<Point>)> handler) {
    return clicks_.subscribe(std::move(handler));
}

std::optional<double> X11SystemEvents::secondsSinceLastEvent(InputEventType type) const {
    auto it = last_.find(type);
    // None until an event of that type has been seen.
    if (it == last_.end()) return std::nullopt;
    return clock_.media() - it->second;
}

std::uint32_t X11SystemEvents::pressedMouseButtons() const {
    // Asked of the server: a release missed while the monitor was not looking cannot stick.
    auto cookie = xcb_query_pointer(x11_.xcb(), x11_.root());
    XcbPtr<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(x11_.xcb(), cookie, nullptr));
    // No reply counts as no buttons held.
    if (!reply) return 0;
    std::uint32_t buttons = 0;
    if (reply->mask & XCB_BUTTON_MASK_1) buttons |= platform::mouse_button::left;
    if (reply->mask & XCB_BUTTON_MASK_3) buttons |= platform::mouse_button::right;
    // X numbers the middle button 2 and the right button 3.
    if (reply->mask & XCB_BUTTON_MASK_2) buttons |= platform::mouse_button::middle;
    return buttons;
}

bool X11SystemEvents::onOwnWindow(Point p) const {
    const auto current = desktop_.currentDesktop();
    // The first client on the current desktop whose frame contains the point decides, so the order
    // of clients() settles which of two overlapping windows counts.
    for (const auto& client : desktop_.clients()) {
        if (client.onScreen(current) && client.frame && client.frame->contains(p)) {
            return client.pid == static_cast<platform::Pid>(::getpid());
        }
    }
    return false;
}

std::optional<Point> X11SystemEvents::pointer() const {
    auto cookie = xcb_query_pointer(x11_.xcb(), x11_.root());
    XcbPtr<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(x11_.xcb(), cookie, nullptr));
    // None when the pointer is on another screen of the display.
    if (!reply || !reply->same_screen) return std::nullopt;
    return Point{static_cast<double>(reply->root_x), static_cast<double>(reply->root_y)};
}

void X11SystemEvents::onEvent(const xcb_generic_event_t& event) {
    const auto type = event.response_type & 0x7F;
    if (type == XCB_GE_GENERIC) {
        const auto& ge = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
        // Generic events from other extensions are ignored.
        if (ge.extension != x11_.xinputOpcode()) return;
        // The raw events share their leading fields; detail is the key or button.
        const auto& raw = reinterpret_cast<const xcb_input_raw_button_press_event_t&>(event);
        onRawEvent(ge.event_type, raw.detail, raw.sourceid);
    } else if (screenSaverEventBase_ && type == *screenSaverEventBase_ + XCB_SCREENSAVER_NOTIFY) {
        const auto& notify = reinterpret_cast<const xcb_screensaver_notify_event_t&>(event);
        // Other saver states, such as cycling, are ignored.
        if (notify.state == XCB_SCREENSAVER_STATE_ON) {
            events_.set(platform::SystemEvent::displaysDidSleep);
        } else if (notify.state == XCB_SCREENSAVER_STATE_OFF) {
            events_.set(platform::SystemEvent::displaysDidWake);
        }
    } else if (type == x11_.randrEventBase() + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
               type == x11_.randrEventBase() + XCB_RANDR_NOTIFY) {
        // A burst of RandR events gives one screenParametersChanged, posted to the event loop with
        // announcer_ as its context so it is dropped once this object is destroyed.
        if (announcing_) return;
        announcing_ = true;
        QTimer::singleShot(0, &announcer_, [this] {
            announcing_ = false;
            events_.set(platform::SystemEvent::screenParametersChanged);
        });
    }
}

void X11SystemEvents::onRawEvent(std::uint16_t type, std::uint32_t detail, std::uint16_t source) {
    // Times of seen input use this object's clock, so secondsSinceLastEvent subtracts values from
    // the same clock.
    const double now = clock_.media();
    // Notes of posted input are kept in the desktop's time, whoever posted them.
    const double noted = desktop_.clock().media();
    using Posted = X11Connection::Posted;
    switch (type) {
        case XCB_INPUT_RAW_KEY_PRESS:
            last_[InputEventType::keyDown] = now;
            break;
        case XCB_INPUT_RAW_MOTION:
            // The move before a click of ours is ours too: it must not pause anything.
            if (x11_.claimPosted(Posted::motion, source, noted)) break;
            // Any move while the left button is held counts as a drag.
            last_[leftHeld_ ? InputEventType::leftMouseDragged : InputEventType::mouseMoved] = now;
            break;
        case XCB_INPUT_RAW_BUTTON_PRESS:
            // X buttons 4 to 7 are the wheel's four directions.
            if (detail >= 4 && detail <= 7) {
                last_[InputEventType::scrollWheel] = now;
            } else if (detail == 3) {
                last_[InputEventType::rightMouseDown] = now;
            } else if (detail == 1) {
                // leftHeld_ is set before the posted-input check, so a synthetic press still turns
                // later motion into drags.
                leftHeld_ = true;
                // The program's own synthetic clicks are neither input nor the user's clicks.
                if (x11_.claimPosted(Posted::press, source, noted)) break;
                last_[InputEventType::leftMouseDown] = now;
                // When the pointer cannot be read, the click is still published, without a
                // position.
                if (auto at = pointer(); !at || !onOwnWindow(*at)) clicks_.set(at);
            }
            break;
        case XCB_INPUT_RAW_BUTTON_RELEASE:
            if (detail == 1) {
                leftHeld_ = false;
                // The result is ignored: a left release only clears leftHeld_, whether it was
                // posted or not.
                x11_.claimPosted(Posted::release, source, noted);
            }
            break;
        default:
            break;
    }
}

}  // namespace orvanti::x11
