#include "focus/focus_manager.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "platform/displays.h"
#include "platform/permissions.h"

namespace orvanti {

using platform::Action;
using platform::Attribute;
using platform::Element;
using platform::Pid;
using platform::WindowNumber;

namespace {

constexpr double minimumWindowSide = 80;  // other applications' windows must be larger
constexpr double matchTolerance = 4;      // window list bounds vs accessibility frame
constexpr double overlapShare = 0.1;
constexpr double holdMargin = 0.08;  // of the display's width and height
constexpr double innerMarginShare = 0.1;
constexpr double innerMarginMax = 60;
constexpr double minimumPaneWidth = 320;
constexpr double minimumPaneHeight = 150;
constexpr double maximumPaneShare = 0.9;
constexpr std::size_t ancestorLimit = 60;
constexpr int searchLimit = 400;

bool matches(const Rect& a, const Rect& b) {
    return std::abs(a.minX() - b.minX()) < matchTolerance &&
           std::abs(a.minY() - b.minY()) < matchTolerance &&
           std::abs(a.width() - b.width()) < matchTolerance &&
           std::abs(a.height() - b.height()) < matchTolerance;
}

// Shrinks by min(10 % of the smaller side, 60 points) on every side.
Rect inner(const Rect& r) {
    const double s = std::min(innerMarginShare * std::min(r.width(), r.height()), innerMarginMax);
    return r.insetBy(s, s);
}

// Grown by 8 % of the display's width on the left and right and of its height on top and bottom.
Rect held(const Rect& r, const Display& display) {
    return r.insetBy(-holdMargin * display.bounds.width(), -holdMargin * display.bounds.height());
}

// The accessibility reads the queries share.
struct AX {
    const platform::Accessibility& ax;

