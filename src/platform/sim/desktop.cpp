/*
 * A simulated desktop that answers window-server, workspace and accessibility queries.
 * Applications are kept by pid in apps_, each with a root AxNode whose children are its window
 * elements. Windows live in windows_, with their front-to-back order in stack_, front first.
 * Elements handed out are fresh Handle wrappers around shared AxNodes, mapped back by resolve().
 * Warps, clicks, raises, activations, attribute writes and messaging timeouts are appended to
 * log_, and the query methods filter them out. Accessibility reads go through answering(), so a
 * gone node, a stopped or unresponsive app, or a failing attribute reads as none.
 */
#include "platform/sim/desktop.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace orvanti::sim {

namespace {

// A fresh handle is made every time an element is handed out, as a real accessibility interface
// does: equality must go through the node, never through the handle's address.
class Handle final : public Element::Node {
public:
    explicit Handle(std::shared_ptr<AxNode> target) : target(std::move(target)) {}
    bool equals(const Element::Node& other) const override {
        auto* h = dynamic_cast<const Handle*>(&other);
        // Equal only when both wrap the same node; a handle of any other type never matches.
        return h && h->target == target;
    }
    std::shared_ptr<AxNode> target;
};

}  // namespace

Desktop::Desktop(Pid ownPid) : ownPid_(ownPid) {
    systemWide_ = std::make_shared<AxNode>();
    systemWide_->role = "AXSystemWide";
    // The program's own application is registered at construction.
    addApplication(ownPid, "org.orvanti.Orvanti");
}

Desktop::App& Desktop::addApplication(Pid pid, std::optional<std::string> identifier,
                                      bool regular) {
    App app;
    app.pid = pid;
    app.identifier = std::move(identifier);
    app.regular = regular;
    app.root = std::make_shared<AxNode>();
    app.root->role = platform::role::application;
    app.root->pid = pid;
    // A pid added again gets a fresh App and root; window elements made earlier still point to the
    // old root as parent.
    return apps_[pid] = std::move(app);
}

Desktop::Window& Desktop::addWindow(WindowNumber number, Pid pid, Rect frame) {
    // The owner must already be added, or app() asserts.
    App& owner = app(pid);
    Window w;
    w.number = number;
    w.pid = pid;
    w.frame = frame;
    w.element = std::make_shared<AxNode>();
    w.element->role = platform::role::window;
    w.element->pid = pid;
    w.element->window = number;
    w.element->parent = owner.root;
    owner.root->children.push_back(w.element);
    windows_.push_back(std::move(w));
    // New windows open in front.
    stack_.insert(stack_.begin(), number);
    // This reference points into windows_, so the next addWindow or closeWindow invalidates it.
    return windows_.back();
}

void Desktop::closeWindow(WindowNumber number) {
    Window& w = window(number);
    if (auto owner = apps_.find(w.pid); owner != apps_.end()) {
        auto& siblings = owner->second.root->children;
        // Detached from its application, so the application's children no longer list it.
        siblings.erase(std::remove(siblings.begin(), siblings.end(), w.element), siblings.end());
    }
    // Handles still held to this window resolve to a node that answering() rejects, so every read
    // through them fails.
    w.element->gone = true;
    // The index is taken from the address, since w refers into windows_.
    windows_.erase(windows_.begin() + (&w - windows_.data()));
    stack_.erase(std::remove(stack_.begin(), stack_.end(), number), stack_.end());
}

Element Desktop::addElement(const Element& parent, std::string role, std::optional<Rect> frame,
                            bool focusable) {
    auto up = resolve(parent);
    assert(up);
    auto child = std::make_shared<AxNode>();
    child->role = std::move(role);
    child->frame = frame;
    child->focusable = focusable;
    // A child belongs to its parent's application and answers only while that application does.
    child->pid = up->pid;
    child->parent = up;
    up->children.push_back(child);
    return handle(child);
}

Desktop::App& Desktop::app(Pid pid) {
    auto it = apps_.find(pid);
    assert(it != apps_.end());
    return it->second;
}

Desktop::Window& Desktop::window(WindowNumber number) {
    auto it = std::find_if(windows_.begin(), windows_.end(),
                           [&](const Window& w) { return w.number == number; });
    assert(it != windows_.end());
    return *it;
}

const Desktop::Window* Desktop::findWindow(WindowNumber number) const {
    auto it = std::find_if(windows_.begin(), windows_.end(),
                           [&](const Window& w) { return w.number == number; });
    return it == windows_.end() ? nullptr : &*it;
}

AxNode& Desktop::node(const Element& element) {
    auto n = resolve(element);
    assert(n);
    return *n;
}

Element Desktop::windowElement(WindowNumber number) const {
    auto* w = findWindow(number);
    assert(w);
    return handle(w->element);
}

