#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/geometry.h"

namespace orvanti::platform {

using Pid = std::int32_t;
// A window's number in the window server (an X11 window id on Linux).
using WindowNumber = std::int64_t;

// One entry of the on-screen window list. Every field may be missing: a window can vanish or lack
// a property while the list is read, and readers skip what they need but do not find.
struct WindowInfo {
    std::optional<WindowNumber> number;
    std::optional<Pid> ownerPid;
    // 0 for ordinary application windows; anything above (panels, docks, always-on-top) is not.
    std::optional<int> layer;
    // 0 is fully transparent; missing means the window server does not say.
    std::optional<double> alpha;
    // Global coordinates, origin top-left, y down.
    std::optional<Rect> bounds;

    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

// The window server: which windows are shown where, and the pointer. Main thread only.
class WindowServer {
public:
    virtual ~WindowServer() = default;

    // The windows shown on the current desktop space, front to back; desktop elements (the root,
    // desktop and dock windows), minimised windows and windows of other spaces are left out.
    // Empty when the list cannot be read.
    virtual std::vector<WindowInfo> onScreenWindows() const = 0;

    // The pointer in global coordinates; none when it cannot be read.
    virtual std::optional<Point> pointerPosition() const = 0;

    // Moves the pointer without clicking; later mouse movement continues from there.
    virtual void warpPointer(Point p) = 0;

    // Posts a left click at p: the pointer moves there and the button goes down and up. Both
    // halves are posted together or nothing is (a button left down would be stuck); false when
    // nothing was posted.
    virtual bool postLeftClick(Point p) = 0;
};

}  // namespace orvanti::platform
