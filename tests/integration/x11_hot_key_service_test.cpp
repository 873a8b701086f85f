// The global hot key against a real server: grabbed, pressed through XTest by another client,
// unaffected by CapsLock, and refused quietly when another client holds the combination.
#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>

#include "platform/hot_key_service.h"
#include "platform/linux/session/qt_executor.h"
#include "platform/linux/x11/x11_hot_key_service.h"
#include "x11_session.h"

namespace orvanti::testing {
namespace {

using platform::hot_key_modifier::command;
using platform::hot_key_modifier::shift;

class X11HotKey : public X11Session {
protected:
    // Presses the keys through XTest, then makes sure the server has handled them.
    void press(const char* keys) {
        xdotool({"key", keys});
        settle();
    }
};

TEST_F(X11HotKey, PressesReachTheActionOnTheMainQueueWhateverTheLockState) {
    session::QtExecutor main;
    x11::X11HotKeyService hotKey(*x11, main);
    int presses = 0;
    ASSERT_TRUE(hotKey.registerHotKey(5, shift | command, [&] { ++presses; }));  // ⇧⌘G

    press("super+shift+g");
    ASSERT_TRUE(waitUntil([&] { return presses == 1; }));
    press("super+g");
    press("Caps_Lock");  // locks on: the grab's lock variants still match
    press("super+shift+g");
    press("Caps_Lock");
    ASSERT_TRUE(waitUntil([&] { return presses == 2; }));

    // A new combination replaces the old one at once.
    ASSERT_TRUE(hotKey.registerHotKey(0x23, command, [&] { presses += 10; }));  // ⌘P
    press("super+shift+g");
    press("super+p");
    ASSERT_TRUE(waitUntil([&] { return presses == 12; }));

    hotKey.unregisterHotKey();
    press("super+p");
    EXPECT_EQ(presses, 12);
}

TEST_F(X11HotKey, ACombinationHeldByAnotherClientIsRefusedQuietly) {
    // Another client grabs Super+H first.
    auto other = x11::X11Connection::open();
    ASSERT_TRUE(other);
    auto* symbols = xcb_key_symbols_alloc(other->xcb());
    x11::XcbPtr<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, XK_h));
    xcb_key_symbols_free(symbols);
    ASSERT_TRUE(codes);
    const std::uint16_t super = 0x40;
    x11::XcbPtr<xcb_generic_error_t> error(xcb_request_check(
        other->xcb(), xcb_grab_key_checked(other->xcb(), 0, other->root(), super, codes.get()[0],
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    ASSERT_FALSE(error);

    session::QtExecutor main;
    x11::X11HotKeyService hotKey(*x11, main);
    int presses = 0;
    EXPECT_FALSE(hotKey.registerHotKey(4, command, [&] { ++presses; }));  // ⌘H
    EXPECT_FALSE(x11->failed()) << "the refusal leaves the connection working";
    EXPECT_FALSE(hotKey.registerHotKey(0x34, command, [&] { ++presses; }))
        << "a key code without a key is refused too";

    ASSERT_TRUE(hotKey.registerHotKey(5, shift | command, [&] { ++presses; }));
    press("super+shift+g");
    EXPECT_TRUE(waitUntil([&] { return presses == 1; }));
}

}  // namespace
}  // namespace orvanti::testing
