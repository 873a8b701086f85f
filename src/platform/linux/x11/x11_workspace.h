#pragma once

#include <QPoint>
#include <QRect>

#include "platform/linux/x11/x11_desktop.h"
#include "platform/workspace.h"

namespace orvanti::x11 {

// A frame in Qt's logical pixels in the device pixels X11 frames are in. Qt scales a window's
// geometry by its device pixel ratio around the top-left corner of its screen, which keeps its
// place.
Rect deviceFrame(const QRect& logical, const QPoint& screenOrigin, double ratio);

// Applications as the window manager sees them: the front application owns _NET_ACTIVE_WINDOW
// (none is in front while the desktop background or a dock is active), an application runs while
// its process does, and it is regular when it owns a normal window that belongs in the task bar.
// This program's own windows come from the toolkit.
class X11Workspace final : public platform::Workspace {
public:
    explicit X11Workspace(X11Desktop& desktop) : desktop_(desktop) {}

    std::optional<platform::Pid> frontmostApplication() const override;
    std::optional<platform::RunningApplication> runningApplication(
        platform::Pid pid) const override;
    // Activates the window last raised for that application, else its topmost normal window.
    bool activate(platform::Pid pid) override;

    platform::Pid ownPid() const override;
    // Frames in device pixels, like every other window's.
    std::vector<platform::OwnWindow> ownWindows() const override;
    std::optional<platform::WindowNumber> keyWindow() const override;
    std::optional<platform::WindowNumber> mainWindow() const override;
    bool hasScreens() const override;
    void activateSelf() override;
    void makeKeyAndOrderFront(platform::WindowNumber number) override;

private:
    X11Desktop& desktop_;
};

}  // namespace orvanti::x11
