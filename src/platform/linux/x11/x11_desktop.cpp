/*
 * Keeps a cached EWMH view of the window manager's clients, updated from X events instead of
 * re-read on every query. onEvent, subscribed to the shared connection, only sets stale flags:
 * three root flags for the client list, active window and current desktop, and Part bits on each
 * client's entry. Every query goes through refresh, which hands out pending events, makes one
 * syncing round trip when the connection's generation has moved, runs readRoot, readFrames and
 * readClients for whatever is stale, then rebuilds list_ from order_ if anything changed.
 * readParts sends all requests before collecting any reply and clears each stale bit as it asks,
 * so a change arriving afterwards marks the part again. activate and restack pass through
 * noteRequest, which bumps the generation so the next query syncs, and remember the window per
 * process for lastRequested.
 */
#include "platform/linux/x11/x11_desktop.h"

#include <xcb/res.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/linux/x11/x11_app_ids.h"

namespace orvanti::x11 {

namespace {

using PropertyReply = XcbPtr<xcb_get_property_reply_t>;

// Asks for up to `longs` 32-bit units from offset 0, of any type, without deleting the property
// (the 0 argument).
xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t atom,
                                      std::uint32_t longs) {
    return xcb_get_property(c, 0, w, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, longs);
}

// Null when the window or property could not be read; the error, if any, is freed by reply().
PropertyReply takeProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    return reply<xcb_get_property_reply_t>(c, xcb_get_property_reply, cookie);
}

// The value length is in bytes, so a list of three windows (12 bytes) gives n = 3; a missing reply
// or another format gives an empty vector.
std::vector<std::uint32_t> cardinals(const PropertyReply& r) {
    if (!r || r->format != 32) return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
    const int n = xcb_get_property_value_length(r.get()) / 4;
    return std::vector<std::uint32_t>(data, data + n);
}

std::optional<std::uint32_t> cardinal(const PropertyReply& r) {
    auto values = cardinals(r);
    if (values.empty()) return std::nullopt;
    return values.front();
}

// Embedded NULs are kept in the returned string, which wmClass needs to split instance from class.
std::optional<std::string> text(const PropertyReply& r) {
    if (!r || r->format != 8) return std::nullopt;
    const auto* data = static_cast<const char*>(xcb_get_property_value(r.get()));
    const int n = xcb_get_property_value_length(r.get());
    if (n <= 0) return std::nullopt;
    return std::string(data, static_cast<std::size_t>(n));
}

// WM_CLASS holds "instance\0class\0"; the class names the program.
std::optional<std::string> wmClass(const PropertyReply& r) {
    auto value = text(r);
    if (!value) return std::nullopt;
    // Example: "xterm\0XTerm\0" has its first NUL at 5, leaving "XTerm\0", cut to "XTerm"; a value
    // with no NUL at all gives none.
    const auto nul = value->find('\0');
    if (nul == std::string::npos) return std::nullopt;
    std::string cls = value->substr(nul + 1);
    if (auto end = cls.find('\0'); end != std::string::npos) cls.resize(end);
    if (cls.empty()) return std::nullopt;
    return cls;
}

bool contains(const std::vector<std::uint32_t>& atoms, xcb_atom_t atom) {
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

}  // namespace

namespace {
// Set on every new client in readRoot: property changes feed the Part bits, structure notify
// brings Configure, Map, Unmap, Reparent and Destroy notices.
constexpr std::uint32_t clientMask =
    XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
}  // namespace

