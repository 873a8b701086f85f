#pragma once

// The X session of the CTest fixture, for the Qt Widgets services: a QApplication on its display
// (made before anything else asks for an application object) and a private session bus of the
// process's own, so no service of the machine answers the tests.
#include <gtest/gtest.h>

#include <signal.h>

#include <QApplication>
#include <QProcess>
#include <QStringList>
#include <cstdlib>
#include <fstream>
#include <string>

#include "x11_session.h"

namespace orvanti::testing {

class PrivateSessionBus {
public:
    static bool ensure() {
        static PrivateSessionBus bus;
        return bus.pid_ > 0;
    }

private:
    PrivateSessionBus() {
        QProcess daemon;
        daemon.start("dbus-daemon", {"--session", "--fork", "--print-address=1", "--print-pid=1"});
        if (!daemon.waitForFinished(10000) || daemon.exitCode() != 0) return;
        const QStringList lines =
            QString::fromLocal8Bit(daemon.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        if (lines.size() < 2) return;
        qputenv("DBUS_SESSION_BUS_ADDRESS", lines[0].trimmed().toLocal8Bit());
        pid_ = lines[1].trimmed().toInt();
    }
    ~PrivateSessionBus() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    int pid_ = 0;
};

class DesktopSession : public X11Session {
protected:
    void SetUp() override {
        const char* dir = std::getenv("ORVANTI_X11_SESSION");
        ASSERT_NE(dir, nullptr) << "run through CTest: the fixture starts the X session";
        std::ifstream file(std::string(dir) + "/display");
        std::string display;
        std::getline(file, display);
        ASSERT_FALSE(display.empty());
        qputenv("DISPLAY", display.c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
        ASSERT_TRUE(PrivateSessionBus::ensure());
        static int argc = 1;
        static char name[] = "orvanti-desktop-test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QApplication(argc, argv);
        ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
        X11Session::SetUp();
    }

    // The window's frame in root pixels as the server has it.
    std::optional<Rect> serverFrame(xcb_window_t window) {
        auto* c = x11->xcb();
        native::XcbPtr<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
        native::XcbPtr<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window, x11->root(), 0, 0), nullptr));
        if (!g || !t) return std::nullopt;
        return Rect(t->dst_x, t->dst_y, g->width, g->height);
    }
    bool viewable(xcb_window_t window) {
        auto* c = x11->xcb();
        native::XcbPtr<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    // The window manager's stacking list of clients.
    std::vector<xcb_window_t> stackingList() {
        auto* c = x11->xcb();
        const auto atom = x11->ewmh()->_NET_CLIENT_LIST_STACKING;
        native::XcbPtr<xcb_get_property_reply_t> r(xcb_get_property_reply(
            c, xcb_get_property(c, 0, x11->root(), atom, XCB_ATOM_WINDOW, 0, 1024), nullptr));
        if (!r) return {};
        auto* first = static_cast<xcb_window_t*>(xcb_get_property_value(r.get()));
        return {first, first + xcb_get_property_value_length(r.get()) / 4};
    }
};

}  // namespace orvanti::testing
