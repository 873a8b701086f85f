#include "platform/linux/atspi/atspi_bridge.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

AtspiRole mapRole(::AtspiRole role) {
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

// An object keeps its role for life, and every walk up a tree asks each level for it: the
// answer stays with the object (libatspi keeps one object per bus name and path).
GQuark roleQuark() {
    static const GQuark quark = g_quark_from_static_string("orvanti-atspi-role");
    return quark;
}

std::optional<AtspiRole> roleOf(AtspiAccessible* object) {
    if (gpointer kept = g_object_get_qdata(G_OBJECT(object), roleQuark())) {
        return static_cast<AtspiRole>(GPOINTER_TO_INT(kept) - 1);
    }
    Error error;
    const ::AtspiRole role = atspi_accessible_get_role(object, error.out());
    if (error) return std::nullopt;
    const AtspiRole mapped = mapRole(role);
    g_object_set_qdata(G_OBJECT(object), roleQuark(),
                       GINT_TO_POINTER(static_cast<int>(mapped) + 1));
    return mapped;
}

// An object's parent as read in one focus epoch of its application (FocusTracker::epoch).
struct ParentLink {
    AtspiAccessible* parent = nullptr;  // one reference
    std::uint64_t epoch = 0;
};

void freeParentLink(gpointer data) {
    auto* link = static_cast<ParentLink*>(data);
    if (link->parent) g_object_unref(link->parent);
    delete link;
}

GQuark parentQuark() {
    static const GQuark quark = g_quark_from_static_string("orvanti-atspi-parent");
    return quark;
}

struct States {
    bool focused = false;
    bool showing = false;
    bool focusable = false;
};

// One read for every state the focus code asks about; none for an object that went away.
std::optional<States> statesOf(AtspiAccessible* object) {
    AtspiStateSet* set = atspi_accessible_get_state_set(object);
    if (!set) return std::nullopt;
    Unref<AtspiStateSet> hold(set);
    if (atspi_state_set_contains(set, ATSPI_STATE_DEFUNCT)) return std::nullopt;
    return States{atspi_state_set_contains(set, ATSPI_STATE_FOCUSED) != 0,
                  atspi_state_set_contains(set, ATSPI_STATE_SHOWING) != 0,
                  atspi_state_set_contains(set, ATSPI_STATE_FOCUSABLE) != 0};
}

// The part of box around the point that none of the rectangles covers, cut free of each one on
// the side where the point lies.
Rect uncovered(Rect box, const std::vector<Rect>& covered, Point point) {
    for (const Rect& k : covered) {
        if (!box.intersection(k) || box.intersection(k)->isEmpty()) continue;
        double minX = box.minX(), minY = box.minY(), maxX = box.maxX(), maxY = box.maxY();
        if (point.x < k.minX()) {
            maxX = k.minX();
        } else if (point.x >= k.maxX()) {
            minX = k.maxX();
        } else if (point.y < k.minY()) {
            maxY = k.minY();
        } else {
            minY = k.maxY();
        }
        box = Rect(minX, minY, maxX - minX, maxY - minY);
    }
    return box;
}

bool isShowing(AtspiAccessible* object) {
    auto states = statesOf(object);
    return states && states->showing;
}

// Event types that announce a newly focused element; toolkits send one or both.
constexpr const char* focusEventTypes[] = {"object:state-changed:focused", "focus:"};
// Event types after which what elementAt() learnt of an application may be wrong.
// Qt reports a widget that moved or changed size as visible-data-changed.
constexpr const char* geometryEventTypes[] = {
    "object:bounds-changed", "object:visible-data-changed", "object:children-changed",
    "object:state-changed:showing", "window:"};
// Beyond this many elements learnt of one application, it starts afresh.
constexpr std::size_t maxLearnt = 512;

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

bool AtspiBridge::alive(const AtspiNode& node) {
    // libatspi lets go of an application's connection once its bus name is gone.
    const auto* base = reinterpret_cast<const AtspiObject*>(raw(node));
    return base && base->app && base->app->bus;
}

AtspiBridge::AtspiBridge(FocusTracking tracking) : tracking_(tracking) {}

void AtspiBridge::connect() {
    if (connected_) return;
    connected_ = true;
    // Without a session bus libatspi reaches nothing; every query then answers none.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
    const int status = atspi_init();
    available_ = status == 0 || status == 1;
    if (!available_ || tracking_ != FocusTracking::events) return;
    listener_ = atspi_event_listener_new(&AtspiBridge::onFocusEvent, this, nullptr);
    for (const char* type : focusEventTypes) {
        Error error;
        atspi_event_listener_register(listener_, type, error.out());
    }
    geometryListener_ = atspi_event_listener_new(&AtspiBridge::onGeometryEvent, this, nullptr);
    for (const char* type : geometryEventTypes) {
        Error error;
        atspi_event_listener_register(geometryListener_, type, error.out());
    }
}

AtspiBridge::~AtspiBridge() {
    restoreAccessibilityFlag();
    if (listener_) {
        for (const char* type : focusEventTypes) {
            Error error;
            atspi_event_listener_deregister(listener_, type, error.out());
        }
        g_object_unref(listener_);
    }
    if (geometryListener_) {
        for (const char* type : geometryEventTypes) {
            Error error;
            atspi_event_listener_deregister(geometryListener_, type, error.out());
        }
        g_object_unref(geometryListener_);
    }
}

void AtspiBridge::onGeometryEvent(AtspiEvent* event, void* bridge) {
    // Something of that application moved, appeared, went or was shown or hidden: what was
    // learnt of it goes. Nothing here calls the bus.
    // Events come in while a query waits for an answer: only counted here, the query that holds
    // the application's geometry lets it go.
    auto* self = static_cast<AtspiBridge*>(bridge);
    if (event->source) {
        const auto* base = reinterpret_cast<const AtspiObject*>(event->source);
        if (base->app && base->app->bus_name) ++self->geometryChanges_[base->app->bus_name];
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void AtspiBridge::onFocusEvent(AtspiEvent* event, void* bridge) {
    // The listener owns the event. Nothing here calls the bus: events are handed out while other
    // calls wait for their answers.
    auto* self = static_cast<AtspiBridge*>(bridge);
    ++self->focusEvents_;
    const bool gained = event->type && (g_str_has_prefix(event->type, "focus:") ||
                                        (event->detail1 != 0 && event->source));
    if (gained && event->source) {
        AtspiNode node = wrap(static_cast<AtspiAccessible*>(g_object_ref(event->source)));
        if (!node.busName().empty()) {
            const std::string app = node.busName();
            self->focus_.gained(app, std::move(node));
        }
        // Applications that left keep no element.
        self->focus_.forgetIf(
            [](const std::string&, const AtspiNode& kept) { return !alive(kept); });
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

bool AtspiBridge::setFlag(bool on) {
    // True when the launcher may have applied it. It answers only once it has stored the flag in
    // the user's settings, which can take longer than we wait, and then still applies it.
    Error error;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
    if (!bus) return false;
    Unref<GDBusConnection> hold(bus);
    Error setError;
    GVariant* done = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(on)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, timeoutMs_, nullptr, setError.out());
    if (!done) return g_error_matches(setError.error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    g_variant_unref(done);
    return true;
}

void AtspiBridge::enableAccessibility() {
    if (enabledOnce_ || !available()) return;
    enabledOnce_ = true;
    Error error;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
    if (!bus) return;
    Unref<GDBusConnection> hold(bus);
    Error getError;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, timeoutMs_, nullptr, getError.out());
    if (!reply) {
        // Whether it was off is unknown: ask for it, but never turn it off later.
        setFlag(true);
        return;
    }
    bool enabled = false;
    GVariant* inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN)) {
        enabled = g_variant_get_boolean(inner);
    }
    if (inner) g_variant_unref(inner);
    g_variant_unref(reply);
    if (!enabled) turnedOn_ = setFlag(true);
}

void AtspiBridge::restoreAccessibilityFlag() {
    if (!turnedOn_) return;
    turnedOn_ = false;
    setFlag(false);
}

void AtspiBridge::setTimeout(double seconds) {
    timeoutMs_ = static_cast<int>(std::lround(std::max(0.0, seconds) * 1000.0));
    if (available()) atspi_set_timeout(timeoutMs_, timeoutMs_);
}

std::optional<AtspiNode> AtspiBridge::application(pid_t pid) {
    if (!available() || pid <= 0) return std::nullopt;
    if (auto it = applications_.find(pid); it != applications_.end()) {
        if (alive(it->second)) return it->second;
        focus_.forget(it->second.busName());
        applications_.erase(it);
    }
    // Once per new application: the registry lists them, the bus daemon names their processes.
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return std::nullopt;
    std::map<pid_t, AtspiNode> listed;
    std::map<std::string, pid_t> pids;
    for (auto& app : children(wrap(desktop))) {
        if (!alive(app)) continue;
        auto known = busPids_.find(app.busName());
        pid_t appPid = 0;
        if (known != busPids_.end()) {
            appPid = known->second;
        } else {
            Error error;
            const guint id = atspi_accessible_get_process_id(raw(app), error.out());
            if (error || id == 0) continue;
            appPid = static_cast<pid_t>(id);
        }
        pids.emplace(app.busName(), appPid);
        listed.insert_or_assign(appPid, app);
    }
    applications_ = std::move(listed);
    busPids_ = std::move(pids);
    auto it = applications_.find(pid);
    if (it == applications_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::pair<AtspiNode, Rect>> AtspiBridge::frameAt(const AtspiNode& app, Point point,
                                                               std::optional<Rect> hint) {
    // The application's showing frame that contains the point.
    std::optional<std::pair<AtspiNode, Rect>> best;
    double bestDistance = 0;
    for (auto& frame : children(app)) {
        calls_ += 3;
        auto box = extents(frame);
        if (!box || !box->contains(point) || !isShowing(raw(frame))) continue;
        const double distance = hint ? std::abs(box->minX() - hint->minX()) +
                                           std::abs(box->minY() - hint->minY()) +
                                           std::abs(box->width() - hint->width()) +
                                           std::abs(box->height() - hint->height())
                                     : 0.0;
        if (!best || distance < bestDistance) {
            best = std::pair(frame, *box);
            bestDistance = distance;
        }
    }
    return best;
}

std::optional<AtspiNode> AtspiBridge::elementAt(pid_t pid, Point point, std::optional<Rect> hint) {
    auto app = application(pid);
    if (!app) return std::nullopt;
    const std::string bus = app->busName();
    const std::uint64_t changes = geometryChanges_[bus];
    Geometry& geometry = geometry_[bus];
    std::size_t learnt = 0;
    for (const auto& [path, level] : geometry.levels) learnt += level.answers.size() + 1;
    if (geometry.hint != hint || geometry.changes != changes || learnt > maxLearnt) {
        geometry = Geometry{hint, changes, {}, {}};
    }
    // Anything the application reports while this query runs makes what it learns suspect.
    struct Forget {
        AtspiBridge& bridge;
        const std::string& bus;
        std::uint64_t changes;
        ~Forget() {
            if (bridge.geometryChanges_[bus] != changes) bridge.geometry_.erase(bus);
        }
    } forget{*this, bus, changes};
    // The window's frame holds the point: so does the toolkit's frame that matched it.
    if (!geometry.frame || !hint || !hint->contains(point)) {
        geometry.frame = frameAt(*app, point, hint);
    }
    if (!geometry.frame) return std::nullopt;
    bool usedLearnt = false;
    auto found = descend(geometry.frame->first, point, &geometry, &usedLearnt);
    if (!found || !usedLearnt) return found;
    // Learnt, not asked: the element must still lie where it did. A toolkit that moved it without
    // saying so sends the descent back to the start.
    ++calls_;
    auto now = extentsOf(raw(*found));
    std::optional<Rect> then;
    for (const auto& [path, level] : geometry.levels) {
        for (const auto& [region, child] : level.answers) {
            if (child == *found) then = region;
        }
    }
    if (now && now->contains(point) && (!then || *then == *now)) return found;
    geometry = Geometry{hint, changes, frameAt(*app, point, hint), {}};
    if (!geometry.frame) return std::nullopt;
    return descend(geometry.frame->first, point, &geometry);
}

std::optional<Rect> AtspiBridge::learntExtents(const AtspiNode& node) const {
    const auto it = geometry_.find(node.busName());
    if (it == geometry_.end()) return std::nullopt;
    const auto changes = geometryChanges_.find(node.busName());
    if (changes != geometryChanges_.end() && changes->second != it->second.changes) {
        return std::nullopt;  // reported changed since
    }
    for (const auto& [path, level] : it->second.levels) {
        for (const auto& [region, child] : level.answers) {
            if (child == node) return region;
        }
    }
    return std::nullopt;
}

std::optional<AtspiNode> AtspiBridge::descend(AtspiNode node, Point point, Geometry* geometry,
                                              bool* usedLearnt) {
    const int x = static_cast<int>(std::floor(point.x));
    const int y = static_cast<int>(std::floor(point.y));
    // Where the node lies, when known (the frame's place, a learnt answer).
    std::optional<Rect> nodeBox;
    if (geometry && geometry->frame && geometry->frame->first == node) {
        nodeBox = geometry->frame->second;
    }
    // Steps to a child whose place is unknown, learnt with the first known place below it.
    std::vector<std::pair<Level*, AtspiNode>> pending;
    for (int depth = 0; depth < maxDepth; ++depth) {
        Level* level = geometry ? &geometry->levels[node.path()] : nullptr;
        std::optional<AtspiNode> next;
        if (level) {
            std::optional<Rect> region;
            for (const auto& [r, child] : level->answers) {
                if (r.contains(point)) {
                    next = child;
                    region = r;
                    break;
                }
            }
            const bool empty =
                !next && std::any_of(level->empty.begin(), level->empty.end(),
                                     [&](const Rect& r) { return r.contains(point); });
            if (next || empty) {
                if (usedLearnt) *usedLearnt = true;
                if (!next) return node;
                node = std::move(*next);
                nodeBox = region;
                continue;
            }
        }
        // The toolkit's own answer first; it descends one level per call.
        if (AtspiComponent* component = atspi_accessible_get_component_iface(raw(node))) {
            Unref<AtspiComponent> hold(component);
            Error error;
            ++calls_;
            AtspiAccessible* child = atspi_component_get_accessible_at_point(
                component, x, y, ATSPI_COORD_TYPE_SCREEN, error.out());
            if (child) {
                auto wrapped = wrap(child);
                if (!(wrapped == node)) next = std::move(wrapped);
            }
        }
        std::optional<Rect> nextBox;
        if (next) {
            ++calls_;
            nextBox = extentsOf(raw(*next));
        } else {
            // Some containers answer with unknown extents and stop the toolkit's descent early:
            // hit test their showing children ourselves, passing through children whose extents
            // are unknown.
            auto kids = children(node);
            calls_ += 1 + 2 * kids.size();
            std::vector<Rect> shown;
            bool unknown = false;
            for (auto& child : kids) {
                if (!isShowing(raw(child))) continue;
                auto box = extents(child);
                if (box) shown.push_back(*box);
                unknown = unknown || !box;
                if (!box || box->contains(point)) {
                    next = child;
                    nextBox = box;
                    if (box) break;  // a child that surely holds the point beats an unknown one
                }
            }
            // Nothing here: the part of the node around the point that no shown child covers
            // needs no asking again.
            if (!next && level && nodeBox && !unknown) {
                level->empty.push_back(uncovered(*nodeBox, shown, point));
            }
        }
        if (!next) return node;
        // Learnt where the child's place is known and holds the point; a child with unknown
        // extents holds whatever known place lies below it.
        if (level && nextBox && nextBox->contains(point)) {
            level->answers.emplace_back(*nextBox, *next);
            for (auto& [above, child] : pending) above->answers.emplace_back(*nextBox, child);
            pending.clear();
        } else if (level) {
            pending.emplace_back(level, *next);
        }
        node = std::move(*next);
        nodeBox = nextBox;
    }
    return node;
}

std::optional<AtspiBridge::Tree::State> AtspiBridge::Tree::state(const AtspiNode& node) {
    auto states = statesOf(raw(node));
    if (!states) return std::nullopt;
    return State{states->focused, states->showing};
}

std::vector<AtspiNode> AtspiBridge::Tree::children(const AtspiNode& node) {
    std::vector<AtspiNode> result;
    for (auto* child : childrenOf(raw(node))) result.push_back(wrap(child));
    return result;
}

std::optional<AtspiNode> AtspiBridge::focusedElement(pid_t pid) {
    auto app = application(pid);
    if (!app) return std::nullopt;
    if (!listener_) return focus_.walk(*app);
    return focus_.focused(app->busName(), *app);
}

std::optional<AtspiRole> AtspiBridge::role(const AtspiNode& node) {
    if (!node) return std::nullopt;
    return roleOf(raw(node));
}

std::optional<AtspiNode> AtspiBridge::parent(const AtspiNode& node) {
    if (!node) return std::nullopt;
    // Every query walks up from the gazed and the focused element, one call per level. Toolkits
    // move an element to another parent as the user splits, closes or moves panes, and each of
    // those moves keyboard focus: a parent read stays good until the application's focus changes.
    // Without focus events nothing tells, so nothing is kept.
    GObject* object = G_OBJECT(raw(node));
    const bool keep = listener_ != nullptr;
    const std::uint64_t epoch = focus_.epoch(node.busName());
    if (keep) {
        auto* link = static_cast<ParentLink*>(g_object_get_qdata(object, parentQuark()));
        if (link && link->epoch == epoch) {
            return wrap(static_cast<AtspiAccessible*>(g_object_ref(link->parent)));
        }
    }
    Error error;
    AtspiAccessible* p = atspi_accessible_get_parent(raw(node), error.out());
    if (!p || error) {
        if (p) g_object_unref(p);
        return std::nullopt;
    }
    if (keep) {
        g_object_set_qdata_full(
            object, parentQuark(),
            new ParentLink{static_cast<AtspiAccessible*>(g_object_ref(p)), epoch}, freeParentLink);
    }
    return wrap(p);
}

std::vector<AtspiNode> AtspiBridge::children(const AtspiNode& node) {
    if (!node) return {};
    return tree_.children(node);
}

std::optional<Rect> AtspiBridge::extents(const AtspiNode& node) {
    if (!node) return std::nullopt;
    return extentsOf(raw(node));
}

std::optional<bool> AtspiBridge::focused(const AtspiNode& node) {
    if (!node) return std::nullopt;
    auto states = statesOf(raw(node));
    if (!states) return std::nullopt;
    return states->focused;
}

std::optional<bool> AtspiBridge::focusable(const AtspiNode& node) {
    if (!node) return std::nullopt;
    auto states = statesOf(raw(node));
    if (!states) return std::nullopt;
    return states->focusable;
}

std::optional<bool> AtspiBridge::showing(const AtspiNode& node) {
    if (!node) return std::nullopt;
    auto states = statesOf(raw(node));
    if (!states) return std::nullopt;
    return states->showing;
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
