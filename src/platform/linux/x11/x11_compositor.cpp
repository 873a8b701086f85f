/*
 * Finds the connection's screen number by matching its root window in the setup's screen list,
 * then asks who owns that screen's compositing-manager selection.
 */
#include "platform/linux/x11/x11_compositor.h"

#include <string>

namespace orvanti::x11 {

bool compositorRunning(X11Connection& x11) {
    int number = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(x11.xcb())); it.rem;
         xcb_screen_next(&it), ++number) {
        // When no root matches, number ends up equal to the screen count.
        if (it.data->root == x11.root()) break;
    }
    const xcb_atom_t selection = x11.atom("_NET_WM_CM_S" + std::to_string(number));
    if (selection == XCB_ATOM_NONE) return false;
    auto owner = reply<xcb_get_selection_owner_reply_t>(
        x11.xcb(), xcb_get_selection_owner_reply, xcb_get_selection_owner(x11.xcb(), selection));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

}  // namespace orvanti::x11
