// The gaze dot on a real X server: where it lands, that no window list sees it, that it takes no
// focus, and that a click on it reaches the window below as the user's click.
#include "platform/linux/desktop/gaze_dot.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRegion>
#include <QWidget>
#include <algorithm>

#include "core/clock.h"
#include "desktop_session.h"
#include "platform/linux/x11/x11_compositor.h"
#include "platform/linux/x11/x11_system_events.h"

namespace orvanti::testing {
namespace {

using Dot = DesktopSession;

TEST_F(Dot, CentredOnThePointOnEitherMonitorOrOutOfSight) {
    desktop::GazeDot dot(QColor(10, 132, 255));
    // 5000 lies beyond both monitors. The dot is still placed there, just out of sight.
    dot.show({5000, 100});
    ASSERT_NE(dot.window(), nullptr) << "off every screen the dot goes there, out of sight";
    const auto id = static_cast<xcb_window_t>(dot.window()->winId());
    // The dot is 26×26, centred on the point: 5000−13 = 4987 and 100−13 = 87.
    EXPECT_EQ(dot.frame(), Rect(4987, 87, 26, 26));
    // Polled until the server's geometry agrees with the dot's own record.
    EXPECT_TRUE(waitUntil([&] { return serverFrame(id) == Rect(4987, 87, 26, 26); }));

    dot.show({100, 100});
    ASSERT_TRUE(waitUntil([&] { return viewable(id); }));
    EXPECT_EQ(dot.frame(), Rect(87, 87, 26, 26));
    EXPECT_TRUE(waitUntil([&] { return serverFrame(id) == Rect(87, 87, 26, 26); }));

    // A point on the second monitor: 2000−13 = 1987 and 540−13 = 527.
    dot.show({2000, 540});
    EXPECT_EQ(dot.frame(), Rect(1987, 527, 26, 26));
    EXPECT_TRUE(waitUntil([&] { return serverFrame(id) == Rect(1987, 527, 26, 26); }));

    // Left of every screen, the dot still moves there (−20−13 = −33) rather than staying at the
    // last point.
    dot.show({-20, 100});
    EXPECT_EQ(dot.frame(), Rect(-33, 87, 26, 26)) << "not frozen where the eyes were last seen";
    EXPECT_TRUE(waitUntil([&] { return serverFrame(id) == Rect(-33, 87, 26, 26); }));
    dot.hide();
    EXPECT_TRUE(waitUntil([&] { return !viewable(id); }));
    // Once hidden, the dot reports no frame.
    EXPECT_EQ(dot.frame(), std::nullopt);
}

// Xvfb runs no compositor: the dot reads as the accent dot, opaque; with one it is translucent.
TEST_F(Dot, OpaqueAccentWithoutACompositor) {
    EXPECT_FALSE(x11::compositorRunning(*x11));
    // A compositing manager is whoever owns the screen's _NET_WM_CM_S selection.
    auto* c = x11->xcb();
    // A 1×1 input-only window serves only to own the selection.
    const xcb_window_t owner = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, x11->root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, owner, x11->atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
    EXPECT_TRUE(x11::compositorRunning(*x11));
    // Destroying the owner drops the selection, so no compositor is seen again.
    xcb_destroy_window(c, owner);
    EXPECT_FALSE(x11::compositorRunning(*x11));

    const QColor accent(30, 122, 85);
    bool composited = false;
    // The callback tells the dot whether a compositor runs, so the test can switch looks without
    // one.
    desktop::GazeDot dot(accent, [&] { return composited; });
    dot.show({100, 100});
    ASSERT_NE(dot.window(), nullptr);
    EXPECT_EQ(dot.fill(), accent);
    const QImage opaque = dot.window()->grab().toImage();
    // (13, 13) is the centre of the 26-pixel window.
    EXPECT_EQ(opaque.pixelColor(13, 13), accent) << "the accent itself, not a darkened disc";
    // Edge and bottom pixels of the disc are fully opaque: without a compositor there is no alpha
    // blending.
    for (const QPoint p : {QPoint(0, 13), QPoint(1, 13), QPoint(13, 25)}) {
        EXPECT_EQ(opaque.pixelColor(p).alpha(), 255) << "no half-covered edge to darken";
    }
    // The round look comes from the window's shape mask, which leaves the corners outside.
    const QRegion shape = dot.window()->mask();
    EXPECT_TRUE(shape.contains(QPoint(13, 13)));
    EXPECT_FALSE(shape.contains(QPoint(0, 0))) << "round: the window's shape clears the corners";

    // The look is chosen each time the dot appears.
    dot.hide();
    // Changed while the dot is hidden, so it takes effect on the next show().
    composited = true;
    dot.show({100, 100});
    // With a compositor the fill is the accent at about 0.7 alpha.
    EXPECT_NEAR(dot.fill().alphaF(), 0.7, 0.01);
    EXPECT_NEAR(dot.window()->grab().toImage().pixelColor(13, 13).alphaF(), 0.7, 0.01);
}

TEST_F(Dot, UnlistedUnfocusedAndClickedThroughAsTheUsersClick) {
    SystemClock clock;
    x11::X11SystemEvents events(*desktop, clock);
    std::vector<std::optional<Point>> clicks;
    // Records where the left button goes down, as the system's events report it.
    auto subscription = events.observeLeftMouseDown([&](auto p) { clicks.push_back(p); });
    TestClient client;
    const auto other = client.window(300, 300, 200, 200, "other");
    // Created last, this window takes focus, which the next line waits for.
    const auto below = client.window(200, 150, 400, 300, "below");
    ASSERT_TRUE(waitUntil([&] { return active() == below; }));

    desktop::GazeDot dot(QColor(10, 132, 255));
    dot.show({400, 300});
    const auto id = static_cast<xcb_window_t>(dot.window()->winId());
    ASSERT_TRUE(waitUntil([&] { return viewable(id); }));
    settle();

    // The dot must not appear in the window manager's client list or among the on-screen windows
    // this program enumerates.
    const auto list = stackingList();
    EXPECT_NE(std::find(list.begin(), list.end(), below), list.end());
    EXPECT_EQ(std::find(list.begin(), list.end(), id), list.end()) << "the window manager never "
                                                                      "lists the dot";
    for (const auto& w : windowServer->onScreenWindows()) {
        EXPECT_NE(w.number, static_cast<platform::WindowNumber>(id));
    }
    EXPECT_EQ(active(), below) << "showing the dot takes no focus";

    // Focus elsewhere, then a click on the dot's centre: the window below gets it and is focused.
    ASSERT_TRUE(desktop->activate(other));
    ASSERT_TRUE(waitUntil([&] { return active() == other; }));
    // (250, 200) lies inside "below" (200–600, 150–450) and outside "other" (300–500, 300–500).
    dot.show({250, 200});
    settle();
    // The click reaches the window below the dot, is counted by the test client there, and gives
    // that window focus.
    xdotool({"mousemove", "250", "200", "click", "1"});
    ASSERT_TRUE(
        waitUntil([&] { return client.command("clicks " + std::to_string(below)) == "1"; }));
    EXPECT_TRUE(waitUntil([&] { return active() == below; }));
    ASSERT_TRUE(waitUntil([&] { return !clicks.empty(); }));
    // The observer sees one click at the dot's centre.
    EXPECT_EQ(clicks, (std::vector<std::optional<Point>>{Point{250, 200}}))
        << "a click through the dot is the user's click, not one on this program's window";
    // The click passes through without hiding the dot.
    EXPECT_TRUE(dot.window()->isVisible());
}

}  // namespace
}  // namespace orvanti::testing
