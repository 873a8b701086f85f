// Split panes of real applications, found and focused through AT-SPI by the focus manager: a Qt
// program with two text panes (also below a focused tab container), and a split terminator
// window.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>

#include "focus/focus_manager.h"
#include "integration/a11y_bus.h"
#include "integration/split_apps.h"
#include "integration/x11_session.h"
#include "platform/displays.h"
#include "platform/linux/atspi/atspi_bridge.h"
#include "platform/linux/atspi/desktop_accessibility.h"
#include "platform/linux/session/qt_executor.h"
#include "platform/linux/x11/x11_display_source.h"
#include "platform/sim/permissions.h"

namespace orvanti::testing {
namespace {

using atspi::AtspiNode;
using atspi::AtspiRole;

// An application the test started, ended with the test.
class App : public AppProcess {
public:
    App(const QString& program, const QStringList& args) : AppProcess(program, args) {
        EXPECT_TRUE(started()) << program.toStdString();
    }
};

// The session's window server, counting the clicks the focus manager posts.
class ClickCounter final : public platform::WindowServer {
public:
    explicit ClickCounter(platform::WindowServer& server) : server_(server) {}
    std::vector<platform::WindowInfo> onScreenWindows() const override {
        return server_.onScreenWindows();
    }
    std::optional<Point> pointerPosition() const override { return server_.pointerPosition(); }
    void warpPointer(Point p) override { server_.warpPointer(p); }
    bool postLeftClick(Point p) override {
        ++clicks;
        return server_.postLeftClick(p);
    }
    int clicks = 0;

private:
    platform::WindowServer& server_;
};

class PaneFocus : public X11Session {
protected:
    void SetUp() override {
        ASSERT_TRUE(A11yBus::ensure()) << "no accessibility bus";
        X11Session::SetUp();
        if (HasFatalFailure()) return;
        bridge = std::make_unique<atspi::AtspiBridge>();
        ASSERT_TRUE(bridge->available());
        ax = std::make_unique<atspi::DesktopAccessibility>(*desktop, *accessibility, *bridge);
        displaySource = std::make_unique<x11::X11DisplaySource>(*x11);
        permissions = std::make_unique<sim::PermissionsScope>(clock, trust, camera);
        clicks = std::make_unique<ClickCounter>(*windowServer);
        focus = std::make_unique<FocusManager>(executor, *displaySource, *clicks, *workspace, *ax);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override {
        focus.reset();
        permissions.reset();
    }

    // Waits until the application shows two text panes side by side or one above the other,
    // and gives them top-left first.
    std::vector<AtspiNode> twoPanes(platform::Pid pid) {
        std::vector<AtspiNode> panes;
        waitUntil([&] { return (panes = splitTextPanes(*bridge, pid)).size() == 2; });
        return panes;
    }

    std::string fileText(const QString& name) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll().toStdString();
    }

    void type(const std::string& text) {
        xdotool({"type", "--delay", "20", QString::fromStdString(text)});
    }

    void activate(platform::Pid pid) {
        ASSERT_TRUE(waitUntil([&] { return desktop->topmostWindow(pid).has_value(); }));
        xdotool({"windowactivate", "--sync", QString::number(*desktop->topmostWindow(pid))});
    }

    // Returns once the pane check of an apply() made now has run (timers fire in order).
    void passPaneCheck() {
        bool passed = false;
        auto marker = executor.after(2 * FocusManager::paneCheckDelay, [&] { passed = true; });
        ASSERT_TRUE(waitUntil([&] { return passed; }));
    }

    // A focus manager on its own bridge, which walks the tree for every focus query.
    struct Walker {
        explicit Walker(PaneFocus& t)
            : ax(*t.desktop, *t.accessibility, bridge),
              focus(t.executor, *t.displaySource, *t.windowServer, *t.workspace, ax) {}
        atspi::AtspiBridge bridge{atspi::AtspiBridge::FocusTracking::walk};
        atspi::DesktopAccessibility ax;
        FocusManager focus;
    };