Element Desktop::handle(const std::shared_ptr<AxNode>& node) const {
    return Element(std::make_shared<Handle>(node));
}

std::shared_ptr<AxNode> Desktop::resolve(const Element& element) const {
    auto* h = element.as<Handle>();
    return h ? h->target : nullptr;
}

void Desktop::toFront(WindowNumber number) {
    auto it = std::find(stack_.begin(), stack_.end(), number);
    // Moves only that window to the front and keeps the others in order: stack 5,7,9 with
    // toFront(9) gives 9,5,7. An unknown number does nothing.
    if (it != stack_.end()) std::rotate(stack_.begin(), it, it + 1);
}

void Desktop::focus(WindowNumber number) {
    Window& w = window(number);
    front = w.pid;
    toFront(number);
    // The program's own windows track key and main in ownKey and ownMain, not in an App entry.
    if (w.pid == ownPid_) {
        ownKey = number;
        ownMain = number;
    } else {
        App& a = app(w.pid);
        a.focusedWindow = number;
        a.mainWindow = number;
    }
}

void Desktop::focusElement(const Element& element) {
    auto n = resolve(element);
    assert(n);
    app(n->pid).focusedElement = n;
}

bool Desktop::isOnScreen(const Window& w) const {
    // Hidden or minimized windows, and those on another space, count as off screen.
    return w.visible && !w.minimized && w.space == currentSpace;
}

std::vector<Point> Desktop::warps() const {
    std::vector<Point> out;
    for (auto& e : log_)
        if (e.kind == Event::Kind::warp) out.push_back(*e.point);
    return out;
}

std::vector<Point> Desktop::clicks() const {
    std::vector<Point> out;
    for (auto& e : log_)
        if (e.kind == Event::Kind::click) out.push_back(*e.point);
    return out;
}

std::vector<WindowNumber> Desktop::raises() const {
    std::vector<WindowNumber> out;
    for (auto& e : log_)
        if (e.kind == Event::Kind::raise) out.push_back(*e.window);
    return out;
}

std::vector<Pid> Desktop::activations() const {
    std::vector<Pid> out;
    for (auto& e : log_)
        if (e.kind == Event::Kind::activate) out.push_back(*e.pid);
    return out;
}

// Refused writes are included; each entry's accepted flag tells which.
std::vector<Desktop::Event> Desktop::writes(Attribute attribute) const {
    std::vector<Event> out;
    for (auto& e : log_)
        if (e.kind == Event::Kind::write && e.attribute == attribute) out.push_back(e);
    return out;
}

// WindowServer

std::vector<platform::WindowInfo> Desktop::onScreenWindows() const {
    std::vector<platform::WindowInfo> out;
    // An unreadable list comes back empty, not as an error.
    if (windowListUnreadable) return out;
    for (auto number : stack_) {
        const Window& w = *findWindow(number);
        if (!isOnScreen(w)) continue;
        platform::WindowInfo info;
        // A cleared lists flag leaves that field empty in the entry.
        if (w.listsNumber) info.number = w.number;
        if (w.listsPid) info.ownerPid = w.pid;
        if (w.listsLayer) info.layer = w.layer;
        info.alpha = w.alpha;
        if (w.listsBounds) info.bounds = w.frame;
        out.push_back(info);
    }
    return out;
}

std::optional<Point> Desktop::pointerPosition() const {
    if (pointerUnreadable) return std::nullopt;
    return pointer_;
}

void Desktop::warpPointer(Point p) {
    pointer_ = p;
    // A warp moves the pointer but, unlike a click, focuses nothing.
    log_.push_back({.kind = Event::Kind::warp, .point = p});
}

bool Desktop::postLeftClick(Point p) {
    // A failing click is not logged and moves nothing.
    if (clicksFail) return false;
    pointer_ = p;
    log_.push_back({.kind = Event::Kind::click, .point = p});
    // Click to focus: the window under the point comes to the front with its application, and
    // the deepest element there that can take focus gets it.
    for (auto number : stack_) {
        const Window& w = *findWindow(number);
        if (!isOnScreen(w) || !w.frame.contains(p)) continue;
        front = w.pid;
        toFront(number);
        // For the program's own window only the key window changes; main stays as it was.
        if (w.pid == ownPid_) {
            ownKey = number;
            break;
        }
        App& a = app(w.pid);
        a.focusedWindow = number;
        // Walks up from the deepest element under the point to the first focusable one; if there
        // is none, the focused element stays as it was.
        for (auto n = deepestAt(w.element, p); n; n = n->parent.lock()) {
            if (n->focusable) {
                a.focusedElement = n;
                break;
            }
        }
        break;
    }
    return true;
}

// Workspace

