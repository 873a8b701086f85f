// The calibration overlay on a real server with a window manager: it covers its monitor, takes
// the keyboard from the focused window, and every key a real keyboard sends reaches it as the same
// stored key code the hot-key table gives that key, shifted or not.
#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <optional>
#include <sstream>

#include "platform/linux/x11/x11_keys.h"
#include "x11_session.h"

namespace orvanti::testing {
namespace {

class OverlayKeys : public X11Session {
protected:
    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.closeWriteChannel();
            if (!app.waitForFinished(5000)) app.kill();
        }
        if (symbols) xcb_key_symbols_free(symbols);
    }

    // Starts the program with the overlay on the display at `index`; its first line.
    std::string start(int index) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        app.setProcessEnvironment(env);
        app.start(OVERLAY_KEYS_APP, {QString::number(index)});
        EXPECT_TRUE(app.waitForStarted(5000));
        return line();
    }

    // The program's next line; empty after ten seconds without one.
    std::string line() {
        while (!app.canReadLine()) {
            if (!app.waitForReadyRead(10000)) return {};
        }
        return app.readLine().trimmed().toStdString();
    }

    xcb_keycode_t keycode(xcb_keysym_t keysym) {
        if (!symbols) symbols = xcb_key_symbols_alloc(x11->xcb());
        x11::XcbPtr<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, keysym));
        return codes ? codes.get()[0] : 0;
    }

    void fake(std::uint8_t type, xcb_keycode_t code) {
        xcb_test_fake_input(x11->xcb(), type, code, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    }

    // Presses the key (with Shift held when asked) and returns the code the overlay handed out
    // before the key's release came through; none when it handed out nothing.
    std::optional<int> press(xcb_keycode_t code, bool shifted = false) {
        const xcb_keycode_t shift = keycode(XK_Shift_L);
        if (shifted) fake(XCB_KEY_PRESS, shift);
        fake(XCB_KEY_PRESS, code);
        fake(XCB_KEY_RELEASE, code);
        if (shifted) fake(XCB_KEY_RELEASE, shift);
        x11->flush();
        std::optional<int> received;
        const std::string released = "release " + std::to_string(code);
        for (std::string l = line(); l != released; l = line()) {
            if (l.empty()) {
                ADD_FAILURE() << "no release of keycode " << int(code);
                return std::nullopt;
            }
            if (l.rfind("code ", 0) == 0) received = std::stoi(l.substr(5));
        }
        return received;
    }

    QProcess app;
    xcb_key_symbols_t* symbols = nullptr;
};

TEST_F(OverlayKeys, TheOverlayTakesTheKeyboardAndAgreesWithTheHotKeyTable) {
    TestClient other;
    const auto focused = other.window(200, 200, 600, 400, "kitty");
    ASSERT_TRUE(waitUntil([&] { return active() == focused; }));

    const std::string opened = start(1);  // the second monitor, at 1920,0
    std::istringstream fields(opened);
    std::string word;
    int x = 0, y = 0, w = 0, h = 0;
    fields >> word >> x >> y >> w >> h;
    ASSERT_EQ(word, "open") << opened;
    EXPECT_EQ((std::array{x, y, w, h}), (std::array{1920, 0, 1920, 1080}));

    int compared = 0;
    std::vector<std::uint16_t> keypad;
    for (std::uint16_t code = 0; code < 128; ++code) {
        const auto keysym = x11::keysymForKeyCode(code);
        if (!keysym) continue;
        const auto key = keycode(*keysym);
        if (!key) continue;  // not on this keyboard map
        if (*keysym >= XK_KP_Space && *keysym <= XK_KP_9 && *keysym != XK_KP_Enter) {
            keypad.push_back(code);  // these need NumLock
            continue;
        }
        // Qt flags keypad keys only up to KP_9, so the keypad's = (which PC keyboards seldom
        // have) arrives as the main = key.
        const int expected = *keysym == XK_KP_Equal ? 0x18 : code;
        EXPECT_EQ(press(key), expected) << "keysym 0x" << std::hex << *keysym;
        EXPECT_EQ(press(key, true), expected) << "shifted keysym 0x" << std::hex << *keysym;
        ++compared;
    }
    const auto numLock = keycode(XK_Num_Lock);
    ASSERT_NE(numLock, 0);
    fake(XCB_KEY_PRESS, numLock);
    fake(XCB_KEY_RELEASE, numLock);
    for (auto code : keypad) {
        EXPECT_EQ(press(keycode(*x11::keysymForKeyCode(code))), code)
            << "keypad keysym 0x" << std::hex << *x11::keysymForKeyCode(code);
        ++compared;
    }
    fake(XCB_KEY_PRESS, numLock);  // NumLock off again for the other tests
    fake(XCB_KEY_RELEASE, numLock);
    x11->flush();
    EXPECT_GT(compared, 80) << "most of the table is on the keyboard map";
}

}  // namespace
}  // namespace orvanti::testing
