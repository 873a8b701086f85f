#pragma once

// A test's view of the X session the CTest fixture started: one connection and the X11 pieces on
// it, test clients in their own processes, xdotool, and bounded waits that poll the server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "core/clock.h"
#include "platform/linux/x11/x11_accessibility.h"
#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_desktop.h"
#include "platform/linux/x11/x11_display_source.h"
#include "platform/linux/x11/x11_window_server.h"
#include "platform/linux/x11/x11_workspace.h"
#include "qt_application.h"

namespace orvanti::testing {

// A separate X client process owning windows (tests/integration/x11_test_client.cpp).
class TestClient {
public:
    TestClient() {
        process_.setProgram(X11_TEST_CLIENT);
        process_.start();
        EXPECT_TRUE(process_.waitForStarted(5000));
    }
    ~TestClient() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) process_.kill();
    }
    platform::Pid pid() const { return static_cast<platform::Pid>(process_.processId()); }

    // One command, one answer line.
    std::string command(const std::string& line) {
        process_.write((line + "\n").c_str());
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(5000)) {
                ADD_FAILURE() << "no answer to: " << line;
                return {};
            }
        }
        return process_.readLine().trimmed().toStdString();
    }
    // withPid false: without _NET_WM_PID, as older programs open theirs.
    xcb_window_t window(int x, int y, int w, int h, const std::string& cls,
                        const std::string& type = "normal", bool withPid = true) {
        return static_cast<xcb_window_t>(std::stoul(command(
            "window " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) +
            " " + std::to_string(h) + " " + cls + " " + type + (withPid ? " pid" : " nopid"))));
    }

private:
    QProcess process_;
};

class X11Session : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string display = sessionDisplay();
        ASSERT_FALSE(display.empty()) << "run through CTest: the fixture starts the X session";
        qputenv("DISPLAY", display.c_str());
        makeApplication();
        x11 = x11::X11Connection::open(display);
        ASSERT_TRUE(x11);
        desktop = std::make_unique<x11::X11Desktop>(*x11, desktopClock);
        windowServer = std::make_unique<x11::X11WindowServer>(*desktop);
        workspace = std::make_unique<x11::X11Workspace>(*desktop);
        accessibility = std::make_unique<x11::X11Accessibility>(*desktop);
    }

    // The display the CTest fixture started; empty outside it.
    static std::string sessionDisplay() {
        const char* dir = std::getenv("ORVANTI_X11_SESSION");
        if (!dir) return {};
        std::ifstream file(std::string(dir) + "/display");
        std::string display;
        std::getline(file, display);
        return display;
    }
    // The application object of the test process, made once DISPLAY names the session.
    virtual void makeApplication() { application(); }

    // Waits, handing out X events and Qt events, until the condition holds; false after the
    // bound. Each round waits for the server to say something or polls it again after 50 ms.
    bool waitUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (true) {
            x11->dispatch();
            QCoreApplication::processEvents();
            if (condition()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            x11->waitReadable(std::chrono::milliseconds(50));
        }
    }

    // Makes sure the server has handled everything sent so far, and hands out what it said.
    void settle() {
        x11::XcbPtr<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(x11->xcb(), xcb_get_input_focus(x11->xcb()), nullptr));
        x11->dispatch();
        QCoreApplication::processEvents();
    }

    static void xdotool(const QStringList& args) {
        ASSERT_EQ(QProcess::execute("xdotool", args), 0) << args.join(' ').toStdString();
    }

    std::optional<xcb_window_t> active() const { return desktop->activeWindow(); }

    // A window of this process, as the program's own windows are; none when it did not show.
    std::optional<xcb_window_t> openOwnWindow(int x, int y, int w, int h) {
        auto* c = x11->xcb();
        const xcb_window_t id = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, x11->root(), static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w),
                          static_cast<std::uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const auto pid = static_cast<std::uint32_t>(getpid());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, x11->ewmh()->_NET_WM_PID,
                            XCB_ATOM_CARDINAL, 32, 1, &pid);
        std::uint32_t hints[18] = {1 | 2, static_cast<std::uint32_t>(x),
                                   static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(w),
                                   static_cast<std::uint32_t>(h)};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        const std::uint32_t motif[5] = {2, 0, 0, 0, 0};
        const xcb_atom_t motifAtom = x11->atom("_MOTIF_WM_HINTS");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, motifAtom, motifAtom, 32, 5, motif);
        xcb_map_window(c, id);
        x11->flush();
        if (!waitUntil([&] {
                auto client = desktop->client(id);
                return client && client->viewable && client->frame == Rect(x, y, w, h);
            })) {
            return std::nullopt;
        }
        return id;
    }

    // The on-screen list restricted to the given processes' windows.
    std::vector<platform::WindowInfo> windowsOf(std::initializer_list<platform::Pid> pids) const {
        std::vector<platform::WindowInfo> mine;
        for (const auto& w : windowServer->onScreenWindows()) {
            for (auto pid : pids) {
                if (w.ownerPid == pid) mine.push_back(w);
            }
        }
        return mine;
    }

    SystemClock desktopClock;  // the desktop view's, whatever clock a test steps by hand
    std::unique_ptr<x11::X11Connection> x11;
    std::unique_ptr<x11::X11Desktop> desktop;
    std::unique_ptr<x11::X11WindowServer> windowServer;
    std::unique_ptr<x11::X11Workspace> workspace;
    std::unique_ptr<x11::X11Accessibility> accessibility;
};

}  // namespace orvanti::testing
