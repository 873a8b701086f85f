#include "platform/linux/x11/x11_window_server.h"

#include <xcb/xtest.h>

#include <cmath>

namespace orvanti::x11 {

namespace {
constexpr int layerNormal = 0;
constexpr int layerOther = 1;
constexpr int layerAbove = 3;

// The root window's size now: the connection's setup data keeps the size it had when the
// connection opened, and RandR resizes the root whenever a display comes or goes.
std::pair<double, double> rootSize(X11Connection& x11) {
    auto* c = x11.xcb();
    if (auto g = reply<xcb_get_geometry_reply_t>(c, xcb_get_geometry_reply,
                                                 xcb_get_geometry(c, x11.root()))) {
        return {g->width, g->height};
    }
    return {x11.screen()->width_in_pixels, x11.screen()->height_in_pixels};
}

std::optional<std::pair<std::int16_t, std::int16_t>> rootPoint(X11Connection& x11, Point p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    const double x = std::floor(p.x), y = std::floor(p.y);
    const auto [width, height] = rootSize(x11);
    if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
    return std::pair{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
}
}  // namespace

std::vector<platform::WindowInfo> X11WindowServer::onScreenWindows() const {
    const auto current = desktop_.currentDesktop();
    std::vector<platform::WindowInfo> list;
    for (const auto& client : desktop_.clients()) {
        if (!client.onScreen(current)) continue;
        platform::WindowInfo info;
        info.number = client.window;
        info.ownerPid = client.pid;
        info.layer = client.above ? layerAbove : client.normal ? layerNormal : layerOther;
        info.alpha = client.opacity.value_or(1.0);  // no opacity property: opaque
        info.bounds = client.frame;
        list.push_back(info);
    }
    return list;
}

std::optional<Point> X11WindowServer::pointerPosition() const {
    auto& x11 = desktop_.connection();
    auto cookie = xcb_query_pointer(x11.xcb(), x11.root());
    XcbPtr<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(x11.xcb(), cookie, nullptr));
    if (!reply || !reply->same_screen) return std::nullopt;
    return Point{static_cast<double>(reply->root_x), static_cast<double>(reply->root_y)};
}

void X11WindowServer::warpPointer(Point p) {
    auto& x11 = desktop_.connection();
    auto at = rootPoint(x11, p);
    if (!at) return;
    xcb_warp_pointer(x11.xcb(), XCB_WINDOW_NONE, x11.root(), 0, 0, 0, 0, at->first, at->second);
    x11.flush();
}

bool X11WindowServer::postLeftClick(Point p) {
    auto& x11 = desktop_.connection();
    auto at = rootPoint(x11, p);
    if (!at || x11.failed()) return false;
    // Move, press and release leave in one write: the server gets all three or none.
    const double now = desktop_.clock().media();
    using Posted = X11Connection::Posted;
    for (auto kind : {Posted::motion, Posted::press, Posted::release}) x11.notePosted(kind, now);
    xcb_test_fake_input(x11.xcb(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x11.root(), at->first,
                        at->second, 0);
    xcb_test_fake_input(x11.xcb(), XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    xcb_test_fake_input(x11.xcb(), XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0,
                        0);
    x11.flush();
    return !x11.failed();
}

}  // namespace orvanti::x11
