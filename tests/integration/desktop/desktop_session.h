#pragma once

// The X session of the CTest fixture, for the Qt Widgets services: a QApplication on its display
// (made before anything else asks for an application object) and a private session bus of the
// process's own, so no service of the machine answers the tests.
#include <gtest/gtest.h>

#include <signal.h>

#include <QApplication>

#include "private_bus.h"
#include "x11_session.h"

namespace orvanti::testing {

// A session bus of the process's own, so no service of the machine answers the tests.
class PrivateSessionBus {
public:
    static bool ensure() {
        static PrivateSessionBus bus;
        return bus.pid_ > 0;
    }

private:
    PrivateSessionBus() {
        if (const auto bus = forkSessionBus()) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address.toLocal8Bit());
            pid_ = bus->pid;
        }
    }
    ~PrivateSessionBus() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    int pid_ = 0;
};

class DesktopSession : public X11Session {
protected:
    void makeApplication() override {
        qputenv("QT_QPA_PLATFORM", "xcb");
        ASSERT_TRUE(PrivateSessionBus::ensure());
        static int argc = 1;
        static char name[] = "orvanti-desktop-test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QApplication(argc, argv);
        ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr)
            << "widgets need a QApplication, made before anything else asks for an application";
    }

    // The window's frame in root pixels as the server has it.
    std::optional<Rect> serverFrame(xcb_window_t window) {
        auto* c = x11->xcb();
        x11::XcbPtr<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
        x11::XcbPtr<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window, x11->root(), 0, 0), nullptr));
        if (!g || !t) return std::nullopt;
        return Rect(t->dst_x, t->dst_y, g->width, g->height);
    }
    bool viewable(xcb_window_t window) {
        auto* c = x11->xcb();
        x11::XcbPtr<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    // The window manager's stacking list of clients.
    std::vector<xcb_window_t> stackingList() {
        auto* c = x11->xcb();
        const auto atom = x11->ewmh()->_NET_CLIENT_LIST_STACKING;
        x11::XcbPtr<xcb_get_property_reply_t> r(xcb_get_property_reply(
            c, xcb_get_property(c, 0, x11->root(), atom, XCB_ATOM_WINDOW, 0, 1024), nullptr));
        if (!r) return {};
        auto* first = static_cast<xcb_window_t*>(xcb_get_property_value(r.get()));
        return {first, first + xcb_get_property_value_length(r.get()) / 4};
    }
};

}  // namespace orvanti::testing
