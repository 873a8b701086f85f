#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/window_server.h"
#include "platform/workspace.h"

namespace orvanti::sim {

using platform::Attribute;
using platform::Element;
using platform::Pid;
using platform::WindowNumber;

// One element of a simulated application's tree. Tests build trees and change them in place.
struct AxNode {
    std::string role;
    std::optional<Rect> frame;
    // The "focused" attribute is settable, so the element can take keyboard focus.
    bool focusable = false;
    // Settable, but a write of "focused" is refused (a click still focuses it).
    bool refusesFocus = false;
    // Reads of these attributes fail, as an error or a time-out would.
    std::set<Attribute> failing;
    // Reads of these attributes give this value instead, of whatever type.
    std::map<Attribute, platform::Value> overrides;
    // The element was destroyed: every call through it fails.
    bool gone = false;

    Pid pid = 0;
    std::optional<WindowNumber> window;  // set on window elements
    std::weak_ptr<AxNode> parent;
    std::vector<std::shared_ptr<AxNode>> children;
};

// An in-memory desktop: applications with element trees, windows in a stacking order on desktop
// spaces, a pointer, and a log of everything done to them. A raise or an activation reorders the
// stack and changes the front application, as a window manager would; a click focuses what lies
// under it. Tests only.
class Desktop final : public platform::WindowServer,
                      public platform::Workspace,
                      public platform::Accessibility {
public:
    struct App {
        Pid pid = 0;
        bool regular = true;
        std::optional<std::string> identifier;
        bool running = true;
        // Every accessibility call to it fails, as after the messaging time-out.
        bool unresponsive = false;
        bool elementAtFails = false;
        bool manualAccessibility = false;
        std::optional<WindowNumber> focusedWindow;
        std::optional<WindowNumber> mainWindow;
        std::weak_ptr<AxNode> focusedElement;
        std::shared_ptr<AxNode> root;
    };

    struct Window {
        WindowNumber number = 0;
        Pid pid = 0;
        Rect frame;
        int layer = 0;
        std::optional<double> alpha = 1.0;
        bool visible = true;
        bool minimized = false;
        int space = 0;
        // The frame the accessibility interface reports, when it differs from the window list's.
        std::optional<Rect> axFrame;
        // Whether the window list reports these fields.
        bool listsNumber = true;
        bool listsPid = true;
        bool listsLayer = true;
        bool listsBounds = true;
        std::shared_ptr<AxNode> element;
    };

    struct Event {
        enum class Kind { warp, click, activate, raise, write, messagingTimeout };
        Kind kind = Kind::warp;
        std::optional<Point> point = {};            // warp, click
        std::optional<Pid> pid = {};                // activate
        std::optional<WindowNumber> window = {};    // raise
        std::optional<Attribute> attribute = {};    // write
        std::optional<Element> element = {};        // write
        std::optional<platform::Value> value = {};  // write
        bool accepted = true;                       // write
        double seconds = 0;                         // messagingTimeout
    };

    explicit Desktop(Pid ownPid = 1000);

    // Building the desktop.
    App& addApplication(Pid pid, std::optional<std::string> identifier = std::nullopt,
                        bool regular = true);
    // Adds a window in front of the others; its application must exist.
    Window& addWindow(WindowNumber number, Pid pid, Rect frame);
    // The window goes away; handles on its element stay valid but read nothing.
    void closeWindow(WindowNumber number);
    // Adds a child element under a window or another element and returns its handle.
    Element addElement(const Element& parent, std::string role, std::optional<Rect> frame,
                       bool focusable = false);

    App& app(Pid pid);
    Window& window(WindowNumber number);
    AxNode& node(const Element& element);
    Element windowElement(WindowNumber number) const;
    Element handle(const std::shared_ptr<AxNode>& node) const;

    // Makes the window's application frontmost, the window its focused and main window and puts
    // it in front. Not logged: it sets the scene.
    void focus(WindowNumber number);
    // Gives an application's element keyboard focus. Not logged.
    void focusElement(const Element& element);
    void setPointer(Point p) { pointer_ = p; }
    Point pointer() const { return pointer_; }

    int currentSpace = 0;
    bool windowListUnreadable = false;
    bool pointerUnreadable = false;
    bool clicksFail = false;
    bool screensListed = true;
    std::optional<Pid> front;
    std::optional<WindowNumber> ownKey;
    std::optional<WindowNumber> ownMain;
    std::optional<double> messagingTimeout;

    // What was done.
    const std::vector<Event>& log() const { return log_; }
    void clearLog() { log_.clear(); }
    std::vector<Point> warps() const;
    std::vector<Point> clicks() const;
    std::vector<WindowNumber> raises() const;
    std::vector<Pid> activations() const;
    std::vector<Event> writes(Attribute attribute) const;
    // Window numbers front to back, whatever is shown.
    const std::vector<WindowNumber>& stack() const { return stack_; }

    // WindowServer
    std::vector<platform::WindowInfo> onScreenWindows() const override;
    std::optional<Point> pointerPosition() const override;
    void warpPointer(Point p) override;
    bool postLeftClick(Point p) override;

    // Workspace
    std::optional<Pid> frontmostApplication() const override { return front; }
    std::optional<platform::RunningApplication> runningApplication(Pid pid) const override;
    bool activate(Pid pid) override;
    Pid ownPid() const override { return ownPid_; }
    std::vector<platform::OwnWindow> ownWindows() const override;
    std::optional<WindowNumber> keyWindow() const override { return ownKey; }
    std::optional<WindowNumber> mainWindow() const override { return ownMain; }
    bool hasScreens() const override { return screensListed; }
    void activateSelf() override;
    void makeKeyAndOrderFront(WindowNumber number) override;

    // Accessibility
    Element applicationElement(Pid pid) const override;
    Element systemWide() const override;
    std::optional<platform::Value> attribute(const Element& element,
                                             Attribute attribute) const override;
    std::optional<bool> isSettable(const Element& element, Attribute attribute) const override;
    bool setAttribute(const Element& element, Attribute attribute,
                      const platform::Value& value) override;
    bool perform(const Element& element, platform::Action action) override;
    std::optional<Element> elementAt(const Element& application, Point p) const override;
    bool setMessagingTimeout(const Element& element, double seconds) override;

private:
    std::shared_ptr<AxNode> resolve(const Element& element) const;
    const App* answering(const AxNode& node) const;
    App* answering(const AxNode& node);
    const Window* findWindow(WindowNumber number) const;
    void toFront(WindowNumber number);
    bool isOnScreen(const Window& w) const;
    std::optional<Rect> frameOf(const AxNode& node) const;
    std::shared_ptr<AxNode> deepestAt(const std::shared_ptr<AxNode>& node, Point p) const;

    Pid ownPid_;
    Point pointer_;
    std::map<Pid, App> apps_;
    std::vector<Window> windows_;      // in creation order
    std::vector<WindowNumber> stack_;  // front to back
    std::shared_ptr<AxNode> systemWide_;
    std::vector<Event> log_;
};

}  // namespace orvanti::sim