    ManualClock clock;
    sim::AccessibilityTrust trust;
    sim::CameraAccess camera;
    session::QtExecutor executor;
    std::unique_ptr<atspi::AtspiBridge> bridge;
    std::unique_ptr<atspi::DesktopAccessibility> ax;
    std::unique_ptr<x11::X11DisplaySource> displaySource;
    std::unique_ptr<sim::PermissionsScope> permissions;
    std::unique_ptr<ClickCounter> clicks;
    std::unique_ptr<FocusManager> focus;
    QTemporaryDir dir;
};

QStringList paneArgs(const QTemporaryDir& dir) {
    return {dir.path(), "100", "100", "1200", "700"};
}

TEST_F(PaneFocus, FindsThePaneUnderThePointAndFocusesIt) {
    App app(SPLIT_PANES_APP, paneArgs(dir));
    auto panes = twoPanes(app.pid());
    ASSERT_EQ(panes.size(), 2u);
    const Rect left = *bridge->extents(panes[0]);
    const Rect right = *bridge->extents(panes[1]);
    ASSERT_LT(left.maxX(), right.minX() + 1);

    // The element at a point lies in the pane there: the pane's text or a part of it.
    auto hit = ax->elementAt(ax->applicationElement(app.pid()), right.center());
    ASSERT_TRUE(hit);
    auto chain = focus->ancestors(*hit);
    auto isRightPane = [&](const platform::Element& e) {
        return atspi::DesktopAccessibility::nodeOf(e) == panes[1];
    };
    EXPECT_TRUE(std::any_of(chain.begin(), chain.end(), isRightPane));
    EXPECT_EQ(ax->stringValue(chain.back(), platform::Attribute::role), platform::role::window);

    activate(app.pid());
    ASSERT_TRUE(waitUntil([&] { return bridge->focused(panes[0]) == true; }));

    // Looking at the other pane makes it the target; inside its margin or at the focused pane
    // itself, nothing is.
    auto target = focus->target(right.center());
    ASSERT_TRUE(target);
    ASSERT_TRUE(target->pane);
    EXPECT_EQ(atspi::DesktopAccessibility::nodeOf(*target->pane), panes[1]);
    EXPECT_FALSE(focus->target({right.minX() + 2, right.midY()}));
    EXPECT_FALSE(focus->target(left.center()));

    // The right pane takes focus only from a click: without clicks it stays where it was, with
    // them the fallback clicks its centre and typed keys arrive there.
    const auto displays = Displays::all(*displaySource);
    focus->apply(*target, displays, false);
    ASSERT_TRUE(waitUntil([&] { return bridge->focused(panes[0]) == true; }));
    focus->apply(*target, displays, true);
    ASSERT_TRUE(waitUntil([&] { return bridge->focused(panes[1]) == true; }));
    type("right");
    EXPECT_TRUE(waitUntil([&] { return fileText("right.txt") == "right"; }));

    // Back to the left pane, which takes focus when asked.
    auto back = focus->target(left.center());
    ASSERT_TRUE(back && back->pane);
    focus->apply(*back, displays, false);
    ASSERT_TRUE(waitUntil([&] { return bridge->focused(panes[0]) == true; }));
    type("left");
    EXPECT_TRUE(waitUntil([&] { return fileText("left.txt") == "left"; }));
    EXPECT_EQ(fileText("right.txt"), "right");
}

TEST_F(PaneFocus, FindsThePaneBelowAFocusedContainerAndChecksFocusWithTheSameAnswer) {
    App app(SPLIT_PANES_APP, QStringList{"--nested"} + paneArgs(dir));
    auto panes = twoPanes(app.pid());
    ASSERT_EQ(panes.size(), 2u);
    const Rect left = *bridge->extents(panes[0]);
    const Rect right = *bridge->extents(panes[1]);
    activate(app.pid());
    ASSERT_TRUE(waitUntil([&] { return bridge->focused(panes[0]) == true; }));
    // The scene: a container above the split reads focused as well as the left pane.
    bool containerFocused = false;
    for (auto up = bridge->parent(panes[0]); up && bridge->role(*up) != AtspiRole::window;
         up = bridge->parent(*up)) {
        containerFocused = containerFocused || bridge->focused(*up) == true;
    }
    ASSERT_TRUE(containerFocused);
    EXPECT_GT(bridge->focusEvents(), 0u);

    // Focus kept from events and focus found by walking the tree agree: the left pane holds it,
    // so the right pane is the target and the left one is not.
    Walker walker(*this);
    for (FocusManager* manager : {focus.get(), &walker.focus}) {
        auto target = manager->target(right.center());
        ASSERT_TRUE(target && target->pane);
        EXPECT_EQ(atspi::DesktopAccessibility::nodeOf(*target->pane), panes[1]);
        EXPECT_FALSE(manager->target(left.center()));
    }

    // The right pane takes focus only from a click, which the check after focusing posts.
    const auto displays = Displays::all(*displaySource);
    focus->apply(*focus->target(right.center()), displays, true);
    ASSERT_TRUE(waitUntil([&] { return bridge->focused(panes[1]) == true; }));
    EXPECT_EQ(clicks->clicks, 1);

    // The left pane takes focus when asked: the check finds it there, and no click follows.
    auto back = focus->target(left.center());
    ASSERT_TRUE(back && back->pane);
    EXPECT_EQ(atspi::DesktopAccessibility::nodeOf(*back->pane), panes[0]);
    focus->apply(*back, displays, true);
    ASSERT_TRUE(waitUntil([&] { return bridge->focused(panes[0]) == true; }));
    passPaneCheck();
    EXPECT_EQ(clicks->clicks, 1);
    type("left");
    EXPECT_TRUE(waitUntil([&] { return fileText("left.txt") == "left"; }));
}

TEST_F(PaneFocus, FocusEventsArriveThroughTheEventLoop) {
    App app(SPLIT_PANES_APP, paneArgs(dir));
    auto panes = twoPanes(app.pid());
    ASSERT_EQ(panes.size(), 2u);
    const Point right = bridge->extents(panes[1])->center();
    activate(app.pid());
    ASSERT_TRUE(waitUntil([&] { return bridge->focused(panes[0]) == true; }));

    // A click moves focus; nothing here calls the accessibility bus while the event comes in.
    const auto seen = bridge->focusEvents();
    xdotool(
        {"mousemove", "--sync", QString::number(right.x), QString::number(right.y), "click", "1"});
    EXPECT_TRUE(waitUntil([&] { return bridge->focusEvents() > seen; }));
    // The pane, or the part of it that reads focused with it.
    auto focused = bridge->focusedElement(app.pid());
    ASSERT_TRUE(focused);
    EXPECT_TRUE(*focused == panes[1] || bridge->parent(*focused) == panes[1]);
}

TEST_F(PaneFocus, MovesFocusBetweenTheSplitPanesOfATerminal) {
    App app("terminator", {"-u", "--geometry", "1000x700+200+150"});
    activate(app.pid());
    ASSERT_TRUE(waitUntil(
        [&] { return showingWithRole(*bridge, app.pid(), AtspiRole::text).size() == 1; }));
    xdotool({"key", "ctrl+shift+o"});  // split into a top and a bottom pane
    auto panes = twoPanes(app.pid());
    ASSERT_EQ(panes.size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return bridge->focused(panes[1]) == true; }));
    // The terminal that holds focus is the deepest focused element, from events or a walk.
    EXPECT_EQ(bridge->focusedElement(app.pid()), panes[1]);
    Walker walker(*this);
    EXPECT_EQ(walker.bridge.focusedElement(app.pid()), panes[1]);

