// A calibration run on a real server with a window manager: the overlay covers one monitor after
// the other, takes the keyboard from the window the user works in, and gives it back when the run
// ends.
#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <array>
#include <sstream>

#include "x11_session.h"

namespace orvanti::testing {
namespace {

struct Opened {
    std::array<int, 4> geometry{};
    xcb_window_t window = 0;
};

class CalibrationRun : public X11Session {
protected:
    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.closeWriteChannel();
            if (!app.waitForFinished(5000)) app.kill();
        }
    }

    void start() {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        app.setProcessEnvironment(env);
        app.start(CALIBRATION_RUN_APP);
        ASSERT_TRUE(app.waitForStarted(5000));
    }

    // The program's next line; empty after fifteen seconds without one.
    std::string line() {
        while (!app.canReadLine()) {
            if (!app.waitForReadyRead(15000)) return {};
        }
        return app.readLine().trimmed().toStdString();
    }

    // The next overlay the program reports.
    std::optional<Opened> opened() {
        const std::string text = line();
        std::istringstream fields(text);
        std::string word;
        Opened o;
        fields >> word >> o.geometry[0] >> o.geometry[1] >> o.geometry[2] >> o.geometry[3] >>
            o.window;
        if (word != "open" || !fields) {
            ADD_FAILURE() << "expected an overlay, got: " << text;
            return std::nullopt;
        }
        return o;
    }

    void press(xcb_keysym_t keysym) {
        auto* symbols = xcb_key_symbols_alloc(x11->xcb());
        x11::XcbPtr<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, keysym));
        xcb_key_symbols_free(symbols);
        ASSERT_TRUE(codes);
        for (auto type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
            xcb_test_fake_input(x11->xcb(), type, codes.get()[0], XCB_CURRENT_TIME, XCB_WINDOW_NONE,
                                0, 0, 0);
        }
        x11->flush();
    }

    // The window with the server's input focus.
    xcb_window_t inputFocus() {
        x11::XcbPtr<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(x11->xcb(), xcb_get_input_focus(x11->xcb()), nullptr));
        return reply ? reply->focus : xcb_window_t{XCB_WINDOW_NONE};
    }

    QProcess app;
};

TEST_F(CalibrationRun, TheOverlayCoversEachMonitorInTurnAndEscapeGivesTheFocusBack) {
    TestClient other;
    const auto focused = other.window(200, 200, 600, 400, "kitty");
    ASSERT_TRUE(waitUntil([&] { return active() == focused && inputFocus() == focused; }));

    start();
    const auto left = opened();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->geometry, (std::array{0, 0, 1920, 1080}));
    ASSERT_TRUE(waitUntil([&] { return inputFocus() == left->window; }))
        << "the overlay takes the keyboard";

    // Space reaches the overlay, not the focused window: the dots run, and the next monitor's
    // overlay comes up when they are done.
    press(XK_space);
    const auto right = opened();
    ASSERT_TRUE(right);
    EXPECT_EQ(right->geometry, (std::array{1920, 0, 1920, 1080}));
    EXPECT_NE(right->window, left->window);
    ASSERT_TRUE(waitUntil([&] { return inputFocus() == right->window; }));

    press(XK_Escape);
    EXPECT_EQ(line(), "finished none");
    EXPECT_TRUE(waitUntil([&] { return active() == focused && inputFocus() == focused; }))
        << "active 0x" << std::hex << active().value_or(0) << ", input focus 0x" << inputFocus();
}

}  // namespace
}  // namespace orvanti::testing
