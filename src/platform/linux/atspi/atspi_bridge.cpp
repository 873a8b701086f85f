#include "platform/linux/atspi/atspi_bridge.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <utility>

namespace orvanti::atspi {

AtspiNode::Key::~Key() {
    if (object) g_object_unref(object);
}

namespace {

// Bounds on our own walks, so one huge or cyclic tree costs bounded time.
constexpr int maxDepth = 40;
constexpr int maxVisited = 2000;
// Toolkits report hidden widgets at this placeholder position.
constexpr int placeholderCoordinate = -2147483647 - 1;

// Every failed call is simply "no value"; this only frees the error.
struct Error {
    GError* error = nullptr;
    Error() = default;
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    ~Error() {
        if (error) g_error_free(error);
    }
    GError** out() { return &error; }
    explicit operator bool() const { return error != nullptr; }
};

template <class T>
struct Unref {
    T* p;
    explicit Unref(T* object) : p(object) {}
    Unref(const Unref&) = delete;
    Unref& operator=(const Unref&) = delete;
    ~Unref() {
        if (p) g_object_unref(p);
    }
};

std::optional<Rect> extentsOf(AtspiAccessible* object) {
    AtspiComponent* component = atspi_accessible_get_component_iface(object);
    if (!component) return std::nullopt;
    Unref<AtspiComponent> hold(component);
    Error error;
    AtspiRect* r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, error.out());
    if (!r || error) {
        g_free(r);
        return std::nullopt;
    }
    const bool unknown = r->x == placeholderCoordinate || r->y == placeholderCoordinate ||
                         r->width < 0 || r->height < 0;
    const Rect rect(r->x, r->y, r->width, r->height);
    g_free(r);
    if (unknown) return std::nullopt;
    return rect;
}

std::optional<bool> hasState(AtspiAccessible* object, AtspiStateType state) {
    AtspiStateSet* set = atspi_accessible_get_state_set(object);
    if (!set) return std::nullopt;
    Unref<AtspiStateSet> hold(set);
    // An object whose application went away answers nothing useful.
    if (atspi_state_set_contains(set, ATSPI_STATE_DEFUNCT)) return std::nullopt;
    return atspi_state_set_contains(set, state) != 0;
}

bool isShowing(AtspiAccessible* object) {
    return hasState(object, ATSPI_STATE_SHOWING).value_or(false);
}

// New references to the children; the caller drops them.
std::vector<AtspiAccessible*> childrenOf(AtspiAccessible* object) {
    std::vector<AtspiAccessible*> result;
    Error error;
    const int count = atspi_accessible_get_child_count(object, error.out());
    if (error || count <= 0) return result;
    for (int i = 0; i < std::min(count, maxVisited); ++i) {
        Error childError;
        if (auto* child = atspi_accessible_get_child_at_index(object, i, childError.out())) {
            result.push_back(child);
        }
    }
    return result;
}

void unrefAll(std::vector<AtspiAccessible*>& objects) {
    for (auto* o : objects) g_object_unref(o);
    objects.clear();
}

std::optional<AtspiRole> roleOf(AtspiAccessible* object) {
    Error error;
    const ::AtspiRole role = atspi_accessible_get_role(object, error.out());
    if (error) return std::nullopt;
    switch (role) {
        case ATSPI_ROLE_APPLICATION:
            return AtspiRole::application;
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
        case ATSPI_ROLE_DIALOG:
            return AtspiRole::window;
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_TERMINAL:
        case ATSPI_ROLE_DOCUMENT_TEXT:
        case ATSPI_ROLE_PASSWORD_TEXT:
            return AtspiRole::text;
        default:
            return AtspiRole::other;
    }
}

}  // namespace

AtspiNode AtspiBridge::wrap(AtspiAccessible* object) {
    if (!object) return AtspiNode();
    auto key = std::make_shared<AtspiNode::Key>();
    key->object = object;
    // The bus name and object path identify an accessible object across calls.
    const auto* base = reinterpret_cast<AtspiObject*>(object);
    if (base->app && base->app->bus_name) key->busName = base->app->bus_name;
    if (base->path) key->path = base->path;
    return AtspiNode(std::move(key));
}

