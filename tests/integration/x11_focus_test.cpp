// The focus manager on the real X11 implementations: focus moves between real windows of two
// processes on two monitors.
#include "focus/focus_manager.h"
#include "platform/displays.h"
#include "platform/linux/session/qt_executor.h"
#include "platform/permissions.h"
#include "platform/sim/permissions.h"
#include "x11_session.h"

namespace orvanti::testing {
namespace {

class X11Focus : public X11Session {
protected:
    void SetUp() override {
        X11Session::SetUp();
        trust = std::make_unique<x11::X11AccessibilityTrust>(*x11);
        platform::Permissions::configure(clock, *trust, camera);
        source = std::make_unique<x11::X11DisplaySource>(*x11);
        displays = Displays::all(*source);
        ASSERT_EQ(displays.size(), 2u);
        focus = std::make_unique<FocusManager>(main, *source, *windowServer, *workspace,
                                               *accessibility);
    }
    void TearDown() override {
        focus.reset();
        platform::Permissions::unconfigure();
    }

    const Display& left() const { return displays[0]; }
    const Display& right() const { return displays[1]; }

    SystemClock clock;
    sim::CameraAccess camera;
    session::QtExecutor main;
    std::unique_ptr<x11::X11AccessibilityTrust> trust;
    std::unique_ptr<x11::X11DisplaySource> source;
    std::vector<Display> displays;
    std::unique_ptr<FocusManager> focus;
};

TEST_F(X11Focus, MovesFocusBetweenWindowsOnTwoMonitors) {
    EXPECT_TRUE(trust->isTrusted()) << "an EWMH window manager runs";
    TestClient terminal, editor;
    const auto term = terminal.window(200, 200, 800, 600, "kitty");
    const auto back = editor.window(2000, 100, 600, 400, "Code");
    const auto front = editor.window(3000, 500, 600, 400, "Code");
    ASSERT_TRUE(waitUntil([&] { return active() == front; }));
    EXPECT_EQ(focus->focusedDisplay(displays), right());

    // Looking at the left display: its only window gets focus, the pointer its centre.
    focus->focus(left(), displays, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return active() == term; }));
    EXPECT_EQ(windowServer->pointerPosition(), (Point{600, 500}));
    EXPECT_EQ(focus->focusedDisplay(displays), left());

    // Back to the right display with a gaze point on the window behind: that one, not the last
    // focused one, is raised.
    focus->focus(right(), displays, Point{2300, 300});
    ASSERT_TRUE(waitUntil([&] { return active() == back; }));
    EXPECT_EQ(windowServer->pointerPosition(), (Point{2300, 300}));
    EXPECT_EQ(windowsOf({terminal.pid(), editor.pid()}).front().number, back);

    // Within the display: the gaze on the other window there makes it the target, and applying
    // the target focuses it.
    const auto target = focus->target(Point{3300, 700});
    ASSERT_TRUE(target);
    EXPECT_EQ(x11::X11Accessibility::windowOf(target->window.element), front);
    EXPECT_EQ(target->frame, Rect(3000, 500, 600, 400));
    focus->apply(*target, displays, false);
    ASSERT_TRUE(waitUntil([&] { return active() == front; }));

    // Returning to the left display without a gaze point finds the terminal again.
    focus->focus(left(), displays, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return active() == term; }));
}

TEST_F(X11Focus, AWindowWithoutItsProcessIdGetsFocusFromAHeadTurn) {
    TestClient old, editor;
    const auto logo = old.window(300, 200, 700, 500, "XLogo", "normal", false);
    const auto code = editor.window(2200, 200, 800, 600, "Code");
    ASSERT_TRUE(waitUntil([&] { return active() == code; }));
    // The server names the owner of a local client's window.
    EXPECT_EQ(desktop->pidOf(logo), old.pid());
    EXPECT_EQ(windowsOf({old.pid()}).size(), 1u);

    // A turn to the left display: the window there gets focus, the pointer its centre.
    focus->focus(left(), displays, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return active() == logo; }));
    EXPECT_EQ(windowServer->pointerPosition(), (Point{650, 450}));
    EXPECT_EQ(focus->focusedDisplay(displays), left());
    ASSERT_TRUE(focus->focusedWindow());
    EXPECT_EQ(focus->focusedWindow()->pid, old.pid());

    // And back, and once more with a gaze point on it.
    focus->focus(right(), displays, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return active() == code; }));
    focus->focus(left(), displays, Point{500, 400});
    ASSERT_TRUE(waitUntil([&] { return active() == logo; }));
}