X11Desktop::X11Desktop(X11Connection& x11, const Clock& clock) : x11_(x11), clock_(clock) {
    // The root's mask (property changes, children coming, going and moving) is the connection's.
    subscription_ = x11.subscribe([this](const xcb_generic_event_t& e) { onEvent(e); });
    auto* c = x11.xcb();
    // QueryClientIds needs X-Resource 1.2, so ownerOf is enabled only when the server reports 1.2
    // or newer; without it every owner lookup returns none.
    if (const auto* res = xcb_get_extension_data(c, &xcb_res_id); res && res->present) {
        XcbPtr<xcb_res_query_version_reply_t> version(
            xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
        resReady_ = version && (version->server_major > 1 ||
                                (version->server_major == 1 && version->server_minor >= 2));
    }
}

// Events on a frame are not about a client window, so every entry whose recorded frame is that
// window is marked; before readFrames has found a frame, entries hold XCB_WINDOW_NONE and match no
// real frame.
void X11Desktop::markFramed(xcb_window_t frame, unsigned parts) {
    for (auto& [window, entry] : entries_) {
        if (entry.frame == frame) {
            entry.stale |= parts;
            changed_ = true;
        }
    }
}

void X11Desktop::onEvent(const xcb_generic_event_t& event) {
    auto* e = x11_.ewmh();
    // Masking 0x7F drops the bit that flags events sent by another client, so synthetic notices
    // are treated like real ones; errors (type 0) fall to the default case.
    switch (event.response_type & 0x7F) {
        case XCB_PROPERTY_NOTIFY: {
            const auto& n = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            // Root properties only flip the root flags; readRoot decides what to ask for from
            // them.
            if (n.window == x11_.root()) {
                if (n.atom == e->_NET_CLIENT_LIST_STACKING) listStale_ = true;
                if (n.atom == e->_NET_ACTIVE_WINDOW) activeStale_ = true;
                if (n.atom == e->_NET_CURRENT_DESKTOP) currentStale_ = true;
                return;
            }
            auto it = entries_.find(n.window);
            if (it == entries_.end()) return;
            // Any other atom leaves part at 0, so neither the entry nor changed_ is touched.
            unsigned part = 0;
            if (n.atom == e->_NET_WM_PID)
                part = pidPart;
            else if (n.atom == e->_NET_WM_WINDOW_TYPE)
                part = type;
            else if (n.atom == e->_NET_WM_STATE)
                part = state;
            else if (n.atom == e->_NET_WM_DESKTOP)
                part = desktopPart;
            else if (n.atom == x11_.atom("_NET_WM_WINDOW_OPACITY"))
                part = opacity;
            else if (n.atom == XCB_ATOM_WM_CLASS || n.atom == x11_.atom("_GTK_APPLICATION_ID"))
                part = appId;
            it->second.stale |= part;
            changed_ = changed_ || part != 0;
            return;
        }
        // A frame moved by the window manager changes the client's root position without a notice
        // on the client, hence the fallback to the frame.
        case XCB_CONFIGURE_NOTIFY: {
            const auto& n = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            if (auto it = entries_.find(n.window); it != entries_.end()) {
                it->second.stale |= geometry;
                changed_ = true;
            } else {
                markFramed(n.window, geometry);
            }
            return;
        }
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY: {
            // Both events start with the same fields: the window is the one mapped or unmapped.
            const auto& n = reinterpret_cast<const xcb_map_notify_event_t&>(event);
            if (auto it = entries_.find(n.window); it != entries_.end()) {
                it->second.stale |= mapState | geometry;
                changed_ = true;
            } else {
                markFramed(n.window, mapState | geometry);
            }
            return;
        }
        // Only a client's own reparenting sets parent, which makes readFrames climb again to find
        // the new frame.
        case XCB_REPARENT_NOTIFY: {
            const auto& n = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
            if (auto it = entries_.find(n.window); it != entries_.end()) {
                it->second.stale |= parent | mapState | geometry;
                changed_ = true;
            }
            return;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto& n = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
            // Recording it in destroyed_ keeps readRoot from re-adding it while the stale client
            // list still names it.
            if (auto it = entries_.find(n.window); it != entries_.end()) {
                // Gone for good, now: the client list follows with its own notice, later.
                entries_.erase(it);
                destroyed_.insert(n.window);
                changed_ = true;
            }
            return;
        }
        default:
            return;
    }
}

void X11Desktop::refresh() const {
    // Reads what has reached the socket: everything the server did before the query that it told
    // us about, without asking it.
    x11_.dispatch();
    // syncedGeneration_ starts at all ones, so the first refresh syncs too. GetInputFocus is used
    // only as a round trip: once its reply arrives, every event the server sent before it is
    // queued, and the second dispatch hands them out.
    if (x11_.generation() != syncedGeneration_) {
        // This program asked for a change: what the server has done of it so far is told to us
        // by the end of one round trip.
        auto* c = x11_.xcb();
        XcbPtr<xcb_get_input_focus_reply_t> r(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        ++roundTrips_;
        x11_.dispatch();
        syncedGeneration_ = x11_.generation();
    }
    if (listStale_ || activeStale_ || currentStale_) readRoot();
    // The parent bit needs a tree climb; any other bit needs a property read. Frames are read
    // first.
    bool framesStale = false, clientsStale = false;
    for (auto& [window, entry] : entries_) {
        framesStale = framesStale || (entry.stale & parent);
        clientsStale = clientsStale || (entry.stale & ~parent);
    }
    if (framesStale) readFrames();
    if (clientsStale) readClients();
    // Windows in order_ without an entry are skipped; list_ keeps the front-to-back order.
    if (changed_) {
        list_.clear();
        list_.reserve(order_.size());
        for (auto w : order_) {
            if (auto it = entries_.find(w); it != entries_.end())
                list_.push_back(it->second.client);
        }
        changed_ = false;
    }
}

void X11Desktop::readRoot() const {
    auto* c = x11_.xcb();
    auto* e = x11_.ewmh();
    const xcb_window_t root = x11_.root();
    // Asked before read: a change from now on comes as an event and marks it stale again.
    const bool list = listStale_, active = activeStale_, current = currentStale_;
    listStale_ = activeStale_ = currentStale_ = false;
    xcb_get_property_cookie_t listCookie{}, activeCookie{}, currentCookie{};
    // 4096 longs caps the client list at 4096 windows.
    if (list) listCookie = askProperty(c, root, e->_NET_CLIENT_LIST_STACKING, 4096);
    if (active) activeCookie = askProperty(c, root, e->_NET_ACTIVE_WINDOW, 1);
    if (current) currentCookie = askProperty(c, root, e->_NET_CURRENT_DESKTOP, 1);
    // One round trip for up to three requests, counted even when only one was sent.
    ++roundTrips_;
    if (list) {
        auto windows = cardinals(takeProperty(c, listCookie));
        // Example: a stacking list A, B, C (bottom to top) becomes C, B, A, front to back as
        // order_ and list_ expect.
        std::reverse(windows.begin(), windows.end());  // the property runs bottom to top
        std::map<xcb_window_t, Entry> kept;
        // A destroyed window the list still names is left out until the list lets it go.
        std::set<xcb_window_t> stillDestroyed;
        // Example: destroyed_ holds X and the list still names X, so X is dropped here and stays
        // in destroyed_; once a later list no longer names X, X leaves destroyed_ too.
        std::erase_if(windows, [&](xcb_window_t w) {
            if (!destroyed_.count(w)) return false;
            stillDestroyed.insert(w);
            return true;
        });
        destroyed_ = std::move(stillDestroyed);
        // Windows missing from the new list lose their entries when entries_ is replaced by kept;
        // new entries start with every Part stale, so the same refresh reads them.
        for (auto w : windows) {
            if (auto it = entries_.find(w); it != entries_.end()) {
                kept.insert(entries_.extract(it));
            } else {
                // New: watch it before reading it, so no change between the two is missed.
                xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &clientMask);
                Entry entry;
                entry.client.window = w;
                kept.emplace(w, std::move(entry));
            }
        }
        entries_ = std::move(kept);
        order_.assign(windows.begin(), windows.end());
        changed_ = true;
    }
    if (active) {
        // An active window of XCB_WINDOW_NONE or an unreadable property both count as no active
        // window.
        auto w = cardinal(takeProperty(c, activeCookie));
        active_ = w && *w != XCB_WINDOW_NONE ? std::optional<xcb_window_t>(*w) : std::nullopt;
    }
    if (current) current_ = cardinal(takeProperty(c, currentCookie));
}

void X11Desktop::readFrames() const {
    // Walks up from each client whose frame is unknown, one level of the tree per round trip for
    // all of them together, to the child of the root.
    auto* c = x11_.xcb();
    // The parent bit is cleared before climbing, so a climb that fails is not retried until
    // another reparent notice.
    std::vector<std::pair<Entry*, xcb_window_t>> climbing;
    for (auto& [window, entry] : entries_) {
        if (entry.stale & parent) {
            entry.stale &= ~parent;
            climbing.emplace_back(&entry, window);
        }
    }
    // Example: client C inside frame F under the root: level 0 asks for C, whose parent F is not
    // the root, so F is climbed; level 1 finds F's parent is the root and records F. An unframed
    // client gets itself; a client deeper than 8 levels keeps no frame.
    for (int level = 0; level < 8 && !climbing.empty(); ++level) {
        std::vector<xcb_query_tree_cookie_t> cookies;
        cookies.reserve(climbing.size());
        for (auto& [entry, at] : climbing) cookies.push_back(xcb_query_tree(c, at));
        ++roundTrips_;
        std::vector<std::pair<Entry*, xcb_window_t>> next;
        for (std::size_t i = 0; i < climbing.size(); ++i) {
            auto [entry, at] = climbing[i];
            auto tree = reply<xcb_query_tree_reply_t>(c, xcb_query_tree_reply, cookies[i]);
            // A failed query drops the entry from the climb and leaves its frame as it was.
            if (!tree || tree->parent == XCB_WINDOW_NONE) continue;  // gone
            if (tree->parent == tree->root) {
                entry->frame = at;
            } else {
                next.emplace_back(entry, tree->parent);
            }
        }
        climbing = std::move(next);
    }
    changed_ = true;
}

// Takes every entry with any stale bit, including parent-only ones; readParts masks parent off, so
// those cost no requests.
void X11Desktop::readClients() const {
    std::vector<Entry*> stale;
    for (auto& [window, entry] : entries_) {
        if (entry.stale) stale.push_back(&entry);
    }
    readParts(stale);
    changed_ = true;
}

// One round trip for each call, outside the batched reads.
std::optional<platform::Pid> X11Desktop::ownerOf(xcb_window_t window) const {
    // The X-Resource extension names the process of a local client; a remote one has none.
    if (!resReady_) return std::nullopt;
    auto* c = x11_.xcb();
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto r = reply<xcb_res_query_client_ids_reply_t>(c, xcb_res_query_client_ids_reply,
                                                     xcb_res_query_client_ids(c, 1, &spec));
    ++roundTrips_;
    if (!r) return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem;
         xcb_res_client_id_value_next(&it)) {
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) ||
            xcb_res_client_id_value_value_length(it.data) < 1) {
            continue;
        }
        // The first value carrying the local pid mask and a positive pid wins.
        const auto pid = static_cast<std::int32_t>(*xcb_res_client_id_value_value(it.data));
        if (pid > 0) return static_cast<platform::Pid>(pid);
    }
    return std::nullopt;
}

