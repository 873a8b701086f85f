#pragma once

#include <optional>

#include "core/geometry.h"
#include "platform/accessibility.h"
#include "platform/window_server.h"

namespace orvanti {

// Names one window: another application's window by its accessibility element, or one of this
// program's own windows by its window number.
struct WindowRef {
    // Another application's window: the window's element. An own window: this application's
    // element.
    platform::Element element;
    platform::Pid pid = 0;
    // Set only for this program's own windows.
    std::optional<platform::WindowNumber> ownWindowNumber;

    bool isOwn() const { return ownWindowNumber.has_value(); }

    // The same window: two own windows with equal numbers, or two other applications' windows
    // with equal elements. An own window is never the same as another application's.
    friend bool operator==(const WindowRef& a, const WindowRef& b) {
        if (a.isOwn() || b.isOwn()) return a.ownWindowNumber == b.ownWindowNumber;
        return a.element == b.element;
    }
};

// One thing on a display that can take keyboard focus: a window, or a split pane inside it.
struct FocusTarget {
    WindowRef window;
    // Global coordinates: the window's frame, or the pane's frame clipped to the window's.
    Rect frame;
    std::optional<platform::Element> pane;

    // Same window and same pane (both none or equal); the frames are not compared.
    bool same(const std::optional<FocusTarget>& other) const {
        return other && other->window == window && other->pane == pane;
    }

    friend bool operator==(const FocusTarget&, const FocusTarget&) = default;
};

}  // namespace orvanti
