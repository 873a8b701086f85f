#pragma once

#include "platform/linux/x11/x11_desktop.h"
#include "platform/window_server.h"

namespace orvanti::x11 {

// The on-screen window list from the window manager's stacking list; the pointer through the core
// protocol; clicks through XTest.
class X11WindowServer final : public platform::WindowServer {
public:
    explicit X11WindowServer(X11Desktop& desktop) : desktop_(desktop) {}

    // Layers: 0 for normal windows and dialogs, 3 for windows kept above, 1 for the other kinds.
    std::vector<platform::WindowInfo> onScreenWindows() const override;
    std::optional<Point> pointerPosition() const override;
    void warpPointer(Point p) override;
    bool postLeftClick(Point p) override;

private:
    X11Desktop& desktop_;
};

}  // namespace orvanti::x11