void X11Desktop::readParts(std::vector<Entry*>& entries) const {
    auto* c = x11_.xcb();
    auto* e = x11_.ewmh();
    const xcb_atom_t gtkId = x11_.atom("_GTK_APPLICATION_ID");
    const xcb_atom_t opacityAtom = x11_.atom("_NET_WM_WINDOW_OPACITY");
    struct Cookies {
        xcb_get_window_attributes_cookie_t attributes{};
        xcb_get_geometry_cookie_t geometry{};
        xcb_translate_coordinates_cookie_t origin{};
        xcb_get_property_cookie_t pid{}, type{}, state{}, desktop{}, opacity{}, gtk{}, cls{};
    };
    // Ask everything first and collect afterwards: one round trip for all of them. Each part is
    // marked fresh as it is asked: a change from now on comes as an event and marks it again.
    std::vector<std::pair<Cookies, unsigned>> asked;
    asked.reserve(entries.size());
    for (Entry* entry : entries) {
        const xcb_window_t w = entry->client.window;
        // Parts asked now are cleared; only parent survives, for readFrames.
        const unsigned parts = entry->stale & ~parent;
        entry->stale &= parent;
        Cookies k;
        if (parts & mapState) k.attributes = xcb_get_window_attributes(c, w);
        if (parts & geometry) {
            k.geometry = xcb_get_geometry(c, w);
            // A reparented client's geometry x and y are relative to its frame, so its origin is
            // translated into root coordinates instead.
            k.origin = xcb_translate_coordinates(c, w, x11_.root(), 0, 0);
        }
        if (parts & pidPart) k.pid = askProperty(c, w, e->_NET_WM_PID, 1);
        if (parts & type) k.type = askProperty(c, w, e->_NET_WM_WINDOW_TYPE, 32);
        if (parts & state) k.state = askProperty(c, w, e->_NET_WM_STATE, 32);
        if (parts & desktopPart) k.desktop = askProperty(c, w, e->_NET_WM_DESKTOP, 1);
        if (parts & opacity) k.opacity = askProperty(c, w, opacityAtom, 1);
        if (parts & appId) {
            k.gtk = askProperty(c, w, gtkId, 256);
            k.cls = askProperty(c, w, XCB_ATOM_WM_CLASS, 256);
        }
        asked.emplace_back(k, parts);
    }
    ++roundTrips_;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        X11Client& client = entries[i]->client;
        const auto& [k, parts] = asked[i];
        if (parts & mapState) {
            auto attributes = reply<xcb_get_window_attributes_reply_t>(
                c, xcb_get_window_attributes_reply, k.attributes);
            // A missing reply counts as not viewable.
            client.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        }
        if (parts & geometry) {
            auto g = reply<xcb_get_geometry_reply_t>(c, xcb_get_geometry_reply, k.geometry);
            auto origin = reply<xcb_translate_coordinates_reply_t>(
                c, xcb_translate_coordinates_reply, k.origin);
            // Window managers reparent clients into frames: the position comes from the root.
            client.frame =
                g && origin ? std::optional(Rect(origin->dst_x, origin->dst_y, g->width, g->height))
                            : std::nullopt;
        }
        if (parts & pidPart) {
            auto pid = cardinal(takeProperty(c, k.pid));
            // The cast rejects both 0 and values at or above 0x80000000, which would be negative
            // pids.
            client.pid = pid && static_cast<std::int32_t>(*pid) > 0
                             ? std::optional(static_cast<platform::Pid>(*pid))
                             : std::nullopt;
        }
        if (parts & type) {
            const auto types = cardinals(takeProperty(c, k.type));
            // Only the first type decides dialog and normal, and an empty list counts as normal;
            // desktop or dock is found anywhere in the list.
            client.dialog = !types.empty() && types.front() == e->_NET_WM_WINDOW_TYPE_DIALOG;
            client.normal =
                client.dialog || types.empty() || types.front() == e->_NET_WM_WINDOW_TYPE_NORMAL;
            client.desktopOrDock = contains(types, e->_NET_WM_WINDOW_TYPE_DESKTOP) ||
                                   contains(types, e->_NET_WM_WINDOW_TYPE_DOCK);
        }
        if (parts & state) {
            const auto states = cardinals(takeProperty(c, k.state));
            client.hidden = contains(states, e->_NET_WM_STATE_HIDDEN);
            client.sticky = contains(states, e->_NET_WM_STATE_STICKY);
            client.above = contains(states, e->_NET_WM_STATE_ABOVE);
            client.skipTaskbar = contains(states, e->_NET_WM_STATE_SKIP_TASKBAR);
        }
        if (parts & desktopPart) client.desktop = cardinal(takeProperty(c, k.desktop));
        if (parts & opacity) {
            auto value = cardinal(takeProperty(c, k.opacity));
            // The cardinal is scaled to [0, 1]: 0xFFFFFFFF gives 1.0, 0x7FFFFFFF about 0.5.
            client.opacity =
                value ? std::optional(static_cast<double>(*value) / 0xFFFFFFFFu) : std::nullopt;
        }
        // A non-empty GTK id wins over WM_CLASS; when neither gives a value, the id is left empty.
        if (parts & appId) {
            auto gtk = text(takeProperty(c, k.gtk));
            auto cls = wmClass(takeProperty(c, k.cls));
            client.applicationId.reset();
            if (gtk && !gtk->empty()) {
                client.applicationId = applicationIdentifier(*gtk);
            } else if (cls) {
                client.applicationId = applicationIdentifier(*cls);
            }
        }
    }
    // Owners of windows without _NET_WM_PID: asked of the server, else the window stands alone.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        X11Client& client = entries[i]->client;
        // Only windows whose pid was read in this pass, lack _NET_WM_PID and have a readable
        // frame; each costs one ownerOf round trip, and an unknown owner gets the negative
        // ownerlessPid.
        if (!(asked[i].second & pidPart) || client.pid || !client.frame) continue;
        client.pid = ownerOf(client.window).value_or(ownerlessPid(client.window));
    }
}

