#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/executor.h"
#include "core/geometry.h"
#include "focus/window_ref.h"
#include "platform/accessibility.h"
#include "platform/display_source.h"
#include "platform/window_server.h"
#include "platform/workspace.h"

namespace orvanti {

// Finds windows and split panes and moves keyboard focus between them. It remembers, per display,
// the window last focused there and where the pointer last was, by sampling four times a second.
// Main thread only. Accessibility calls on other applications never report errors: a failed or
// timed-out call counts as no value.
class FocusManager {
public:
    FocusManager(Executor& main, const platform::DisplaySource& displays,
                 platform::WindowServer& windowServer, platform::Workspace& workspace,
                 platform::Accessibility& accessibility);
    FocusManager(const FocusManager&) = delete;
    FocusManager& operator=(const FocusManager&) = delete;
    // Cancels the sampling and every pending pane check and pointer return.
    ~FocusManager();

    static constexpr double samplingPeriod = 0.25;
    static constexpr double messagingTimeout = 0.3;
    static constexpr double paneCheckDelay = 0.15;
    static constexpr double pointerReturnDelay = 0.05;

    // (Re)starts sampling every 0.25 s on the main queue.
    void start();

    // The display holding the focused window, else the one under the pointer.
    std::optional<Display> focusedDisplay(std::span<const Display> displays) const;
    // Gives the display keyboard focus: raises the window chosen for it and moves the pointer
    // onto it (or to its centre when it has none).
    void focus(const Display& display, std::span<const Display> displays,
               std::optional<Point> gazePoint);
    // The window, or the split pane of the focused window, that should get focus for a gaze point.
    std::optional<FocusTarget> target(Point at) const;
    // Raises the target's window and remembers it; focuses a pane's first text element, with a
    // click at the target's centre 0.15 s later as the fallback when clicks are allowed.
    void apply(const FocusTarget& target, std::span<const Display> displays, bool allowClick);

    // Queries.
    using FramePredicate = std::function<bool(const Rect&)>;
    std::optional<WindowRef> focusedWindow() const;
    std::optional<platform::OwnWindow> ownWindow(platform::WindowNumber number) const;
    // An own window's frame in global coordinates; none when no screen is listed.
    std::optional<Rect> cgFrame(const platform::OwnWindow& window) const;
    // The frontmost qualifying window whose frame the predicate accepts.
    std::optional<std::pair<WindowRef, Rect>> topmostWindow(const FramePredicate& where) const;
    // Whether the on-screen list holds the window at that frame (not minimised, on this space).
    bool isOnCurrentSpace(const WindowRef& window, const Rect& frame) const;
    // Where the pointer goes when focus moves to a window frame on a display.
    Point cursorTarget(const Rect& frame, const Display& display) const;
    // Asks the frontmost pane application, once per process, to expose its full element tree.
    void enableAccessibilityTree();
    static bool overlap(const Rect& a, const Rect& b);
    bool supportsPanes(platform::Pid pid) const;
    std::vector<platform::Element> ancestors(const platform::Element& element) const;
    std::optional<platform::Element> firstFocusableTextElement(
        const platform::Element& element) const;
    bool isFocusInside(const platform::Element& pane, platform::Pid pid) const;
    // The window's frame: its accessibility frame, or an own window's converted frame.
    std::optional<Rect> frame(const WindowRef& window) const;

    // Identifiers of the applications whose split panes get focus: the ones tested to work. The
    // platform maps its own spellings of application ids onto these.
    static const std::set<std::string, std::less<>>& paneApps();
    // Lists one more application as a pane application for this manager, one that is not known
    // to work everywhere (the tests' own split-pane program).
    void addPaneApplication(std::string identifier);

    // What sampling and focus changes remembered, per display id.
    const std::map<std::uint32_t, WindowRef>& lastWindow() const { return lastWindow_; }
    const std::map<std::uint32_t, Point>& lastMouse() const { return lastMouse_; }

private:
    void sample();
    std::optional<Rect> usableFrame(const WindowRef& window) const;
    Point pointer() const;
    void raise(const WindowRef& window);
    void raiseUnlessFocused(const WindowRef& window);
    void movePointer(Point p);
    void click(Point at, bool restoreCursor);
    // Runs fn once after the delay unless the manager is destroyed first.
    void later(double seconds, std::function<void()> fn);

    Executor& main_;
    const platform::DisplaySource& displays_;
    platform::WindowServer& windowServer_;
    platform::Workspace& workspace_;
    platform::Accessibility& ax_;

    std::map<std::uint32_t, WindowRef> lastWindow_;
    std::map<std::uint32_t, Point> lastMouse_;
    TaskHandle timer_;
    const platform::Pid ownPid_;
    bool messagingTimeoutSet_ = false;
    std::set<platform::Pid> axEnabledPids_;
    std::set<std::string, std::less<>> extraPaneApps_;
    std::map<std::uint64_t, TaskHandle> pending_;
    std::uint64_t nextTask_ = 0;
};

}  // namespace orvanti
