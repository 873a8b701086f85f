#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "platform/window_server.h"

namespace orvanti::platform {

// A running application as the workspace knows it.
struct RunningApplication {
    Pid pid = 0;
    // An ordinary application with windows the user switches between; utilities that live in a
    // panel or tray and background processes are not regular.
    bool regular = false;
    // A stable identifier of the program, in the reverse-domain form the focus code knows
    // ("net.kovidgoyal.kitty"); none when the program cannot be identified.
    std::optional<std::string> identifier;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// One of this program's own windows.
struct OwnWindow {
    WindowNumber number = 0;
    bool visible = false;
    bool minimized = false;
    // 0 is the normal level; floating panels and overlays are above it.
    int level = 0;
    // Global coordinates, origin top-left, y down.
    Rect frame;

    friend bool operator==(const OwnWindow&, const OwnWindow&) = default;
};

// The running applications and this program's own windows. Main thread only.
class Workspace {
public:
    virtual ~Workspace() = default;

    // The process id of the application that has keyboard focus; none when there is none.
    virtual std::optional<Pid> frontmostApplication() const = 0;
    // The running application with that process id; none when no such application runs.
    virtual std::optional<RunningApplication> runningApplication(Pid pid) const = 0;
    // Asks the application to come to the front (its windows raised, one of them focused). False
    // when the request could not be made.
    virtual bool activate(Pid pid) = 0;

    // This process.
    virtual Pid ownPid() const = 0;

    // This program's windows in the toolkit's order.
    virtual std::vector<OwnWindow> ownWindows() const = 0;
    // The own window that has keyboard focus, and the one that is the main window; none when none.
    virtual std::optional<WindowNumber> keyWindow() const = 0;
    virtual std::optional<WindowNumber> mainWindow() const = 0;
    // False when no screen is listed; own windows then have no frame.
    virtual bool hasScreens() const = 0;
    // Brings this program to the front.
    virtual void activateSelf() = 0;
    // Makes an own window the key window and puts it in front of the others.
    virtual void makeKeyAndOrderFront(WindowNumber number) = 0;
};

}  // namespace orvanti::platform
