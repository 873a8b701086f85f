#include "platform/linux/x11/x11_desktop.h"

#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <cstring>

#include "platform/linux/x11/x11_app_ids.h"

namespace orvanti::x11 {

namespace {

using PropertyReply = XcbPtr<xcb_get_property_reply_t>;

xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t atom,
                                      std::uint32_t longs) {
    return xcb_get_property(c, 0, w, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, longs);
}

PropertyReply takeProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    return reply<xcb_get_property_reply_t>(c, xcb_get_property_reply, cookie);
}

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

std::vector<xcb_window_t> X11Desktop::stackingOrder() const {
    auto* c = x11_.xcb();
    auto r =
        takeProperty(c, askProperty(c, x11_.root(), x11_.ewmh()->_NET_CLIENT_LIST_STACKING, 4096));
    auto windows = cardinals(r);
    std::reverse(windows.begin(), windows.end());  // the property runs bottom to top
    return {windows.begin(), windows.end()};
}

std::vector<X11Client> X11Desktop::read(const std::vector<xcb_window_t>& windows) const {
    auto* c = x11_.xcb();
    auto* e = x11_.ewmh();
    const xcb_atom_t gtkId = x11_.atom("_GTK_APPLICATION_ID");
    const xcb_atom_t opacityAtom = x11_.atom("_NET_WM_WINDOW_OPACITY");
    struct Cookies {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
        xcb_get_property_cookie_t pid, type, state, desktop, opacity, gtk, cls;
    };
    // Ask everything first and collect afterwards: one round trip for the whole list.
    std::vector<Cookies> cookies;
    cookies.reserve(windows.size());
    for (auto w : windows) {
        cookies.push_back(
            {xcb_get_window_attributes(c, w), xcb_get_geometry(c, w),
             xcb_translate_coordinates(c, w, x11_.root(), 0, 0),
             askProperty(c, w, e->_NET_WM_PID, 1), askProperty(c, w, e->_NET_WM_WINDOW_TYPE, 32),
             askProperty(c, w, e->_NET_WM_STATE, 32), askProperty(c, w, e->_NET_WM_DESKTOP, 1),
             askProperty(c, w, opacityAtom, 1), askProperty(c, w, gtkId, 256),
             askProperty(c, w, XCB_ATOM_WM_CLASS, 256)});
    }
    std::vector<X11Client> clients;
    clients.reserve(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto& k = cookies[i];
        X11Client client;
        client.window = windows[i];
        auto attributes = reply<xcb_get_window_attributes_reply_t>(
            c, xcb_get_window_attributes_reply, k.attributes);
        auto geometry = reply<xcb_get_geometry_reply_t>(c, xcb_get_geometry_reply, k.geometry);
        auto origin =
            reply<xcb_translate_coordinates_reply_t>(c, xcb_translate_coordinates_reply, k.origin);
        client.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        if (geometry && origin) {
            // Window managers reparent clients into frames: the position comes from the root.
            client.frame = Rect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        }
        if (auto pid = cardinal(takeProperty(c, k.pid));
            pid && static_cast<std::int32_t>(*pid) > 0) {
            client.pid = static_cast<platform::Pid>(*pid);
        }
        const auto types = cardinals(takeProperty(c, k.type));
        client.dialog = !types.empty() && types.front() == e->_NET_WM_WINDOW_TYPE_DIALOG;
        client.normal =
            client.dialog || types.empty() || types.front() == e->_NET_WM_WINDOW_TYPE_NORMAL;
        client.desktopOrDock = contains(types, e->_NET_WM_WINDOW_TYPE_DESKTOP) ||
                               contains(types, e->_NET_WM_WINDOW_TYPE_DOCK);
        const auto states = cardinals(takeProperty(c, k.state));
        client.hidden = contains(states, e->_NET_WM_STATE_HIDDEN);
        client.sticky = contains(states, e->_NET_WM_STATE_STICKY);
        client.above = contains(states, e->_NET_WM_STATE_ABOVE);
        client.skipTaskbar = contains(states, e->_NET_WM_STATE_SKIP_TASKBAR);
        client.desktop = cardinal(takeProperty(c, k.desktop));
        if (auto opacity = cardinal(takeProperty(c, k.opacity))) {
            client.opacity = static_cast<double>(*opacity) / 0xFFFFFFFFu;
        }
        auto gtk = text(takeProperty(c, k.gtk));
        auto cls = wmClass(takeProperty(c, k.cls));
        if (gtk && !gtk->empty()) {
            client.applicationId = applicationIdentifier(*gtk);
        } else if (cls) {
            client.applicationId = applicationIdentifier(*cls);
        }
        clients.push_back(std::move(client));
    }
    return clients;
}

