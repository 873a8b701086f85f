// The onboarding window with a window manager: a fixed window without minimise or maximise, kept
// above other windows while it floats, at the normal level otherwise, without ever leaving the
// screen on the way. An alert is fixed the same way.
#include <xcb/xcb_ewmh.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "app/onboarding_window.h"
#include "desktop_session.h"
#include "platform/linux/desktop/message_box_alerts.h"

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
    // The _MOTIF_WM_HINTS words: flags, functions, decorations, ….
    std::vector<std::uint32_t> motifHints(xcb_window_t window) {
        auto* c = x11->xcb();
        const auto atom = x11->atom("_MOTIF_WM_HINTS");
        x11::XcbPtr<xcb_get_property_reply_t> r(xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 5), nullptr));
        if (!r) return {};
        auto* first = static_cast<std::uint32_t*>(xcb_get_property_value(r.get()));
        return {first, first + xcb_get_property_value_length(r.get()) / 4};
    }
    // The names of the actions the window manager allows on the window.
    QStringList allowedActions(xcb_window_t window) {
        auto* ewmh = x11->ewmh();
        xcb_ewmh_get_atoms_reply_t actions;
        if (!xcb_ewmh_get_wm_allowed_actions_reply(
                ewmh, xcb_ewmh_get_wm_allowed_actions(ewmh, window), &actions, nullptr)) {
            return {};
        }
        QStringList names;
        auto* c = x11->xcb();
        for (std::uint32_t i = 0; i < actions.atoms_len; ++i) {
            x11::XcbPtr<xcb_get_atom_name_reply_t> name(
                xcb_get_atom_name_reply(c, xcb_get_atom_name(c, actions.atoms[i]), nullptr));
            if (name) {
                names << QString::fromLatin1(xcb_get_atom_name_name(name.get()),
                                             xcb_get_atom_name_name_length(name.get()));
            }
        }
        xcb_ewmh_get_atoms_reply_wipe(&actions);
        return names;
    }
};

// What a fixed window asks of the window manager: a fixed size, and neither minimise nor maximise
// among the Motif functions and decorations. openbox honours the size and refuses maximise and
// resizing, but reads neither minimise nor maximise from the Motif hints (by design): it allows
// minimise and its title bar still draws both buttons.
TEST_F(Onboarding, FixedWindowsAskForNoMinimiseOrMaximise) {
    OnboardingWindow window({std::make_unique<QWidget>(), nullptr}, {}, nullptr);
    window.show();
    desktop::MessageBoxAlerts alerts;
    alerts.show({"Couldn't save diagnostics", "Disk full", "OK"}, nullptr);
    QWidget* box = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* w : QApplication::topLevelWidgets()) {
            if (w->inherits("QMessageBox") && w->isVisible()) box = w;
        }
        return box != nullptr;
    }));
    for (QWidget* w : {static_cast<QWidget*>(&window), box}) {
        const auto id = static_cast<xcb_window_t>(w->winId());
        ASSERT_TRUE(waitUntil([&] { return viewable(id); }));
        const auto hints = motifHints(id);
        ASSERT_GE(hints.size(), 3u);
        constexpr std::uint32_t functions = 1, minimiseFn = 0x8, maximiseFn = 0x10;
        constexpr std::uint32_t decorations = 2, minimise = 0x20, maximise = 0x40;
        ASSERT_EQ(hints[0] & (functions | decorations), functions | decorations);
        EXPECT_EQ(hints[1] & (minimiseFn | maximiseFn), 0u) << w->windowTitle().toStdString();
        EXPECT_EQ(hints[2] & (minimise | maximise), 0u) << w->windowTitle().toStdString();
        EXPECT_EQ(w->minimumSize(), w->maximumSize()) << "fixed";
        const auto allowed = allowedActions(id);
        EXPECT_FALSE(allowed.contains("_NET_WM_ACTION_RESIZE"));
        EXPECT_FALSE(allowed.contains("_NET_WM_ACTION_MAXIMIZE_HORZ"));
        EXPECT_TRUE(allowed.contains("_NET_WM_ACTION_CLOSE"));
    }
    box->close();
}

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
