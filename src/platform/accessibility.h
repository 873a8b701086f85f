#pragma once

#include <cassert>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/geometry.h"
#include "platform/window_server.h"

namespace orvanti::platform {

// An opaque handle on one accessibility element (an application, a window, a pane, a text area).
// Handles are cheap to copy. Two handles are equal when the implementation says they name the same
// element, even when they were obtained separately: never compare them by address.
class Element {
public:
    // The implementation's node behind a handle.
    class Node {
    public:
        virtual ~Node() = default;
        // Whether both nodes name the same element; false for a node of another implementation.
        virtual bool equals(const Node& other) const = 0;
    };

    explicit Element(std::shared_ptr<const Node> node) : node_(std::move(node)) { assert(node_); }
    // Copies only: a moved-from handle would name nothing.
    Element(const Element&) = default;
    Element& operator=(const Element&) = default;

    const Node& node() const { return *node_; }
    // The node as the implementation's own type, or null when it is another implementation's.
    template <class T>
    const T* as() const {
        return dynamic_cast<const T*>(node_.get());
    }

    friend bool operator==(const Element& a, const Element& b) {
        return a.node_ == b.node_ || a.node_->equals(*b.node_);
    }

private:
    std::shared_ptr<const Node> node_;
};

// The attributes the focus code reads and writes. attributeName() gives each its conventional
// name, for logs and diagnostics.
enum class Attribute {
    role,                 // String
    parent,               // Element
    children,             // list of Elements
    windows,              // application: list of window Elements
    focusedWindow,        // application: Element
    mainWindow,           // application: Element
    focusedElement,       // application: the Element with keyboard focus
    position,             // Point, global coordinates
    size,                 // Size
    minimized,            // window: Bool
    focused,              // Bool; settable on elements that can take keyboard focus
    main,                 // window: Bool, settable
    frontmost,            // application: Bool, settable
    manualAccessibility,  // application: Bool, settable; asks it to expose its full element tree
};

std::string_view attributeName(Attribute attribute);

enum class Action {
    raise,  // a window: put it in front of the application's other windows
};

// Role values the focus code looks for; implementations map their own roles onto these.
namespace role {
inline constexpr std::string_view application = "AXApplication";
inline constexpr std::string_view window = "AXWindow";
inline constexpr std::string_view textArea = "AXTextArea";
inline constexpr std::string_view textField = "AXTextField";
}  // namespace role

using Value = std::variant<bool, std::string, Point, Size, Element, std::vector<Element>>;

// The accessibility interface to other applications (and to this one). Every call may fail or
// time out (an application that does not answer costs at most the messaging time-out); a failed
// call, a missing value and a value of another type all read as none. Main thread only.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // The element of the application with that process id. Always a handle; reads through it
    // fail when no such application answers.
    virtual Element applicationElement(Pid pid) const = 0;
    // The element that stands for the whole desktop; it holds the messaging time-out.
    virtual Element systemWide() const = 0;

    virtual std::optional<Value> attribute(const Element& element, Attribute attribute) const = 0;
    // Whether the attribute can be written; none when the question itself fails.
    virtual std::optional<bool> isSettable(const Element& element, Attribute attribute) const = 0;
    // False when the write failed or was refused.
    virtual bool setAttribute(const Element& element, Attribute attribute, const Value& value) = 0;
    virtual bool perform(const Element& element, Action action) = 0;

    // The deepest element of the application under a point (global coordinates); none on failure
    // or when the application has nothing there.
    virtual std::optional<Element> elementAt(const Element& application, Point p) const = 0;

    // Bounds every later call to another application; set on the system-wide element.
    virtual bool setMessagingTimeout(const Element& element, double seconds) = 0;

    // Typed reads: a value of another type reads as none.
    std::optional<Element> elementValue(const Element& e, Attribute a) const {
        return as<Element>(e, a);
    }
    std::optional<std::vector<Element>> elementsValue(const Element& e, Attribute a) const {
        return as<std::vector<Element>>(e, a);
    }
    std::optional<bool> boolValue(const Element& e, Attribute a) const { return as<bool>(e, a); }
    std::optional<std::string> stringValue(const Element& e, Attribute a) const {
        return as<std::string>(e, a);
    }
    std::optional<Point> pointValue(const Element& e, Attribute a) const { return as<Point>(e, a); }
    std::optional<Size> sizeValue(const Element& e, Attribute a) const { return as<Size>(e, a); }

private:
    template <class T>
    std::optional<T> as(const Element& e, Attribute a) const {
        auto v = attribute(e, a);
        if (!v) return std::nullopt;
        if (auto* typed = std::get_if<T>(&*v)) return std::move(*typed);
        return std::nullopt;
    }
};

}  // namespace orvanti::platform