std::vector<X11Client> X11Desktop::clients() const {
    constexpr auto lifetime = std::chrono::milliseconds(50);
    const auto now = std::chrono::steady_clock::now();
    if (!snapshot_ || snapshot_->generation != x11_.generation() ||
        now - snapshot_->taken > lifetime) {
        snapshot_ = Snapshot{x11_.generation(), now, read(stackingOrder())};
    }
    return snapshot_->clients;
}

std::vector<X11Client> X11Desktop::clientsOf(platform::Pid pid) const {
    std::vector<X11Client> owned;
    for (const auto& c : clients()) {
        if (c.pid == pid) owned.push_back(c);
    }
    return owned;
}

std::optional<X11Client> X11Desktop::client(xcb_window_t window) const {
    for (const auto& c : clients()) {
        if (c.window == window) return c.frame ? std::optional(c) : std::nullopt;
    }
    auto list = read({window});  // not a client (yet): ask the window itself
    if (list.empty() || !list.front().frame) return std::nullopt;  // gone
    return list.front();
}

std::optional<xcb_window_t> X11Desktop::activeWindow() const {
    auto* c = x11_.xcb();
    auto w =
        cardinal(takeProperty(c, askProperty(c, x11_.root(), x11_.ewmh()->_NET_ACTIVE_WINDOW, 1)));
    if (!w || *w == XCB_WINDOW_NONE) return std::nullopt;
    return *w;
}

std::optional<xcb_window_t> X11Desktop::focusedWindow() const {
    auto active = activeWindow();
    if (!active) return std::nullopt;
    if (auto c = client(*active); c && c->desktopOrDock) return std::nullopt;
    return active;
}

std::optional<std::uint32_t> X11Desktop::currentDesktop() const {
    auto* c = x11_.xcb();
    return cardinal(
        takeProperty(c, askProperty(c, x11_.root(), x11_.ewmh()->_NET_CURRENT_DESKTOP, 1)));
}

std::optional<platform::Pid> X11Desktop::pidOf(xcb_window_t window) const {
    auto* c = x11_.xcb();
    auto pid = cardinal(takeProperty(c, askProperty(c, window, x11_.ewmh()->_NET_WM_PID, 1)));
    if (!pid || static_cast<std::int32_t>(*pid) <= 0) return std::nullopt;
    return static_cast<platform::Pid>(*pid);
}

bool X11Desktop::activate(xcb_window_t window) {
    x11_.invalidate();
    if (auto pid = pidOf(window)) requested_[*pid] = window;
    const xcb_timestamp_t time = x11_.serverTime();
    const xcb_window_t current = activeWindow().value_or(XCB_WINDOW_NONE);
    xcb_ewmh_request_change_active_window(x11_.ewmh(), 0, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                          time, current);
    x11_.flush();
    return !x11_.failed();
}

bool X11Desktop::restack(xcb_window_t window) {
    x11_.invalidate();
    if (auto pid = pidOf(window)) requested_[*pid] = window;
    xcb_ewmh_request_restack_window(x11_.ewmh(), 0, window, XCB_WINDOW_NONE, XCB_STACK_MODE_ABOVE);
    x11_.flush();
    return !x11_.failed();
}

std::optional<xcb_window_t> X11Desktop::lastRequested(platform::Pid pid) const {
    auto it = requested_.find(pid);
    if (it == requested_.end()) return std::nullopt;
    auto client = this->client(it->second);
    if (!client || !client->viewable || client->pid != pid) return std::nullopt;
    return it->second;
}

std::optional<xcb_window_t> X11Desktop::windowToActivate(platform::Pid pid) const {
    if (auto window = lastRequested(pid)) return window;
    const auto current = currentDesktop();
    std::optional<xcb_window_t> anywhere;
    for (const auto& c : clientsOf(pid)) {
        if (!c.normal) continue;
        if (c.onScreen(current)) return c.window;
        if (!anywhere) anywhere = c.window;
    }
    return anywhere;
}

std::optional<xcb_window_t> X11Desktop::topmostWindow(platform::Pid pid) const {
    const auto current = currentDesktop();
    for (const auto& c : clientsOf(pid)) {
        if (c.normal && c.onScreen(current)) return c.window;
    }
    return std::nullopt;
}

}  // namespace orvanti::x11