// The fresh entry has every Part stale, so all parts are read; it is not kept, and no events are
// asked for on the window.
std::optional<X11Client> X11Desktop::readOnce(xcb_window_t window) const {
    Entry entry;
    entry.client.window = window;
    std::vector<Entry*> one{&entry};
    readParts(one);
    if (!entry.client.frame) return std::nullopt;  // gone
    return entry.client;
}

// The reference points into list_, which the next query may rebuild.
const std::vector<X11Client>& X11Desktop::clients() const {
    refresh();
    return list_;
}

std::vector<X11Client> X11Desktop::clientsOf(platform::Pid pid) const {
    std::vector<X11Client> owned;
    for (const auto& c : clients()) {
        if (c.pid == pid) owned.push_back(c);
    }
    return owned;
}

std::optional<X11Client> X11Desktop::client(xcb_window_t window) const {
    refresh();
    if (auto it = entries_.find(window); it != entries_.end()) {
        // A known client whose geometry could not be read is treated as gone.
        if (!it->second.client.frame) return std::nullopt;
        return it->second.client;
    }
    return readOnce(window);  // not a client (yet): ask the window itself
}

std::optional<xcb_window_t> X11Desktop::activeWindow() const {
    refresh();
    return active_;
}

std::optional<xcb_window_t> X11Desktop::focusedWindow() const {
    auto active = activeWindow();
    if (!active) return std::nullopt;
    // When the active window cannot be read as a client, it is still returned.
    if (auto c = client(*active); c && c->desktopOrDock) return std::nullopt;
    return active;
}