    // The top pane takes focus when asked: the check after focusing finds it there, no click.
    const Rect top = *bridge->extents(panes[0]);
    auto target = focus->target(top.center());
    ASSERT_TRUE(target && target->pane);
    focus->apply(*target, Displays::all(*displaySource), true);
    ASSERT_TRUE(waitUntil([&] { return bridge->focused(panes[0]) == true; }));
    passPaneCheck();
    EXPECT_EQ(clicks->clicks, 0);
    type("echo gazed-here");
    EXPECT_TRUE(waitUntil([&] {
        auto text = bridge->text(panes[0]);
        return text && text->find("echo gazed-here") != std::string::npos;
    }));
    auto other = bridge->text(panes[1]);
    EXPECT_TRUE(other && other->find("gazed-here") == std::string::npos);
}

TEST_F(PaneFocus, AnApplicationThatStopsAnsweringCostsAtMostTheTimeout) {
    App app(SPLIT_PANES_APP, paneArgs(dir));
    auto panes = twoPanes(app.pid());
    ASSERT_EQ(panes.size(), 2u);
    const Point inside = bridge->extents(panes[1])->center();
    ax->setMessagingTimeout(ax->systemWide(), 0.3);
    ::kill(app.pid(), SIGSTOP);

    using namespace std::chrono;
    const auto start = steady_clock::now();
    auto element = ax->elementAt(ax->applicationElement(app.pid()), inside);
    auto focused =
        ax->elementValue(ax->applicationElement(app.pid()), platform::Attribute::focusedElement);
    const double seconds = duration<double>(steady_clock::now() - start).count();
    EXPECT_FALSE(element);
    EXPECT_FALSE(focused);
    // Two queries, each bounded by the time-out (plus the bus's own round trips).
    EXPECT_LT(seconds, 2.0);
}

TEST_F(PaneFocus, TheSessionFlagIsTurnedOnOnlyWhenOffAndBackOffAtTheEnd) {
    auto isEnabled = [] {
        QProcess get;
        get.start("dbus-send", {"--session", "--print-reply", "--dest=org.a11y.Bus",
                                "/org/a11y/bus", "org.freedesktop.DBus.Properties.Get",
                                "string:org.a11y.Status", "string:IsEnabled"});
        get.waitForFinished(5000);
        return QString::fromLocal8Bit(get.readAllStandardOutput()).contains("boolean true");
    };
    auto setEnabled = [](bool on) {
        return QProcess::execute(
            "dbus-send",
            {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
             QString("variant:boolean:%1").arg(on ? "true" : "false")});
    };
    // Asked explicitly by the composition root, or at the bridge's end: a flag that was off is
    // off again, one that was on stays on.
    for (bool initially : {false, true}) {
        for (bool explicitly : {true, false}) {
            SCOPED_TRACE(
                fmt::format("on at first: {}, restored explicitly: {}", initially, explicitly));
            ASSERT_EQ(setEnabled(initially), 0);
            ASSERT_EQ(isEnabled(), initially);
            {
                atspi::AtspiBridge own;
                atspi::DesktopAccessibility ownAx(*desktop, *accessibility, own);
                EXPECT_TRUE(ownAx.setAttribute(ownAx.applicationElement(1),
                                               platform::Attribute::manualAccessibility, true));
                EXPECT_TRUE(isEnabled());
                if (explicitly) {
                    own.restoreAccessibilityFlag();
                    EXPECT_EQ(isEnabled(), initially);
                }
            }
            EXPECT_EQ(isEnabled(), initially);
        }
    }
}

}  // namespace
}  // namespace orvanti::testing