AtspiBridge::AtspiBridge() {
    // Without a session bus libatspi reaches nothing; every query then answers none.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
    const int status = atspi_init();
    available_ = status == 0 || status == 1;
}

AtspiBridge::~AtspiBridge() = default;

void AtspiBridge::enableAccessibility() {
    if (enabledOnce_ || !available_) return;
    enabledOnce_ = true;
    Error error;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
    if (!bus) return;
    Unref<GDBusConnection> hold(bus);
    Error getError;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, getError.out());
    bool enabled = false;
    if (reply) {
        GVariant* inner = nullptr;
        g_variant_get(reply, "(v)", &inner);
        if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN)) {
            enabled = g_variant_get_boolean(inner);
        }
        if (inner) g_variant_unref(inner);
        g_variant_unref(reply);
    }
    if (enabled) return;
    Error setError;
    GVariant* done = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, setError.out());
    if (done) g_variant_unref(done);
}

void AtspiBridge::setTimeout(double seconds) {
    if (!available_) return;
    const int ms = static_cast<int>(std::lround(std::max(0.0, seconds) * 1000.0));
    atspi_set_timeout(ms, ms);
}

std::optional<AtspiNode> AtspiBridge::application(pid_t pid) {
    if (!available_ || pid <= 0) return std::nullopt;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return std::nullopt;
    Unref<AtspiAccessible> hold(desktop);
    auto apps = childrenOf(desktop);
    std::optional<AtspiNode> found;
    for (auto*& app : apps) {
        Error error;
        const guint appPid = atspi_accessible_get_process_id(app, error.out());
        if (!error && static_cast<pid_t>(appPid) == pid) {
            found = wrap(std::exchange(app, nullptr));
            break;
        }
    }
    std::erase(apps, nullptr);
    unrefAll(apps);
    return found;
}

std::optional<AtspiNode> AtspiBridge::elementAt(pid_t pid, Point point, std::optional<Rect> hint) {
    auto app = application(pid);
    if (!app) return std::nullopt;
    // Start from the application's showing frame that contains the point.
    std::optional<AtspiNode> best;
    double bestDistance = 0;
    for (auto& frame : children(*app)) {
        auto box = extents(frame);
        if (!box || !box->contains(point) || !isShowing(raw(frame))) continue;
        const double distance = hint ? std::abs(box->minX() - hint->minX()) +
                                           std::abs(box->minY() - hint->minY()) +
                                           std::abs(box->width() - hint->width()) +
                                           std::abs(box->height() - hint->height())
                                     : 0.0;
        if (!best || distance < bestDistance) {
            best = frame;
            bestDistance = distance;
        }
    }
    if (!best) return std::nullopt;
    return descend(*best, point);
}

std::optional<AtspiNode> AtspiBridge::descend(AtspiNode node, Point point) {
    const int x = static_cast<int>(std::floor(point.x));
    const int y = static_cast<int>(std::floor(point.y));
    for (int depth = 0; depth < maxDepth; ++depth) {
        // The toolkit's own answer first; it descends one level per call.
        std::optional<AtspiNode> next;
        if (AtspiComponent* component = atspi_accessible_get_component_iface(raw(node))) {
            Unref<AtspiComponent> hold(component);
            Error error;
            AtspiAccessible* child = atspi_component_get_accessible_at_point(
                component, x, y, ATSPI_COORD_TYPE_SCREEN, error.out());
            if (child) {
                auto wrapped = wrap(child);
                if (!(wrapped == node)) next = std::move(wrapped);
            }
        }
        // Some containers answer with unknown extents and stop the toolkit's descent early: hit
        // test their showing children ourselves, passing through children whose extents are
        // unknown.
        if (!next) {
            for (auto& child : children(node)) {
                if (!isShowing(raw(child))) continue;
                auto box = extents(child);
                if (!box || box->contains(point)) {
                    next = child;
                    if (box) break;  // a child that surely holds the point beats an unknown one
                }
            }
        }
        if (!next) return node;
        node = std::move(*next);
    }
    return node;
}

