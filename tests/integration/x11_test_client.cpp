// A plain X client for the integration tests: opens windows with known geometry and class, and
// changes or closes them on command. One command per line on stdin, one answer line on stdout:
//   window X Y W H CLASS [normal|dialog|dock|desktop]  -> the window id, once it is mapped
//   opacity ID VALUE | above ID | minimize ID | destroy ID  -> "ok"
//   clicks ID  -> how many button presses the window has received
// It exits when stdin closes.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

xcb_connection_t* c;
xcb_screen_t* screen;
std::map<xcb_window_t, int> presses;

// Counts a button press; true when the event is the map notification of the window.
bool handle(xcb_generic_event_t* e, xcb_window_t mapping) {
    const auto type = e->response_type & 0x7F;
    if (type == XCB_BUTTON_PRESS) ++presses[reinterpret_cast<xcb_button_press_event_t*>(e)->event];
    return type == XCB_MAP_NOTIFY &&
           reinterpret_cast<xcb_map_notify_event_t*>(e)->window == mapping;
}

xcb_atom_t atom(const char* name) {
    auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    auto* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
}

void setCardinals(xcb_window_t w, const char* name, xcb_atom_t type, const std::uint32_t* values,
                  std::uint32_t n) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(name), type, 32, n, values);
}

void sendToRoot(xcb_window_t w, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1,
                std::uint32_t d2) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = type;
    e.data.data32[0] = d0;
    e.data.data32[1] = d1;
    e.data.data32[2] = d2;
    e.data.data32[3] = 1;
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&e));
}

xcb_window_t openWindow(int x, int y, int w, int h, const std::string& cls, const std::string& type,
                        bool withPid) {
    const xcb_window_t id = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->white_pixel,
                                    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w),
                      static_cast<std::uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const std::string wmClass = cls + '\0' + cls + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(cls.size()), cls.data());
    // Older programs (xlogo, Xt and Motif ones) do not say whose window it is.
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    if (withPid) setCardinals(id, "_NET_WM_PID", XCB_ATOM_CARDINAL, &pid, 1);
    const std::uint32_t windowType = atom(type == "dock"      ? "_NET_WM_WINDOW_TYPE_DOCK"
                                          : type == "dialog"  ? "_NET_WM_WINDOW_TYPE_DIALOG"
                                          : type == "desktop" ? "_NET_WM_WINDOW_TYPE_DESKTOP"
                                                              : "_NET_WM_WINDOW_TYPE_NORMAL");
    setCardinals(id, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, &windowType, 1);
    // The position is the user's (USPosition, USSize), and no decorations: the client area lands
    // exactly where it was asked to.
    std::uint32_t hints[18] = {};
    hints[0] = 1 | 2;
    hints[1] = static_cast<std::uint32_t>(x);
    hints[2] = static_cast<std::uint32_t>(y);
    hints[3] = static_cast<std::uint32_t>(w);
    hints[4] = static_cast<std::uint32_t>(h);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    const std::uint32_t motif[5] = {2, 0, 0, 0, 0};
    const xcb_atom_t motifAtom = atom("_MOTIF_WM_HINTS");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, motifAtom, motifAtom, 32, 5, motif);
    xcb_map_window(c, id);
    xcb_flush(c);
    while (auto* e = xcb_wait_for_event(c)) {
        const bool mapped = handle(e, id);
        std::free(e);
        if (mapped) break;
    }
    return id;
}

}  // namespace

int main() {
    int screenNumber = 0;
    c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) return 1;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
    screen = it.data;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "window") {
            int x, y, w, h;
            std::string cls, type = "normal", pid = "pid";
            in >> x >> y >> w >> h >> cls >> type >> pid;
            std::cout << openWindow(x, y, w, h, cls, type, pid != "nopid") << std::endl;
            continue;
        }
        xcb_window_t id = 0;
        in >> id;
        if (command == "clicks") {
            // A round trip first: every event the server sent before it is then queued here.
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            while (auto* e = xcb_poll_for_event(c)) {
                handle(e, XCB_WINDOW_NONE);
                std::free(e);
            }
            std::cout << presses[id] << std::endl;
            continue;
        }
        if (command == "opacity") {
            double value = 0;
            in >> value;
            const auto opacity = static_cast<std::uint32_t>(value * 0xFFFFFFFFu);
            setCardinals(id, "_NET_WM_WINDOW_OPACITY", XCB_ATOM_CARDINAL, &opacity, 1);
        } else if (command == "above") {
            sendToRoot(id, atom("_NET_WM_STATE"), 1, atom("_NET_WM_STATE_ABOVE"), 0);
        } else if (command == "minimize") {
            sendToRoot(id, atom("WM_CHANGE_STATE"), 3, 0, 0);  // IconicState
        } else if (command == "destroy") {
            xcb_destroy_window(c, id);
        }
        xcb_flush(c);
        std::cout << "ok" << std::endl;
    }
    xcb_disconnect(c);
    return 0;
}
