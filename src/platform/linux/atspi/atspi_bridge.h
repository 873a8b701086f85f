#pragma once

#include <sys/types.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry.h"

struct _AtspiAccessible;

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
class AtspiBridge {
public:
    AtspiBridge();
    ~AtspiBridge();
    AtspiBridge(const AtspiBridge&) = delete;
    AtspiBridge& operator=(const AtspiBridge&) = delete;

    bool available() const { return available_; }

    // Asks toolkits to expose their trees by setting the session's accessibility flag, once, when
    // it is off. The screen-reader flag is never touched.
    void enableAccessibility();
    // The longest a single query to one application may take.
    void setTimeout(double seconds);

    std::optional<AtspiNode> application(pid_t pid);
    // The deepest showing element at a point in screen coordinates, inside the application's
    // frame that contains it; of several such frames, the one whose extents lie closest to the
    // hint (the frame of the window known to be in front there).
    std::optional<AtspiNode> elementAt(pid_t pid, Point point, std::optional<Rect> hint = {});
    // The deepest element of the application that has keyboard focus.
    std::optional<AtspiNode> focusedElement(pid_t pid);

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
    // Takes over one reference of the object.
    static AtspiNode wrap(_AtspiAccessible* object);
    static _AtspiAccessible* raw(const AtspiNode& node) {
        return node.key_ ? node.key_->object : nullptr;
    }
    std::optional<AtspiNode> descend(AtspiNode node, Point point);

    bool available_ = false;
    bool enabledOnce_ = false;
};

}  // namespace orvanti::atspi
