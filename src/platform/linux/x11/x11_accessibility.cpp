/*
 * Answers accessibility queries from the window state kept by X11Desktop. An element wraps one of
 * three node kinds, application by pid, top-level window, or system-wide, and two nodes are equal
 * only when kind and key match. attribute dispatches on the node kind and reads client, focus and
 * stacking data from the desktop. The only writes are restacking a window and activating a window
 * chosen for an application. X11AccessibilityTrust separately verifies an EWMH window manager
 * through its check window.
 */
#include "platform/linux/x11/x11_accessibility.h"

namespace orvanti::x11 {

using platform::Attribute;
using platform::Element;
using platform::Pid;
using platform::Value;

namespace {

struct ApplicationNode final : Element::Node {
    explicit ApplicationNode(Pid p) : pid(p) {}
    bool equals(const Node& other) const override {
        auto* o = dynamic_cast<const ApplicationNode*>(&other);
        return o && o->pid == pid;
    }
    Pid pid;
};

struct WindowNode final : Element::Node {
    explicit WindowNode(xcb_window_t w) : window(w) {}
    bool equals(const Node& other) const override {
        auto* o = dynamic_cast<const WindowNode*>(&other);
        return o && o->window == window;
    }
    xcb_window_t window;
};

// Carries no data, so any two system-wide nodes are equal; no attribute answers for it.
struct SystemWideNode final : Element::Node {
    bool equals(const Node& other) const override {
        return dynamic_cast<const SystemWideNode*>(&other) != nullptr;
    }
};

}  // namespace

Element X11Accessibility::applicationElement(Pid pid) const {
    return Element(std::make_shared<ApplicationNode>(pid));
}

Element X11Accessibility::systemWide() const {
    return Element(std::make_shared<SystemWideNode>());
}

Element X11Accessibility::windowElement(xcb_window_t window) {
    return Element(std::make_shared<WindowNode>(window));
}

std::optional<xcb_window_t> X11Accessibility::windowOf(const Element& element) {
    if (auto* node = element.as<WindowNode>()) return node->window;
    return std::nullopt;
}

std::optional<Pid> X11Accessibility::applicationPid(const Element& element) {
    if (auto* node = element.as<ApplicationNode>()) return node->pid;
    return std::nullopt;
}

std::optional<Value> X11Accessibility::attribute(const Element& element,
                                                 Attribute attribute) const {
    if (auto* app = element.as<ApplicationNode>()) return applicationAttribute(app->pid, attribute);
    if (auto* window = element.as<WindowNode>()) return windowAttribute(window->window, attribute);
    return std::nullopt;
}

std::optional<Value> X11Accessibility::applicationAttribute(Pid pid, Attribute attribute) const {
    switch (attribute) {
        case Attribute::role:
            return Value(std::string(platform::role::application));
        // One window element per client the desktop lists for the pid, in the order clientsOf
        // returns them.
        case Attribute::windows: {
            std::vector<Element> windows;
            for (const auto& c : desktop_.clientsOf(pid))
                windows.push_back(windowElement(c.window));
            return Value(std::move(windows));
        }
        case Attribute::focusedWindow: {
            auto active = desktop_.focusedWindow();
            // No focus, or focus held by another process's window, gives no value rather than
            // false.
            if (!active || desktop_.pidOf(*active) != pid) return std::nullopt;
            return Value(windowElement(*active));
        }
        case Attribute::mainWindow: {
            auto top = desktop_.topmostWindow(pid);
            if (!top) return std::nullopt;
            return Value(windowElement(*top));
        }
        case Attribute::frontmost: {
            auto active = desktop_.focusedWindow();
            // Unlike focusedWindow this always answers: false when nothing is focused or the focus
            // lies with another process.
            return Value(active && desktop_.pidOf(*active) == pid);
        }
        default:
            return std::nullopt;  // focusedElement and the rest: inside windows, not ours
    }
}

std::optional<Value> X11Accessibility::windowAttribute(xcb_window_t window,
                                                       Attribute attribute) const {
    auto client = desktop_.client(window);
    // A window the desktop no longer knows as a client answers nothing for every attribute, role
    // included.
    if (!client) return std::nullopt;  // gone
    switch (attribute) {
        case Attribute::role:
            return Value(std::string(platform::role::window));
        case Attribute::parent:
            // A client whose pid is unknown has no parent application.
            if (!client->pid) return std::nullopt;
            return Value(applicationElement(*client->pid));
        case Attribute::position:
            return Value(client->frame->origin);
        case Attribute::size:
            return Value(client->frame->size);
        case Attribute::minimized:
            return Value(client->hidden);
        case Attribute::focused:
            return Value(desktop_.focusedWindow() == window);
        case Attribute::main:
            // A window is main when it is its process's topmost window; without a pid it is never
            // main.
            return Value(client->pid && desktop_.topmostWindow(*client->pid) == window);
        default:
            return std::nullopt;
    }
}

std::optional<bool> X11Accessibility::isSettable(const Element& element,
                                                 Attribute attribute) const {
    // Matches what setAttribute handles: only a window's main and an application's frontmost;
    // other elements answer false rather than no value.
    if (element.as<WindowNode>()) return attribute == Attribute::main;
    if (element.as<ApplicationNode>()) return attribute == Attribute::frontmost;
    return false;
}

bool X11Accessibility::setAttribute(const Element& element, Attribute attribute,
                                    const Value& value) {
    const auto* on = std::get_if<bool>(&value);
    if (!on || !*on) return false;  // only "make it so" is meaningful to a window manager
    if (auto window = windowOf(element); window && attribute == Attribute::main) {
        return desktop_.restack(*window);
    }
    if (auto* app = element.as<ApplicationNode>(); app && attribute == Attribute::frontmost) {
        // Activation goes through the window the desktop picks for the pid; when it picks none,
        // the set fails.
        auto window = desktop_.windowToActivate(app->pid);
        return window && desktop_.activate(*window);
    }
    return false;
}

bool X11Accessibility::perform(const Element& element, platform::Action action) {
    auto window = windowOf(element);
    // Only raise, and only on window elements; it activates the window rather than merely
    // restacking it.
    return window && action == platform::Action::raise && desktop_.activate(*window);
}

// Hit testing is not offered here: every point answers no element.
std::optional<Element> X11Accessibility::elementAt(const Element&, Point) const {
    return std::nullopt;
}

bool X11Accessibility::setMessagingTimeout(const Element&, double) {
    // Requests to the X server are local and bounded; there is nothing to configure.
    return true;
}

bool X11AccessibilityTrust::isTrusted() const {
    if (x11_.failed()) return false;
    // The window manager proves itself by a check window that names itself as well.
    auto* ewmh = x11_.ewmh();
    xcb_window_t check = XCB_WINDOW_NONE, self = XCB_WINDOW_NONE;
    // Two round trips: the root's check property names a window, and that window's own property
    // must name the same window, otherwise the reply fails or the comparison does.
    auto cookie = xcb_ewmh_get_supporting_wm_check(ewmh, x11_.root());
    if (!xcb_ewmh_get_supporting_wm_check_reply(ewmh, cookie, &check, nullptr)) return false;
    cookie = xcb_ewmh_get_supporting_wm_check(ewmh, check);
    if (!xcb_ewmh_get_supporting_wm_check_reply(ewmh, cookie, &self, nullptr)) return false;
    return check == self;
}

}  // namespace orvanti::x11
