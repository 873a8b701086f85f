// The onboarding window with a window manager: kept above other windows while it floats, at the
// normal level otherwise, without ever leaving the screen on the way.
#include <xcb/xcb_ewmh.h>

#include <QWidget>
#include <algorithm>

#include "app/onboarding_window.h"
#include "desktop_session.h"

namespace orvanti::testing {
namespace {

class Onboarding : public DesktopSession {
protected:
    // Whether the window manager keeps the window above others.
    bool keptAbove(xcb_window_t window) {
        auto* ewmh = x11->ewmh();
        xcb_ewmh_get_atoms_reply_t states;
        if (!xcb_ewmh_get_wm_state_reply(ewmh, xcb_ewmh_get_wm_state(ewmh, window), &states,
                                         nullptr)) {
            return false;
        }
        const bool above = std::find(states.atoms, states.atoms + states.atoms_len,
                                     ewmh->_NET_WM_STATE_ABOVE) != states.atoms + states.atoms_len;
        xcb_ewmh_get_atoms_reply_wipe(&states);
        return above;
    }
};

TEST_F(Onboarding, FloatingKeepsTheShownWindowAboveOthers) {
    OnboardingWindow window({std::make_unique<QWidget>(), nullptr}, {}, nullptr);
    window.move(100, 100);
    window.show();
    const auto id = static_cast<xcb_window_t>(window.winId());
    ASSERT_TRUE(waitUntil([&] { return active() == id; }));
    EXPECT_FALSE(keptAbove(id));

    window.setFloating(true);
    EXPECT_TRUE(waitUntil([&] { return keptAbove(id); }));
    EXPECT_TRUE(viewable(id)) << "the level changes in place";

    // Another window raised over it stays below it.
    TestClient other;
    const auto covering = other.window(50, 50, 1000, 800, "kitty");
    ASSERT_TRUE(waitUntil([&] { return active() == covering; }));
    const auto stack = stackingList();
    const auto position = [&](xcb_window_t w) { return std::find(stack.begin(), stack.end(), w); };
    EXPECT_GT(position(id), position(covering));

    window.setFloating(false);
    EXPECT_TRUE(waitUntil([&] { return !keptAbove(id); }));
    EXPECT_TRUE(viewable(id));
}

}  // namespace
}  // namespace orvanti::testing
