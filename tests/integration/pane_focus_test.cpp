// Split panes of real applications, found and focused through AT-SPI by the focus manager: the
// split-pane applications on the list (terminator, Tilix, Konsole, QTerminal), kitty without
// an accessibility tree, and a Qt test program with two text panes (also below a focused tab
// container), which is on no list and which these tests list themselves.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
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

void PrintTo(const SplitApplication& app, std::ostream* out) {
    *out << app.name;
}

namespace {

using atspi::AtspiNode;
using atspi::AtspiRole;

// An application the test started, ended with the test.
class App : public AppProcess {
public:
    App(const QString& program, const QStringList& args, const QProcessEnvironment& extra = {})
        : AppProcess(program, args, extra) {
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
        X11Session::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(A11yBus::ensure()) << "no accessibility bus";
        bridge = std::make_unique<atspi::AtspiBridge>();
        ASSERT_TRUE(bridge->available());
        ax = std::make_unique<atspi::DesktopAccessibility>(*desktop, *accessibility, *bridge);
        displaySource = std::make_unique<x11::X11DisplaySource>(*x11);
        permissions = std::make_unique<sim::PermissionsScope>(clock, trust, camera);
        clicks = std::make_unique<ClickCounter>(*windowServer);
        focus = std::make_unique<FocusManager>(executor, *displaySource, *clicks, *workspace, *ax);
        focus->addPaneApplication(splitPanesAppId);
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

    QProcessEnvironment home() { return prepareHome(dir.path()); }

    // The session's accessibility flag (org.a11y.Status IsEnabled).
    static bool sessionFlag() {
        QProcess get;
        get.start("dbus-send", {"--session", "--print-reply", "--dest=org.a11y.Bus",
                                "/org/a11y/bus", "org.freedesktop.DBus.Properties.Get",
                                "string:org.a11y.Status", "string:IsEnabled"});
        get.waitForFinished(5000);
        return QString::fromLocal8Bit(get.readAllStandardOutput()).contains("boolean true");
    }
    static bool setSessionFlag(bool on) {
        return QProcess::execute("dbus-send",
                                 {"--session", "--print-reply", "--dest=org.a11y.Bus",
                                  "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                                  "string:org.a11y.Status", "string:IsEnabled",
                                  QString("variant:boolean:%1").arg(on ? "true" : "false")}) == 0;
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
              focus(t.executor, *t.displaySource, *t.windowServer, *t.workspace, ax) {
            focus.addPaneApplication(splitPanesAppId);
        }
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

TEST_F(PaneFocus, WhatWasLearntOfThePanesGoesWhenTheSplitterMoves) {
    // Wide enough that the right pane keeps a pane's width when the split moves past its centre.
    App app(SPLIT_PANES_APP, {dir.path(), "100", "100", "1760", "700"});
    auto panes = twoPanes(app.pid());
    ASSERT_EQ(panes.size(), 2u);
    activate(app.pid());
    ASSERT_TRUE(waitUntil([&] { return bridge->focused(panes[0]) == true; }));
    const Rect left = *bridge->extents(panes[0]);
    const Rect right = *bridge->extents(panes[1]);
    auto isPane = [&](const std::optional<FocusTarget>& t, const AtspiNode& pane) {
        return t && t->pane && atspi::DesktopAccessibility::nodeOf(*t->pane) == pane;
    };
    ASSERT_TRUE(isPane(focus->target(right.center()), panes[1]));
    EXPECT_FALSE(focus->target(left.center()));
    // Learnt: asking again costs one call, which checks the element found.
    const auto calls = bridge->calls();
    ASSERT_TRUE(isPane(focus->target(right.center()), panes[1]));
    EXPECT_LE(bridge->calls() - calls, 1u);

    // The splitter, dragged far to the right: where the right pane was, the left one is now.
    const double handle = (left.maxX() + right.minX()) / 2;
    const auto at = [](double v) { return QString::number(static_cast<int>(v)); };
    xdotool({"mousemove", "--sync", at(handle), at(left.midY()), "mousedown", "1"});
    xdotool({"mousemove", "--sync", at(right.center().x + 50), at(left.midY()), "mouseup", "1"});
    ASSERT_TRUE(waitUntil([&] {
        auto now = bridge->extents(panes[0]);
        return now && now->maxX() > right.center().x + 20;
    }));
    EXPECT_FALSE(focus->target(right.center())) << "the focused left pane lies there now";
    const Rect moved = *bridge->extents(panes[1]);
    auto target = focus->target(moved.center());
    ASSERT_TRUE(isPane(target, panes[1]));
    EXPECT_EQ(target->frame, moved);
}

TEST_F(PaneFocus, AQtApplicationOffTheListKeepsWindowFocusOnly) {
    App app(SPLIT_PANES_APP, paneArgs(dir));
    auto panes = twoPanes(app.pid());
    ASSERT_EQ(panes.size(), 2u);
    activate(app.pid());
    ASSERT_TRUE(waitUntil([&] { return bridge->focused(panes[0]) == true; }));
    EXPECT_EQ(workspace->runningApplication(app.pid())->identifier, splitPanesAppId);

    // Its panes are there, but a manager that does not list it asks nothing about them.
    FocusManager unlisted(executor, *displaySource, *clicks, *workspace, *ax);
    EXPECT_FALSE(unlisted.supportsPanes(app.pid()));
    EXPECT_FALSE(unlisted.target(bridge->extents(panes[1])->center()));
    EXPECT_TRUE(focus->target(bridge->extents(panes[1])->center()));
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
    auto isEnabled = [] { return sessionFlag(); };
    auto setEnabled = [](bool on) { return setSessionFlag(on) ? 0 : 1; };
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

// The launcher answers a change of the flag only once it has stored it in the user's settings.
// With the settings service held up, the answer comes after the bridge stopped waiting: the flag
// was turned on all the same, and goes back off at the end.
TEST_F(PaneFocus, AFlagTurnedOnAfterTheBridgeStoppedWaitingGoesBackOff) {
    auto* bus = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(bus);
    bus->startService("ca.desrt.dconf");
    const QDBusReply<uint> settings = bus->servicePid("ca.desrt.dconf");
    if (!settings.isValid()) GTEST_SKIP() << "no settings service on the session bus";
    const auto service = static_cast<pid_t>(settings.value());
    ASSERT_TRUE(setSessionFlag(false));
    {
        atspi::AtspiBridge own;
        atspi::DesktopAccessibility ownAx(*desktop, *accessibility, own);
        ASSERT_EQ(::kill(service, SIGSTOP), 0);
        // Returns once the bridge stops waiting; the launcher still waits for the settings.
        ownAx.setAttribute(ownAx.applicationElement(1), platform::Attribute::manualAccessibility,
                           true);
        ::kill(service, SIGCONT);
        EXPECT_TRUE(sessionFlag());
    }
    EXPECT_FALSE(sessionFlag());
}

class PaneApplication : public PaneFocus, public ::testing::WithParamInterface<SplitApplication> {
protected:
    bool isAncestorOrSelf(const AtspiNode& above, AtspiNode node) {
        for (int i = 0; i < 60 && node; ++i) {
            if (node == above) return true;
            auto up = bridge->parent(node);
            if (!up) return false;
            node = *up;
        }
        return false;
    }
};

TEST_P(PaneApplication, TheOtherPaneTakesFocusAndTypedKeys) {
    const SplitApplication& param = GetParam();
    QStringList args = param.args;
    args.replaceInStrings("@DIR@", dir.path());
    App app(param.program, args, home());
    activate(app.pid());
    // The real path: the session's accessibility flag goes on once a listed application is in
    // front.
    ASSERT_TRUE(focus->supportsPanes(app.pid()));
    focus->enableAccessibilityTree();
    ASSERT_TRUE(waitUntil([&] { return !focusablePanes(*bridge, app.pid()).empty(); },
                          std::chrono::seconds(20)))
        << "no pane shows over AT-SPI";
    if (!param.split.isEmpty()) xdotool(param.split);
    std::vector<AtspiNode> panes;
    ASSERT_TRUE(waitUntil(
        [&] { return (panes = apart(*bridge, focusablePanes(*bridge, app.pid()))).size() == 2; },
        std::chrono::seconds(20)))
        << "not split into two panes";
    int from = -1;
    ASSERT_TRUE(waitUntil([&] {
        for (int i : {0, 1}) {
            if (bridge->focused(panes[static_cast<std::size_t>(i)]) == true) from = i;
        }
        return from >= 0;
    }));
    const AtspiNode& source = panes[static_cast<std::size_t>(from)];
    const AtspiNode& other = panes[static_cast<std::size_t>(1 - from)];

    // A point in the other pane near the split, learnt as the other pane's; then the split moves
    // 120 points into the other pane, and the point lies in the focused pane: no target now.
    {
        const Rect a = *bridge->extents(panes[0]), b = *bridge->extents(panes[1]);
        const bool sideBySide = a.maxX() <= b.minX();
        const Rect o = *bridge->extents(other);
        const double towards = from == 0 ? 1 : -1;  // from the focused pane into the other
        const Point near = sideBySide ? Point{from == 0 ? o.minX() + 80 : o.maxX() - 80, o.midY()}
                                      : Point{o.midX(), from == 0 ? o.minY() + 80 : o.maxY() - 80};
        auto isOther = [&](const std::optional<FocusTarget>& t) {
            return t && t->pane &&
                   isAncestorOrSelf(*atspi::DesktopAccessibility::nodeOf(*t->pane), other);
        };
        ASSERT_TRUE(isOther(focus->target(near)));
        ASSERT_TRUE(isOther(focus->target(near)));
        // The split's handle starts at the first pane's far edge or a frame's width past it.
        const auto at = [](double v) { return QString::number(static_cast<int>(v)); };
        bool moved = false;
        for (double past : {0.0, 2.0, 1.0, 3.0}) {
            const Point handle =
                sideBySide ? Point{a.maxX() + past, a.midY()} : Point{a.midX(), a.maxY() + past};
            const Point dragged = sideBySide ? Point{handle.x + towards * 120, handle.y}
                                             : Point{handle.x, handle.y + towards * 120};
            xdotool({"mousemove", "--sync", at(handle.x), at(handle.y), "mousedown", "1"});
            xdotool({"mousemove", "--sync", at(dragged.x), at(dragged.y), "mouseup", "1"});
            moved = waitUntil(
                [&] {
                    auto now = bridge->extents(other);
                    return now && (sideBySide ? now->width() : now->height()) <
                                      (sideBySide ? o.width() : o.height()) - 100;
                },
                std::chrono::seconds(2));
            if (moved) break;
        }
        ASSERT_TRUE(moved) << "the split did not move";
        EXPECT_FALSE(isOther(focus->target(near))) << "the other pane, where it was before";
        EXPECT_FALSE(focus->target(near));
        // Dragging may have clicked focus into a pane: back to where it was.
        ASSERT_TRUE(waitUntil([&] { return bridge->focused(source) == true; }));
    }

    // Looking at the other pane makes it the target; looking at the focused one, nothing is.
    const Rect otherFrame = *bridge->extents(other);
    auto target = focus->target(otherFrame.center());
    ASSERT_TRUE(target && target->pane);
    EXPECT_TRUE(isAncestorOrSelf(*atspi::DesktopAccessibility::nodeOf(*target->pane), other));
    EXPECT_FALSE(focus->target(bridge->extents(source)->center()));

    const auto displays = Displays::all(*displaySource);
    if (param.takesFocus) {
        // Focused through AT-SPI: no click follows.
        focus->apply(*target, displays, true);
        ASSERT_TRUE(waitUntil([&] { return bridge->focused(other) == true; }));
        passPaneCheck();
        EXPECT_EQ(clicks->clicks, 0);
    } else {
        // Without clicks the pane stays where it was; with them the fallback clicks it.
        focus->apply(*target, displays, false);
        passPaneCheck();
        EXPECT_EQ(bridge->focused(source), true);
        EXPECT_NE(bridge->focused(other), true);
        focus->apply(*target, displays, true);
        ASSERT_TRUE(waitUntil([&] { return bridge->focused(other) == true; }));
        EXPECT_EQ(clicks->clicks, 1);
    }

    // Typed keys land in the pane that has focus, once its shell shows a prompt.
    if (bridge->text(other)) {
        ASSERT_TRUE(waitUntil(
            [&] {
                auto text = bridge->text(other);
                return text && text->find_first_of("$#") != std::string::npos;
            },
            std::chrono::seconds(20)));
    }
    type("echo gazed-here");
    if (bridge->text(other)) {
        EXPECT_TRUE(waitUntil([&] {
            auto text = bridge->text(other);
            return text && text->find("gazed-here") != std::string::npos;
        }));
        auto text = bridge->text(source);
        EXPECT_TRUE(text && text->find("gazed-here") == std::string::npos);
    } else {
        // A terminal without text over AT-SPI: its shell runs what was typed there.
        type(fmt::format(" > {}/typed\n", dir.path().toStdString()));
        EXPECT_TRUE(waitUntil([&] { return fileText("typed") == "gazed-here\n"; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Listed, PaneApplication, ::testing::ValuesIn(listedSplitApplications()),
                         [](const ::testing::TestParamInfo<SplitApplication>& info) {
                             return std::string(info.param.name);
                         });

// kitty has no accessibility tree: it is no pane application, the session's flag is not switched
// on for it, and its window still gets focus like any other.
TEST_F(PaneFocus, KittyKeepsWindowFocusAndIsNeverAskedForATree) {
    TestClient client;
    const auto otherWindow = client.window(1300, 150, 600, 700, "Other");
    App kitty("kitty",
              {"-o", "initial_window_width=900", "-o", "initial_window_height=700", "-o",
               "remember_window_size=no"},
              home());
    ASSERT_TRUE(waitUntil([&] { return desktop->topmostWindow(kitty.pid()).has_value(); },
                          std::chrono::seconds(20)))
        << "kitty shows no window (it needs OpenGL 3.3)";
    activate(kitty.pid());
    ASSERT_TRUE(waitUntil([&] { return workspace->frontmostApplication() == kitty.pid(); }));
    EXPECT_FALSE(focus->supportsPanes(kitty.pid()));
    ASSERT_TRUE(setSessionFlag(false));
    focus->enableAccessibilityTree();
    EXPECT_FALSE(sessionFlag());

    // Looking at the other window focuses it; looking back at kitty focuses kitty.
    auto kittyFrame = desktop->client(*desktop->topmostWindow(kitty.pid()))->frame;
    auto otherFrame = desktop->client(otherWindow)->frame;
    ASSERT_TRUE(kittyFrame && otherFrame);
    const auto displays = Displays::all(*displaySource);
    auto toOther = focus->target(otherFrame->center());
    ASSERT_TRUE(toOther);
    EXPECT_FALSE(toOther->pane);
    focus->apply(*toOther, displays, true);
    ASSERT_TRUE(waitUntil([&] { return workspace->frontmostApplication() == client.pid(); }));
    auto toKitty = focus->target(kittyFrame->center());
    ASSERT_TRUE(toKitty);
    focus->apply(*toKitty, displays, true);
    ASSERT_TRUE(waitUntil([&] { return workspace->frontmostApplication() == kitty.pid(); }));
    EXPECT_FALSE(focus->target(kittyFrame->center())) << "no panes inside kitty's window";
    EXPECT_EQ(clicks->clicks, 0);
}

}  // namespace
}  // namespace orvanti::testing