std::optional<std::uint32_t> X11Desktop::currentDesktop() const {
    refresh();
    return current_;
}

std::optional<platform::Pid> X11Desktop::pidOf(xcb_window_t window) const {
    auto c = client(window);
    if (!c) return std::nullopt;
    return c->pid;
}

// The generation is bumped before client() so that its refresh makes the syncing round trip.
bool X11Desktop::noteRequest(xcb_window_t window) {
    // After one round trip the view has heard of every window gone before now: the window manager
    // ignores a request for one, which must not pass for done.
    x11_.invalidate();
    const auto target = client(window);
    if (!target) return false;
    // A window without a pid is not remembered, yet the request still goes ahead.
    if (target->pid) requested_[*target->pid] = window;
    return true;
}

bool X11Desktop::activate(xcb_window_t window) {
    if (!noteRequest(window)) return false;
    const xcb_timestamp_t time = x11_.serverTime();
    // The currently active window is sent along with the request; screen 0 is used.
    const xcb_window_t current = activeWindow().value_or(XCB_WINDOW_NONE);
    xcb_ewmh_request_change_active_window(x11_.ewmh(), 0, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                          time, current);
    x11_.flush();
    // Only a broken connection counts as failure; the window manager may still refuse the request.
    return !x11_.failed();
}