std::optional<platform::RunningApplication> Desktop::runningApplication(Pid pid) const {
    auto it = apps_.find(pid);
    // An application that is no longer running is reported as absent.
    if (it == apps_.end() || !it->second.running) return std::nullopt;
    return platform::RunningApplication{pid, it->second.regular, it->second.identifier};
}

bool Desktop::activate(Pid pid) {
    auto it = apps_.find(pid);
    if (it == apps_.end() || !it->second.running) return false;
    log_.push_back({.kind = Event::Kind::activate, .pid = pid});
    front = pid;
    // Its focused window, if any, comes to the front; with none, only front changes.
    if (auto focused = it->second.focusedWindow) toFront(*focused);
    return true;
}

std::vector<platform::OwnWindow> Desktop::ownWindows() const {
    std::vector<platform::OwnWindow> out;
    // Hidden and minimized windows are listed too.
    for (auto& w : windows_)
        if (w.pid == ownPid_) out.push_back({w.number, w.visible, w.minimized, w.layer, w.frame});
    return out;
}

void Desktop::activateSelf() {
    // Unlike activate(), this cannot fail and brings no window forward.
    log_.push_back({.kind = Event::Kind::activate, .pid = ownPid_});
    front = ownPid_;
}

void Desktop::makeKeyAndOrderFront(WindowNumber number) {
    // Logged as a raise, like the accessibility raise action, so raises() mixes both.
    log_.push_back({.kind = Event::Kind::raise, .window = number});
    ownKey = number;
    toFront(number);
}

// Accessibility

Element Desktop::applicationElement(Pid pid) const {
    auto it = apps_.find(pid);
    if (it != apps_.end()) return handle(it->second.root);
    // No such application: a handle all the same, through which every read fails.
    auto orphan = std::make_shared<AxNode>();
    orphan->role = platform::role::application;
    orphan->pid = pid;
    return handle(orphan);
}

Element Desktop::systemWide() const {
    return handle(systemWide_);
}

const Desktop::App* Desktop::answering(const AxNode& node) const {
    if (node.gone) return nullptr;
    auto it = apps_.find(node.pid);
    if (it == apps_.end() || !it->second.running || it->second.unresponsive) return nullptr;
    return &it->second;
}

Desktop::App* Desktop::answering(const AxNode& node) {
    // Reuses the const lookup; casting back is allowed because this object is not const here.
    return const_cast<App*>(std::as_const(*this).answering(node));
}

std::optional<Rect> Desktop::frameOf(const AxNode& node) const {
    if (node.window) {
        const Window* w = findWindow(*node.window);
        if (!w) return std::nullopt;
        // A window's axFrame, when set, is what accessibility reports in place of its real frame;
        // a closed window has no frame.
        return w->axFrame ? w->axFrame : w->frame;
    }
    return node.frame;
}

std::optional<platform::Value> Desktop::attribute(const Element& element,
                                                  Attribute attribute) const {
    auto n = resolve(element);
    if (!n) return std::nullopt;
    const App* a = answering(*n);
    // An attribute the test marks as failing reads as none; an override is returned as is, before
    // any computed value.
    if (!a || n->failing.count(attribute)) return std::nullopt;
    if (auto it = n->overrides.find(attribute); it != n->overrides.end()) return it->second;

    // Window and application attributes answer only on the application root.
    const bool isApp = n == a->root;
    auto windowValue = [&](std::optional<WindowNumber> number) -> std::optional<platform::Value> {
        if (!isApp || !number) return std::nullopt;
        const Window* w = findWindow(*number);
        if (!w) return std::nullopt;
        return handle(w->element);
    };
    switch (attribute) {
        case Attribute::role:
            return n->role;
        case Attribute::parent: {
            auto up = n->parent.lock();
            if (!up) return std::nullopt;
            return handle(up);
        }
        case Attribute::children: {
            std::vector<Element> children;
            for (auto& c : n->children) children.push_back(handle(c));
            return children;
        }
        case Attribute::windows: {
            if (!isApp) return std::nullopt;
            std::vector<Element> windows;
            // Visible windows front to back; since only visible is checked, minimized and
            // off-space windows are listed.
            for (auto number : stack_) {
                const Window& w = *findWindow(number);
                if (w.pid == n->pid && w.visible) windows.push_back(handle(w.element));
            }
            return windows;
        }
        case Attribute::focusedWindow:
            return windowValue(a->focusedWindow);
        case Attribute::mainWindow:
            return windowValue(a->mainWindow);
        case Attribute::focusedElement: {
            auto focused = a->focusedElement.lock();
            // A focused element that has since been destroyed reads as none.
            if (!isApp || !focused) return std::nullopt;
            return handle(focused);
        }
        case Attribute::position: {
            auto frame = frameOf(*n);
            if (!frame) return std::nullopt;
            return frame->origin;
        }
        case Attribute::size: {
            auto frame = frameOf(*n);
            if (!frame) return std::nullopt;
            return frame->size;
        }
        case Attribute::minimized: {
            if (!n->window) return std::nullopt;
            const Window* w = findWindow(*n->window);
            if (!w) return std::nullopt;
            return w->minimized;
        }
        case Attribute::focused:
            // Any node answers: true only for the application's focused element.
            return a->focusedElement.lock() == n;
        case Attribute::main:
            if (!n->window) return std::nullopt;
            // Only window elements have a main attribute.
            return a->mainWindow == n->window;
        case Attribute::frontmost:
            if (!isApp) return std::nullopt;
            return front == n->pid;
        case Attribute::manualAccessibility:
            if (!isApp) return std::nullopt;
            return a->manualAccessibility;
    }
    return std::nullopt;
}