    std::optional<Element> element(const Element& e, Attribute a) const {
        return ax.elementValue(e, a);
    }
    std::optional<Rect> frame(const Element& e) const {
        auto position = ax.pointValue(e, Attribute::position);
        if (!position) return std::nullopt;
        auto size = ax.sizeValue(e, Attribute::size);
        if (!size) return std::nullopt;
        return Rect(*position, *size);
    }
    std::optional<std::string> role(const Element& e) const {
        return ax.stringValue(e, Attribute::role);
    }
    // A window that is not minimised; an unreadable minimised state counts as not minimised.
    bool isUsableWindow(const Element& e) const {
        return role(e) == platform::role::window && ax.boolValue(e, Attribute::minimized) != true;
    }
    std::vector<Element> windows(Pid pid) const {
        return ax.elementsValue(ax.applicationElement(pid), Attribute::windows)
            .value_or(std::vector<Element>{});
    }
};

}  // namespace

FocusManager::FocusManager(Executor& main, const platform::DisplaySource& displays,
                           platform::WindowServer& windowServer, platform::Workspace& workspace,
                           platform::Accessibility& accessibility)
    : main_(main),
      displays_(displays),
      windowServer_(windowServer),
      workspace_(workspace),
      ax_(accessibility),
      ownPid_(workspace.ownPid()) {}

FocusManager::~FocusManager() = default;

const std::set<std::string, std::less<>>& FocusManager::paneApps() {
    // The split-pane applications whose panes are tested to take focus here, by desktop-file id.
    static const std::set<std::string, std::less<>> apps{
        "terminator",
        "com.gexperts.Tilix",
        "org.kde.konsole",
        "qterminal",
    };
    return apps;
}

void FocusManager::addPaneApplication(std::string identifier) {
    extraPaneApps_.insert(std::move(identifier));
}

// Queries

std::optional<WindowRef> FocusManager::focusedWindow() const {
    if (!platform::Permissions::isTrusted()) return std::nullopt;
    auto front = workspace_.frontmostApplication();
    if (!front) return std::nullopt;
    if (*front == ownPid_) {
        auto number = workspace_.keyWindow();
        if (!number) number = workspace_.mainWindow();
        if (!number || !ownWindow(*number)) return std::nullopt;
        return WindowRef{ax_.applicationElement(ownPid_), ownPid_, *number};
    }
    const AX ax{ax_};
    auto app = ax_.applicationElement(*front);
    auto window = ax.element(app, Attribute::focusedWindow);
    if (!window) window = ax.element(app, Attribute::mainWindow);
    if (!window) return std::nullopt;
    return WindowRef{*window, *front, std::nullopt};
}

std::optional<platform::OwnWindow> FocusManager::ownWindow(WindowNumber number) const {
    for (auto& w : workspace_.ownWindows()) {
        if (w.number == number && w.visible && !w.minimized && w.level == 0) return w;
    }
    return std::nullopt;
}

std::optional<Rect> FocusManager::cgFrame(const platform::OwnWindow& window) const {
    // The toolkit already gives frames in global top-left coordinates.
    if (!workspace_.hasScreens()) return std::nullopt;
    return window.frame;
}

std::optional<Rect> FocusManager::frame(const WindowRef& window) const {
    if (window.ownWindowNumber) {
        auto own = ownWindow(*window.ownWindowNumber);
        return own ? cgFrame(*own) : std::nullopt;
    }
    return AX{ax_}.frame(window.element);
}

std::optional<Rect> FocusManager::usableFrame(const WindowRef& window) const {
    if (!window.isOwn() && !AX{ax_}.isUsableWindow(window.element)) return std::nullopt;
    return frame(window);
}

std::optional<std::pair<WindowRef, Rect>> FocusManager::topmostWindow(
    const FramePredicate& where) const {
    if (!platform::Permissions::isTrusted()) return std::nullopt;
    const AX ax{ax_};
    for (auto& entry : windowServer_.onScreenWindows()) {
        if (entry.ownerPid == ownPid_) {
            if (entry.layer != 0 || !entry.number) continue;
            auto own = ownWindow(*entry.number);
            auto frame = own ? cgFrame(*own) : std::nullopt;
            if (frame && where(*frame)) {
                return std::pair{WindowRef{ax_.applicationElement(ownPid_), ownPid_, *entry.number},
                                 *frame};
            }
            continue;
        }
        if (!entry.ownerPid) continue;
        auto app = workspace_.runningApplication(*entry.ownerPid);
        if (!app || !app->regular) continue;
        if (entry.layer != 0) continue;
        if (entry.alpha && !(*entry.alpha > 0)) continue;
        if (!entry.bounds) continue;
        const Rect bounds = *entry.bounds;
        if (!(bounds.width() > minimumWindowSide) || !(bounds.height() > minimumWindowSide)) {
            continue;
        }
        if (!where(bounds)) continue;
        // The frontmost qualifying window decides, matched or not.
        for (auto& element : ax.windows(*entry.ownerPid)) {
            if (ax.role(element) != platform::role::window) continue;
            if (ax_.boolValue(element, Attribute::minimized) == true) continue;
            auto frame = ax.frame(element);
            if (frame && matches(*frame, bounds)) {
                return std::pair{WindowRef{element, *entry.ownerPid, std::nullopt}, bounds};
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

bool FocusManager::isOnCurrentSpace(const WindowRef& window, const Rect& frame) const {
    for (auto& entry : windowServer_.onScreenWindows()) {
        if (entry.ownerPid == window.pid && entry.layer == 0 && entry.bounds &&
            matches(*entry.bounds, frame)) {
            return true;
        }
    }
    return false;
}

Point FocusManager::cursorTarget(const Rect& frame, const Display& display) const {
    if (auto it = lastMouse_.find(display.id); it != lastMouse_.end()) {
        if (frame.contains(it->second) && display.bounds.contains(it->second)) return it->second;
    }
    return frame.intersection(display.bounds).value_or(display.bounds).center();
}

void FocusManager::enableAccessibilityTree() {
    auto front = workspace_.frontmostApplication();
    if (!front || *front == ownPid_) return;
    if (axEnabledPids_.count(*front) || !supportsPanes(*front)) return;
    // Remembered before trying, so a refusal is not asked again four times a second.
    axEnabledPids_.insert(*front);
    ax_.setAttribute(ax_.applicationElement(*front), Attribute::manualAccessibility, true);
}

bool FocusManager::overlap(const Rect& a, const Rect& b) {
    auto i = a.intersection(b);
    if (!i || i->isEmpty()) return false;
    const double m = std::min(a.area(), b.area());
    if (!(m > 0)) return false;
    return i->area() > overlapShare * m;
}

bool FocusManager::supportsPanes(Pid pid) const {
    auto app = workspace_.runningApplication(pid);
    if (!app || !app->identifier) return false;
    return paneApps().count(*app->identifier) > 0 || extraPaneApps_.count(*app->identifier) > 0;
}

std::vector<Element> FocusManager::ancestors(const Element& element) const {
    const AX ax{ax_};
    std::vector<Element> chain;
    std::optional<Element> current = element;
    while (current && chain.size() < ancestorLimit) {
        chain.push_back(*current);
        if (ax.role(*current) == platform::role::window) break;
        current = ax.element(*current, Attribute::parent);
    }
    return chain;
}

std::optional<Element> FocusManager::firstFocusableTextElement(const Element& element) const {
    const AX ax{ax_};
    std::deque<Element> queue{element};
    int visits = 0;
    while (!queue.empty() && visits < searchLimit) {
        Element e = queue.front();
        queue.pop_front();
        ++visits;
        auto role = ax.role(e);
        if ((role == platform::role::textArea || role == platform::role::textField) &&
            ax_.isSettable(e, Attribute::focused) == true) {
            return e;
        }
        if (auto children = ax_.elementsValue(e, Attribute::children)) {
            queue.insert(queue.end(), children->begin(), children->end());
        }
    }
    return std::nullopt;
}

bool FocusManager::isFocusInside(const Element& pane, Pid pid) const {
    auto focused = AX{ax_}.element(ax_.applicationElement(pid), Attribute::focusedElement);
    if (!focused) return false;
    auto chain = ancestors(*focused);
    return std::find(chain.begin(), chain.end(), pane) != chain.end();
}

std::optional<FocusTarget> FocusManager::target(Point p) const {
    auto hit = topmostWindow([p](const Rect& frame) { return frame.contains(p); });
    if (!hit) return std::nullopt;
    const auto& [window, w] = *hit;
    auto focused = focusedWindow();

    if (focused && *focused == window) {
        // The focused window itself: only a split pane inside it can be a new target.
        if (!supportsPanes(window.pid)) return std::nullopt;
        const AX ax{ax_};
        auto app = ax_.applicationElement(window.pid);
        auto under = ax_.elementAt(app, p);
        if (!under) return std::nullopt;
        auto focusedElement = ax.element(app, Attribute::focusedElement);
        if (!focusedElement) return std::nullopt;
        auto a = ancestors(*under);
        auto b = ancestors(*focusedElement);
        auto common = std::find_if(a.begin(), a.end(), [&](const Element& e) {
            return std::find(b.begin(), b.end(), e) != b.end();
        });
        // Not related, or the gazed element is the focused one or one of its ancestors.
        if (common == a.end() || common == a.begin()) return std::nullopt;
        const Element pane = *(common - 1);
        auto paneFrame = ax.frame(pane);
        if (!paneFrame) return std::nullopt;
        const Rect& pf = *paneFrame;
        if (!(pf.width() >= minimumPaneWidth) || !(pf.height() >= minimumPaneHeight) ||
            !(pf.width() * pf.height() < maximumPaneShare * w.width() * w.height())) {
            return std::nullopt;
        }
        if (!inner(pf).contains(p)) return std::nullopt;
        return FocusTarget{window, pf.intersection(w).value_or(pf), pane};
    }

    if (focused) {
        if (auto f = frame(*focused)) {
            const auto displays = Displays::all(displays_);
            auto d = Displays::holding(*f, displays);
            // The focused window keeps focus while the gaze stays near it.
            if (d && held(*f, *d).contains(p)) return std::nullopt;
            if (overlap(w, *f)) return std::nullopt;
        }
    }
    if (!inner(w).contains(p)) return std::nullopt;
    return FocusTarget{window, w, std::nullopt};
}

// Focus changes

void FocusManager::start() {
    timer_ = main_.every(samplingPeriod, [this] { sample(); });
}

void FocusManager::sample() {
    if (!platform::Permissions::isTrusted()) return;
    if (!messagingTimeoutSet_) {
        ax_.setMessagingTimeout(ax_.systemWide(), messagingTimeout);
        messagingTimeoutSet_ = true;
    }
    enableAccessibilityTree();
    const auto displays = Displays::all(displays_);
    const Point p = pointer();
    if (auto d = Displays::containing(p, displays)) lastMouse_[d->id] = p;
    if (auto focused = focusedWindow()) {
        if (auto f = usableFrame(*focused)) {
            if (auto d = Displays::holding(*f, displays)) {
                lastWindow_.insert_or_assign(d->id, *focused);
            }
        }
    }
}

std::optional<Display> FocusManager::focusedDisplay(std::span<const Display> displays) const {
    if (auto focused = focusedWindow()) {
        if (auto f = frame(*focused)) return Displays::holding(*f, displays);
    }
    return Displays::containing(pointer(), displays);
}

void FocusManager::focus(const Display& display, std::span<const Display> displays,
                         std::optional<Point> gazePoint) {
    // The window remembered for the display counts only while it is still shown there.
    std::optional<WindowRef> remembered;
    std::optional<Rect> rememberedFrame;
    if (auto it = lastWindow_.find(display.id); it != lastWindow_.end()) {
        auto f = usableFrame(it->second);
        if (f && Displays::holding(*f, displays) == display && isOnCurrentSpace(it->second, *f)) {
            remembered = it->second;
            rememberedFrame = f;
        }
    }

    if (gazePoint) {
        const Point g = *gazePoint;
        if (remembered && held(*rememberedFrame, display).contains(g)) {
            raiseUnlessFocused(*remembered);
            movePointer(cursorTarget(*rememberedFrame, display));
            return;
        }
        auto under = topmostWindow([g](const Rect& frame) { return frame.contains(g); });
        if (under && display.bounds.contains(g) &&
            (!remembered || under->first == *remembered ||
             !overlap(under->second, *rememberedFrame))) {
            raiseUnlessFocused(under->first);
            lastWindow_.insert_or_assign(display.id, under->first);
            movePointer(cursorTarget(under->second, display));
            return;
        }
    }

    if (auto focused = focusedWindow()) {
        auto f = frame(*focused);
        if (f && Displays::holding(*f, displays) == display) {
            if (!display.bounds.contains(pointer())) movePointer(cursorTarget(*f, display));
            return;
        }
    }

    if (remembered) {
        raise(*remembered);
        movePointer(cursorTarget(*rememberedFrame, display));
        return;
    }

    const Rect bounds = display.bounds;
    if (auto top = topmostWindow([&](const Rect& f) { return bounds.contains(f.center()); })) {
        raise(top->first);
        lastWindow_.insert_or_assign(display.id, top->first);
        movePointer(cursorTarget(top->second, display));
        return;
    }

    movePointer(bounds.center());
}

void FocusManager::apply(const FocusTarget& target, std::span<const Display> displays,
                         bool allowClick) {
    raiseUnlessFocused(target.window);
    if (auto d = Displays::holding(target.frame, displays)) {
        lastWindow_.insert_or_assign(d->id, target.window);
    }
    if (!target.pane || !supportsPanes(target.window.pid)) return;
    const Element pane = *target.pane;
    const Element text = firstFocusableTextElement(pane).value_or(pane);
    ax_.setAttribute(text, Attribute::focused, true);
    if (!allowClick) return;
    // Some panes take focus only from a click; check once focus had time to arrive.
    later(paneCheckDelay, [this, pane, pid = target.window.pid, centre = target.frame.center()] {
        if (!isFocusInside(pane, pid)) click(centre, true);
    });
}

// Actions

Point FocusManager::pointer() const {
    return windowServer_.pointerPosition().value_or(Point{});
}

void FocusManager::raise(const WindowRef& window) {
    if (window.ownWindowNumber) {
        workspace_.activateSelf();
        if (ownWindow(*window.ownWindowNumber)) {
            workspace_.makeKeyAndOrderFront(*window.ownWindowNumber);
        }
        return;
    }
    // An application that refuses any of these is still activated at the end.
    auto app = ax_.applicationElement(window.pid);
    ax_.setAttribute(window.element, Attribute::main, true);
    ax_.perform(window.element, Action::raise);
    ax_.setAttribute(app, Attribute::frontmost, true);
    if (workspace_.runningApplication(window.pid)) workspace_.activate(window.pid);
}

void FocusManager::raiseUnlessFocused(const WindowRef& window) {
    auto focused = focusedWindow();
    if (focused && *focused == window) return;
    raise(window);
}

void FocusManager::movePointer(Point p) {
    windowServer_.warpPointer(p);
}

void FocusManager::click(Point at, bool restoreCursor) {
    const Point before = pointer();
    // Nothing posted means the pointer did not move, so there is nothing to return.
    if (!windowServer_.postLeftClick(at) || !restoreCursor) return;
    later(pointerReturnDelay, [this, before] { movePointer(before); });
}

void FocusManager::later(double seconds, std::function<void()> fn) {
    const auto id = nextTask_++;
    pending_.emplace(id, main_.after(seconds, [this, id, fn = std::move(fn)] {
        pending_.erase(id);
        fn();
    }));
}

}  // namespace orvanti