bool X11Desktop::restack(xcb_window_t window) {
    if (!noteRequest(window)) return false;
    // A sibling of NONE with ABOVE puts the window on top of its stacking layer.
    xcb_ewmh_request_restack_window(x11_.ewmh(), 0, window, XCB_WINDOW_NONE, XCB_STACK_MODE_ABOVE);
    x11_.flush();
    return !x11_.failed();
}

std::optional<xcb_window_t> X11Desktop::lastRequested(platform::Pid pid) const {
    auto it = requested_.find(pid);
    if (it == requested_.end()) return std::nullopt;
    auto client = this->client(it->second);
    // The window must still be viewable and owned by the same pid; otherwise the remembered entry
    // is ignored but kept.
    if (!client || !client->viewable || client->pid != pid) return std::nullopt;
    return it->second;
}

std::optional<xcb_window_t> X11Desktop::windowToActivate(platform::Pid pid) const {
    if (auto window = lastRequested(pid)) return window;
    const auto current = currentDesktop();
    std::optional<xcb_window_t> anywhere;
    // clientsOf runs front to back, so the first normal window shown on this desktop is the
    // topmost; the first normal window elsewhere is the fallback.
    for (const auto& c : clientsOf(pid)) {
        if (!c.normal) continue;
        if (c.onScreen(current)) return c.window;
        if (!anywhere) anywhere = c.window;
    }
    return anywhere;
}

// Unlike windowToActivate, ignores the last requested window and never falls back to another
// desktop or to a hidden window.
std::optional<xcb_window_t> X11Desktop::topmostWindow(platform::Pid pid) const {
    const auto current = currentDesktop();
    for (const auto& c : clientsOf(pid)) {
        if (c.normal && c.onScreen(current)) return c.window;
    }
    return std::nullopt;
}

}  // namespace orvanti::x11