TEST_F(X11Focus, TheKeptWindowViewFollowsMovesResizesUnmapsAndRestacking) {
    TestClient client;
    const auto a = client.window(100, 100, 600, 400, "A");
    const auto b = client.window(1000, 100, 600, 400, "B");
    ASSERT_TRUE(waitUntil([&] { return active() == b; }));
    auto targetWindow = [&](Point p) -> std::optional<xcb_window_t> {
        auto t = focus->target(p);
        if (!t) return std::nullopt;
        return x11::X11Accessibility::windowOf(t->window.element);
    };
    ASSERT_EQ(targetWindow({400, 300}), a);

    // Each change is asked of the window manager, which has done it when xdotool returns; the
    // very next query knows it, with no event loop turn in between.
    xdotool({"windowmove", "--sync", QString::number(a), "200", "600"});
    EXPECT_EQ(desktop->client(a)->frame, Rect(200, 600, 600, 400));
    EXPECT_EQ(targetWindow({400, 300}), std::nullopt) << "moved away";
    EXPECT_EQ(targetWindow({500, 800}), a);

    xdotool({"windowsize", "--sync", QString::number(a), "300", "200"});
    EXPECT_EQ(desktop->client(a)->frame, Rect(200, 600, 300, 200));
    EXPECT_EQ(targetWindow({650, 750}), std::nullopt) << "no longer that wide";
    EXPECT_EQ(targetWindow({350, 700}), a);

    xdotool({"windowunmap", "--sync", QString::number(a)});
    EXPECT_FALSE(desktop->client(a) && desktop->client(a)->viewable);
    EXPECT_EQ(targetWindow({350, 700}), std::nullopt) << "unmapped";
    xdotool({"windowmap", "--sync", QString::number(a)});
    EXPECT_TRUE(waitUntil([&] { return windowsOf({client.pid()}).size() == 2; }));

    // Over each other: the one in front is the one raised last.
    xdotool({"windowmove", "--sync", QString::number(a), "1100", "200"});
    for (auto w : {b, a, b}) {
        xdotool({"windowactivate", "--sync", QString::number(w)});
        EXPECT_EQ(windowsOf({client.pid()}).front().number, w);
        EXPECT_EQ(focus->focusedWindow()->element, x11::X11Accessibility::windowElement(w));
    }

    // With nothing changing, a query asks the server nothing, however many windows there are.
    TestClient crowd;
    for (int i = 0; i < 40; ++i) crowd.window(40 * i, 900, 30, 30, "crowd");
    settle();
    focus->target({400, 300});
    const auto before = desktop->roundTrips();
    focus->target({400, 300});
    EXPECT_EQ(desktop->roundTrips() - before, 0u);
}

TEST_F(X11Focus, TheDesktopBackgroundIsNeverTheFocusedWindow) {
    TestClient shell, editor;
    const auto background = shell.window(0, 0, 1920, 1080, "desktop", "desktop");
    const auto window = editor.window(200, 200, 800, 600, "Code");
    ASSERT_TRUE(waitUntil([&] { return active() == window; }));

    // A click on the background activates the desktop window; nothing counts as focused then.
    xdotool({"mousemove", "--sync", "1500", "950", "click", "1"});
    ASSERT_TRUE(waitUntil([&] { return active() == background; }));
    EXPECT_FALSE(workspace->frontmostApplication());
    EXPECT_FALSE(focus->focusedWindow());

    // The window under the gaze is a target: no focused window holds it back.
    const auto target = focus->target(Point{600, 500});
    ASSERT_TRUE(target);
    EXPECT_EQ(x11::X11Accessibility::windowOf(target->window.element), window);

    // Focus moving to the display raises its window instead of leaving the background focused.
    focus->focus(left(), displays, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return active() == window; }));
    EXPECT_EQ(focus->focusedDisplay(displays), left());
}

}  // namespace
}  // namespace orvanti::testing