std::optional<bool> Desktop::isSettable(const Element& element, Attribute attribute) const {
    auto n = resolve(element);
    if (!n) return std::nullopt;
    const App* a = answering(*n);
    if (!a || n->failing.count(attribute)) return std::nullopt;
    switch (attribute) {
        case Attribute::focused:
            return n->focusable;
        case Attribute::main:
            return n->window.has_value();
        case Attribute::frontmost:
        case Attribute::manualAccessibility:
            // Only the application root may set these.
            return n == a->root;
        default:
            return false;
    }
}

bool Desktop::setAttribute(const Element& element, Attribute attribute,
                           const platform::Value& value) {
    Event event{.kind = Event::Kind::write,
                .attribute = attribute,
                .element = element,
                .value = value,
                .accepted = false};
    auto n = resolve(element);
    App* a = n ? answering(*n) : nullptr;
    // Only bool values can be applied; any other kind is logged as refused.
    auto* on = std::get_if<bool>(&value);
    if (a && !n->failing.count(attribute) && on) {
        switch (attribute) {
            case Attribute::focused:
                // Setting false never clears focus; refusesFocus lets an element report focused as
                // settable yet refuse the write.
                if (n->focusable && !n->refusesFocus && *on) {
                    a->focusedElement = n;
                    event.accepted = true;
                }
                break;
            case Attribute::main:
                if (n->window && *on) {
                    // Making a window main also makes it the focused window, but does not bring it
                    // to the front.
                    a->mainWindow = n->window;
                    a->focusedWindow = n->window;
                    event.accepted = true;
                }
                break;
            case Attribute::frontmost:
                if (n == a->root && *on) {
                    front = n->pid;
                    event.accepted = true;
                }
                break;
            case Attribute::manualAccessibility:
                // The only attribute that accepts false as well as true.
                if (n == a->root) {
                    a->manualAccessibility = *on;
                    event.accepted = true;
                }
                break;
            default:
                break;
        }
    }
    // Every write is logged with accepted showing the outcome, and that flag is returned.
    log_.push_back(std::move(event));
    return log_.back().accepted;
}

bool Desktop::perform(const Element& element, platform::Action action) {
    auto n = resolve(element);
    App* a = n ? answering(*n) : nullptr;
    // Only the raise action on a window element does anything, and only a successful raise is
    // logged.
    if (!a || action != platform::Action::raise || !n->window) return false;
    log_.push_back({.kind = Event::Kind::raise, .window = n->window});
    toFront(*n->window);
    a->focusedWindow = n->window;
    front = n->pid;
    return true;
}

std::shared_ptr<AxNode> Desktop::deepestAt(const std::shared_ptr<AxNode>& node, Point p) const {
    for (auto& child : node->children) {
        // The first child in list order whose frame holds the point wins; children without a frame
        // are never entered.
        if (child->frame && child->frame->contains(p)) return deepestAt(child, p);
    }
    return node;
}

std::optional<Element> Desktop::elementAt(const Element& application, Point p) const {
    auto n = resolve(application);
    const App* a = n ? answering(*n) : nullptr;
    // elementAtFails makes the query fail for an application that would otherwise answer.
    if (!a || a->elementAtFails) return std::nullopt;
    for (auto number : stack_) {
        const Window& w = *findWindow(number);
        // Only this application's windows are searched, front to back; its top window holding the
        // point answers even if another application's window covers it.
        if (w.pid != a->pid || !isOnScreen(w) || !w.frame.contains(p)) continue;
        return handle(deepestAt(w.element, p));
    }
    return std::nullopt;
}

bool Desktop::setMessagingTimeout(const Element& element, double seconds) {
    // Only the system-wide element takes a timeout; the value is logged and kept in
    // messagingTimeout.
    if (resolve(element) != systemWide_) return false;
    log_.push_back({.kind = Event::Kind::messagingTimeout, .seconds = seconds});
    messagingTimeout = seconds;
    return true;
}

}  // namespace orvanti::sim
