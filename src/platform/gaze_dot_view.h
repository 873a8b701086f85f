#pragma once

#include "core/geometry.h"

namespace orvanti::platform {

// The small floating dot that shows where the user looks. It never takes focus, never takes a
// click (clicks reach the window below as the user's) and is invisible to the window list.
// Main thread only.
class GazeDotView {
public:
    virtual ~GazeDotView() = default;

    static constexpr double size = 26;

    // Shows the dot centred on the point (global coordinates, origin top-left, y down). A point
    // outside every screen puts it there, out of sight; with no screen at all nothing changes.
    virtual void show(Point at) = 0;
    virtual void hide() = 0;
};

}  // namespace orvanti::platform