std::optional<AtspiNode> AtspiBridge::focusedElement(pid_t pid) {
    auto app = application(pid);
    if (!app) return std::nullopt;
    // Breadth-first over showing elements, bounded.
    std::deque<AtspiNode> queue{*app};
    int visited = 0;
    while (!queue.empty() && visited++ < maxVisited) {
        AtspiNode node = std::move(queue.front());
        queue.pop_front();
        if (visited > 1 && hasState(raw(node), ATSPI_STATE_FOCUSED).value_or(false)) {
            // Toolkits mark a focused widget's inner parts focused too; the deepest one is the
            // element that holds focus, as the element at a point is the deepest one there.
            for (int depth = 0; depth < maxDepth; ++depth) {
                std::optional<AtspiNode> inner;
                for (auto& child : children(node)) {
                    if (isShowing(raw(child)) &&
                        hasState(raw(child), ATSPI_STATE_FOCUSED).value_or(false)) {
                        inner = std::move(child);
                        break;
                    }
                }
                if (!inner) break;
                node = std::move(*inner);
            }
            return node;
        }
        for (auto& child : children(node)) {
            if (isShowing(raw(child))) queue.push_back(std::move(child));
        }
    }
    return std::nullopt;
}

std::optional<AtspiRole> AtspiBridge::role(const AtspiNode& node) {
    if (!node) return std::nullopt;
    return roleOf(raw(node));
}

std::optional<AtspiNode> AtspiBridge::parent(const AtspiNode& node) {
    if (!node) return std::nullopt;
    Error error;
    AtspiAccessible* p = atspi_accessible_get_parent(raw(node), error.out());
    if (!p || error) {
        if (p) g_object_unref(p);
        return std::nullopt;
    }
    return wrap(p);
}

std::vector<AtspiNode> AtspiBridge::children(const AtspiNode& node) {
    std::vector<AtspiNode> result;
    if (!node) return result;
    for (auto* child : childrenOf(raw(node))) result.push_back(wrap(child));
    return result;
}

std::optional<Rect> AtspiBridge::extents(const AtspiNode& node) {
    if (!node) return std::nullopt;
    return extentsOf(raw(node));
}

std::optional<bool> AtspiBridge::focused(const AtspiNode& node) {
    if (!node) return std::nullopt;
    return hasState(raw(node), ATSPI_STATE_FOCUSED);
}

std::optional<bool> AtspiBridge::focusable(const AtspiNode& node) {
    if (!node) return std::nullopt;
    return hasState(raw(node), ATSPI_STATE_FOCUSABLE);
}

std::optional<bool> AtspiBridge::showing(const AtspiNode& node) {
    if (!node) return std::nullopt;
    return hasState(raw(node), ATSPI_STATE_SHOWING);
}

std::optional<pid_t> AtspiBridge::pid(const AtspiNode& node) {
    if (!node) return std::nullopt;
    Error error;
    const guint value = atspi_accessible_get_process_id(raw(node), error.out());
    if (error || value == 0) return std::nullopt;
    return static_cast<pid_t>(value);
}

bool AtspiBridge::grabFocus(const AtspiNode& node) {
    if (!node) return false;
    AtspiComponent* component = atspi_accessible_get_component_iface(raw(node));
    if (!component) return false;
    Unref<AtspiComponent> hold(component);
    Error error;
    return atspi_component_grab_focus(component, error.out()) && !error;
}

std::optional<std::string> AtspiBridge::text(const AtspiNode& node) {
    if (!node) return std::nullopt;
    AtspiText* text = atspi_accessible_get_text_iface(raw(node));
    if (!text) return std::nullopt;
    Unref<AtspiText> hold(text);
    Error error;
    gchar* content = atspi_text_get_text(text, 0, -1, error.out());
    if (!content || error) {
        g_free(content);
        return std::nullopt;
    }
    std::string result(content);
    g_free(content);
    return result;
}

}  // namespace orvanti::atspi
