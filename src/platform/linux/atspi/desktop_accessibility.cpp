/*
 * Routes the platform's accessibility queries to two back ends. Elements inside applications come
 * from the AT-SPI bridge (elements_) and are wrapped as ElementNode together with their
 * application's pid. Application and system-wide elements, window attributes and actions go to the
 * X11 side (windows_). attribute() sends element reads to elementAttribute(), which maps roles,
 * wraps parents and showing children, and reads extents. A position read leaves its extents in
 * lastExtents_ so that a size read of the same node directly after reuses them. elementAt() gives
 * the bridge the application's frame at the point as a hint.
 */
#include "platform/linux/atspi/desktop_accessibility.h"

namespace orvanti::atspi {

using platform::Attribute;
using platform::Element;
using platform::Pid;
using platform::Value;

namespace {

// Elements the focus code does not look for by role read as a plain group.
constexpr std::string_view groupRole = "AXGroup";

// The pid is kept so that parents and children wrapped from this node carry the same application;
// equals() is false against any other kind of node.
struct ElementNode final : Element::Node {
    ElementNode(AtspiNode n, Pid p) : node(std::move(n)), pid(p) {}
    bool equals(const Node& other) const override {
        auto* o = dynamic_cast<const ElementNode*>(&other);
        return o && o->node == node;
    }
    AtspiNode node;
    Pid pid;
};

}  // namespace

// Yields none for elements not made by wrap(), such as X11 application elements.
std::optional<AtspiNode> DesktopAccessibility::nodeOf(const Element& element) {
    if (auto* e = element.as<ElementNode>()) return e->node;
    return std::nullopt;
}

Element DesktopAccessibility::wrap(AtspiNode node, Pid pid) const {
    return Element(std::make_shared<ElementNode>(std::move(node), pid));
}

Element DesktopAccessibility::applicationElement(Pid pid) const {
    return windows_.applicationElement(pid);
}

Element DesktopAccessibility::systemWide() const {
    return windows_.systemWide();
}

std::optional<Value> DesktopAccessibility::attribute(const Element& element,
                                                     Attribute attribute) const {
    // Any read other than a size drops the cached extents, so position, then role, then size reads
    // the extents afresh.
    if (attribute != Attribute::size) lastExtents_.reset();  // only a size read right after
    if (auto* e = element.as<ElementNode>()) return elementAttribute(e->node, e->pid, attribute);
    // Of an X11 application element only the focused element is asked of the bridge; the focused
    // node is wrapped with that same pid.
    if (auto pid = x11::X11Accessibility::applicationPid(element);
        pid && attribute == Attribute::focusedElement) {
        auto focused = elements_.focusedElement(*pid);
        if (!focused) return std::nullopt;
        return Value(wrap(std::move(*focused), *pid));
    }
    return windows_.attribute(element, attribute);
}

std::optional<Value> DesktopAccessibility::elementAttribute(const AtspiNode& node, Pid pid,
                                                            Attribute attribute) const {
    switch (attribute) {
        case Attribute::role: {
            auto role = elements_.role(node);
            if (!role) return std::nullopt;
            switch (*role) {
                case AtspiRole::application:
                    return Value(std::string(platform::role::application));
                case AtspiRole::window:
                    return Value(std::string(platform::role::window));
                case AtspiRole::text:
                    return Value(std::string(platform::role::textArea));
                case AtspiRole::other:
                    break;
            }
            // AtspiRole::other falls through to here and reads as a plain group.
            return Value(std::string(groupRole));
        }
        case Attribute::parent: {
            auto parent = elements_.parent(node);
            if (!parent) return std::nullopt;
            // Above the frames stands the application, which X11 answers for.
            if (elements_.role(*parent) == AtspiRole::application) {
                return Value(windows_.applicationElement(pid));
            }
            return Value(wrap(std::move(*parent), pid));
        }
        case Attribute::children: {
            // Hidden widgets keep placeholder extents; only the showing ones count.
            std::vector<Element> shown;
            for (auto& child : elements_.children(node)) {
                // A showing query that failed compares unequal to true, so that child is left out
                // too.
                if (elements_.showing(child) == true) shown.push_back(wrap(std::move(child), pid));
            }
            return Value(std::move(shown));
        }
        case Attribute::position: {
            // A frame is read as its position, then its size: one answer serves both. Where the
            // last element query learnt the element's place, that is its place.
            auto box = elements_.learntExtents(node);
            if (!box) box = elements_.extents(node);
            // A failed read clears the cache, so a following size read does not reuse an older
            // answer.
            lastExtents_ = box ? std::optional(std::pair(node, *box)) : std::nullopt;
            if (!box) return std::nullopt;
            return Value(box->origin);
        }
        case Attribute::size: {
            std::optional<Rect> box;
            // The cached box serves only the node whose position was just read; reset() below
            // makes a second size read ask again.
            if (lastExtents_ && lastExtents_->first == node) {
                box = lastExtents_->second;
            } else {
                box = elements_.extents(node);
            }
            lastExtents_.reset();
            if (!box) return std::nullopt;
            return Value(box->size);
        }
        case Attribute::focused: {
            auto focused = elements_.focused(node);
            if (!focused) return std::nullopt;
            return Value(*focused);
        }
        default:
            return std::nullopt;
    }
}

std::optional<bool> DesktopAccessibility::isSettable(const Element& element,
                                                     Attribute attribute) const {
    if (auto* e = element.as<ElementNode>()) {
        // On AT-SPI elements only focus can be set; the answer is the bridge's focusable, or none
        // when it did not answer.
        if (attribute != Attribute::focused) return false;
        return elements_.focusable(e->node);
    }
    if (x11::X11Accessibility::applicationPid(element) &&
        attribute == Attribute::manualAccessibility) {
        // available() connects to the bus on first use, so this check may wait for the bus.
        return elements_.available();
    }
    return windows_.isSettable(element, attribute);
}

bool DesktopAccessibility::setAttribute(const Element& element, Attribute attribute,
                                        const Value& value) {
    const auto* on = std::get_if<bool>(&value);
    if (auto* e = element.as<ElementNode>()) {
        // Only setting focus to true is tried; false or a non-bool value returns false without
        // calling the application.
        return attribute == Attribute::focused && on && *on && elements_.grabFocus(e->node);
    }
    if (x11::X11Accessibility::applicationPid(element) &&
        attribute == Attribute::manualAccessibility) {
        // Toolkits expose their element trees once the session's accessibility flag is on; one
        // flag serves every application.
        if (!on || !*on || !elements_.available()) return false;
        // enableAccessibility() returns nothing, so true only means the bus was available.
        elements_.enableAccessibility();
        return true;
    }
    return windows_.setAttribute(element, attribute, value);
}

bool DesktopAccessibility::perform(const Element& element, platform::Action action) {
    // Actions on AT-SPI elements are refused; only X11 elements perform them.
    if (element.as<ElementNode>()) return false;
    return windows_.perform(element, action);
}

std::optional<Rect> DesktopAccessibility::frontFrame(Pid pid, Point p) const {
    // Returns the frame of the first client in clients() order that belongs to the pid, is on
    // screen on the current desktop and contains the point.
    const auto current = desktop_.currentDesktop();
    for (const auto& client : desktop_.clients()) {
        if (client.pid == pid && client.onScreen(current) && client.frame &&
            client.frame->contains(p)) {
            return client.frame;
        }
    }
    return std::nullopt;
}

std::optional<Element> DesktopAccessibility::elementAt(const Element& application, Point p) const {
    auto pid = x11::X11Accessibility::applicationPid(application);
    if (!pid) return std::nullopt;
    // When no frame matches, the bridge gets no hint.
    auto node = elements_.elementAt(*pid, p, frontFrame(*pid, p));
    if (!node) return std::nullopt;
    return wrap(std::move(*node), *pid);
}

bool DesktopAccessibility::setMessagingTimeout(const Element& element, double seconds) {
    // The timeout goes to both back ends; the result reports only the X11 side.
    elements_.setTimeout(seconds);
    return windows_.setMessagingTimeout(element, seconds);
}

}  // namespace orvanti::atspi
