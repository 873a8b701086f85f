#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "platform/focus_tracker.h"

// The library's own struct tags, declared so that its headers stay out of ours.
// NOLINTBEGIN(bugprone-reserved-identifier)
struct _AtspiAccessible;
struct _AtspiEvent;
struct _AtspiEventListener;
// NOLINTEND(bugprone-reserved-identifier)

namespace orvanti::atspi {

// What the focus code needs to know of an element's role.
enum class AtspiRole { application, window, text, other };

// A reference to one accessible object of another application, held through libatspi. Two nodes
// are equal when they name the same object: the same bus name and object path.
class AtspiNode {
public:
    AtspiNode() = default;

    const std::string& busName() const { return key_->busName; }
    const std::string& path() const { return key_->path; }
    explicit operator bool() const { return static_cast<bool>(key_); }
    friend bool operator==(const AtspiNode& a, const AtspiNode& b) {
        if (!a.key_ || !b.key_) return !a.key_ && !b.key_;
        return a.key_->busName == b.key_->busName && a.key_->path == b.key_->path;
    }

private:
    friend class AtspiBridge;
    struct Key {
        _AtspiAccessible* object = nullptr;
        std::string busName;
        std::string path;
        ~Key();
    };
    explicit AtspiNode(std::shared_ptr<Key> key) : key_(std::move(key)) {}
    std::shared_ptr<Key> key_;
};

// The element half of the accessibility tree of other applications, over the AT-SPI bus. Every
// query that fails or times out answers none; without an accessibility bus every query does.
// Main thread only: libatspi is not thread-safe.
//
// The element with keyboard focus comes from the toolkits' focus events, kept per application.
// libatspi reads its bus from the GLib main context of the main thread, which Qt's event loop runs
// on Linux; it also hands out what arrived whenever one of its calls waits for an answer, so a
// query sees the events that came before it either way.
class AtspiBridge {
public:
    // walk: no focus events, every focus query walks the tree (for comparisons).
    enum class FocusTracking { events, walk };

    // Connects to the accessibility bus on first use (connect()), not here.
    explicit AtspiBridge(FocusTracking tracking = FocusTracking::events);
    // Turns the session's accessibility flag back off when this bridge turned it on.
    ~AtspiBridge();
    AtspiBridge(const AtspiBridge&) = delete;
    AtspiBridge& operator=(const AtspiBridge&) = delete;

    // Connects to the accessibility bus and starts listening for focus events, once; every query
    // does it first when nothing did before. Connecting waits for the bus several times over, so
    // a program calls it once it has started rather than on its way to its first window.
    void connect();
    bool available() {
        connect();
        return available_;
    }

    // Asks toolkits to expose their trees by setting the session's accessibility flag, once, when
    // it is off. The screen-reader flag is never touched.
    void enableAccessibility();
    // The flag is desktop-wide and some desktops keep it in the user's settings: when
    // enableAccessibility() turned it on, turns it off again. Once; the destructor calls it too.
    void restoreAccessibilityFlag();
    // The longest a single query to one application may take; the session flag's calls too.
    void setTimeout(double seconds);

    std::optional<AtspiNode> application(pid_t pid);
    // The deepest showing element at a point in screen coordinates, inside the application's
    // frame that contains it; of several such frames, the one whose extents lie closest to the
    // hint (the frame of the window known to be in front there).
    //
    // What the descent learns stays: per application, which child each element gave for which
    // region, until the application reports a change of bounds, children, showing state or
    // windows, or the hint (the window's frame) changes. A query then costs one call, which checks
    // that the element found still lies where it did; where it does not, the descent starts
    // afresh. Queries at the gaze's rate cost nearly nothing while nothing moves.
    std::optional<AtspiNode> elementAt(pid_t pid, Point point, std::optional<Rect> hint = {});
    // Where elementAt() last found the element to lie, while its application reported no change
    // since; none otherwise. Checked by the query that found it, so as good as a fresh read.
    std::optional<Rect> learntExtents(const AtspiNode& node) const;
    // How many calls to other applications the bridge has made so far (for tests and benchmarks).
    std::uint64_t calls() const { return calls_; }
    // The element of the application that has keyboard focus: the deepest focused one.
    std::optional<AtspiNode> focusedElement(pid_t pid);
    // How many focus events have come in so far.
    std::uint64_t focusEvents() const { return focusEvents_; }

    std::optional<AtspiRole> role(const AtspiNode& node);
    std::optional<AtspiNode> parent(const AtspiNode& node);
    std::vector<AtspiNode> children(const AtspiNode& node);
    std::optional<Rect> extents(const AtspiNode& node);
    std::optional<bool> focused(const AtspiNode& node);
    std::optional<bool> focusable(const AtspiNode& node);
    std::optional<bool> showing(const AtspiNode& node);
    std::optional<pid_t> pid(const AtspiNode& node);
    // Gives the element keyboard focus; false when it refused or did not answer.
    bool grabFocus(const AtspiNode& node);
    // The text an element shows (its Text interface), for checks of what arrived where.
    std::optional<std::string> text(const AtspiNode& node);

private:
    class Tree final : public platform::FocusTree<AtspiNode> {
    public:
        std::optional<State> state(const AtspiNode& node) override;
        std::vector<AtspiNode> children(const AtspiNode& node) override;
    };

    // What elementAt() learnt of one element: the child the toolkit gave for each region (the
    // child's extents), and regions where it has no child.
    struct Level {
        std::vector<std::pair<Rect, AtspiNode>> answers;
        std::vector<Rect> empty;
    };
    // What elementAt() learnt of one application, for one window frame.
    struct Geometry {
        std::optional<Rect> hint;
        std::uint64_t changes = 0;  // the application's count of reported changes then
        std::optional<std::pair<AtspiNode, Rect>> frame;
        std::map<std::string, Level> levels;  // by object path
    };

    // Takes over one reference of the object.
    static AtspiNode wrap(_AtspiAccessible* object);
    static _AtspiAccessible* raw(const AtspiNode& node) {
        return node.key_ ? node.key_->object : nullptr;
    }
    // Whether the node's application is still on the bus.
    static bool alive(const AtspiNode& node);
    static void onFocusEvent(_AtspiEvent* event, void* bridge);
    static void onGeometryEvent(_AtspiEvent* event, void* bridge);
    std::optional<std::pair<AtspiNode, Rect>> frameAt(const AtspiNode& app, Point point,
                                                      std::optional<Rect> hint);
    // Descends from node to the deepest element at the point; with a geometry, first through what
    // it learnt, and teaching it. usedLearnt: set when a step was taken from what was learnt.
    std::optional<AtspiNode> descend(AtspiNode node, Point point, Geometry* geometry,
                                     bool* usedLearnt = nullptr);
    bool setFlag(bool on);

    FocusTracking tracking_;
    bool connected_ = false;
    bool available_ = false;
    bool enabledOnce_ = false;
    bool turnedOn_ = false;
    int timeoutMs_ = 300;
    std::uint64_t focusEvents_ = 0;
    Tree tree_;
    platform::FocusTracker<std::string, AtspiNode> focus_{tree_};
    _AtspiEventListener* listener_ = nullptr;
    _AtspiEventListener* geometryListener_ = nullptr;
    std::map<std::string, Geometry> geometry_;              // by bus name
    std::map<std::string, std::uint64_t> geometryChanges_;  // reported changes, by bus name
    std::uint64_t calls_ = 0;
    // Applications by process id, and the process id behind each bus name (never reused).
    std::map<pid_t, AtspiNode> applications_;
    std::map<std::string, pid_t> busPids_;
};

}  // namespace orvanti::atspi
