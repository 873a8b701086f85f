#include "platform/linux/x11_accessibility_trust.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace orvanti::native {
namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// The window a _NET_SUPPORTING_WM_CHECK property names, if it holds one.
std::optional<xcb_window_t> checkWindow(xcb_connection_t* c, xcb_window_t window, xcb_atom_t atom) {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 4) {
        return std::nullopt;
    }
    xcb_window_t named = 0;
    std::memcpy(&named, xcb_get_property_value(reply.get()), sizeof named);
    return named;
}

}  // namespace

X11AccessibilityTrust::X11AccessibilityTrust(std::string display) : display_(std::move(display)) {}

X11AccessibilityTrust::~X11AccessibilityTrust() {
    if (connection_) xcb_disconnect(connection_);
}

bool X11AccessibilityTrust::connect() const {
    if (connection_ && !xcb_connection_has_error(connection_)) return true;
    if (connection_) xcb_disconnect(connection_);
    int screenNumber = 0;
    connection_ = xcb_connect(display_.empty() ? nullptr : display_.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection_)) return false;

    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return false;
    root_ = it.data->root;

    constexpr std::string_view name = "_NET_SUPPORTING_WM_CHECK";
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, name.size(), name.data()), nullptr));
    if (!atom) return false;
    checkAtom_ = atom->atom;
    return true;
}

bool X11AccessibilityTrust::isTrusted() const {
    std::lock_guard lock(mutex_);
    if (!connect()) return false;
    auto manager = checkWindow(connection_, root_, checkAtom_);
    if (!manager || *manager == XCB_WINDOW_NONE) return false;
    // Fails with an error when the window is gone.
    return checkWindow(connection_, *manager, checkAtom_) == manager;
}

}  // namespace orvanti::native
