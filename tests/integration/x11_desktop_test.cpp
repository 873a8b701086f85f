// The X11 implementations against a real server: Xvfb with two monitors and openbox.
#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>
#include <regex>

#include "platform/linux/session/qt_executor.h"
#include "platform/linux/x11/x11_platform.h"
#include "platform/linux/x11/x11_system_events.h"
#include "x11_session.h"

namespace orvanti::testing {
namespace {

using platform::WindowInfo;

TEST_F(X11Session, DisplaysAreTheTwoMonitorsPrimaryFirstWithStableIdentities) {
    x11::X11DisplaySource source(*x11);
    const auto screens = source.screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].name, "LEFT");
    EXPECT_EQ(screens[0].bounds, Rect(0, 0, 1920, 1080));
    EXPECT_EQ(screens[0].handle.name, "LEFT");
    EXPECT_EQ(screens[1].name, "RIGHT");
    EXPECT_EQ(screens[1].bounds, Rect(1920, 0, 1920, 1080));
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    for (const auto& s : screens) {
        ASSERT_TRUE(s.uuid);
        EXPECT_TRUE(std::regex_match(*s.uuid, form)) << *s.uuid;
    }
    EXPECT_NE(screens[0].uuid, screens[1].uuid);
    EXPECT_NE(screens[0].id, screens[1].id);
    EXPECT_EQ(source.screens(), screens) << "a second reading gives the same displays";

    // A layout change is announced to both listeners, and the new list is readable at once.
    ManualClock clock;
    x11::X11SystemEvents events(*desktop, clock);
    int changes = 0;
    std::vector<platform::SystemEvent> seen;
    auto subscription = source.subscribeChanges([&] { ++changes; });
    auto eventSubscription = events.observe([&](auto e) { seen.push_back(e); });
    auto setRight = [](const char* geometry) {
        ASSERT_EQ(QProcess::execute("xrandr", {"--delmonitor", "RIGHT"}), 0);
        ASSERT_EQ(QProcess::execute("xrandr", {"--setmonitor", "RIGHT", geometry, "none"}), 0);
        // The virtual server announces output changes but not edits of monitors alone.
        ASSERT_EQ(QProcess::execute("xrandr", {"--output", "screen", "--noprimary"}), 0);
        ASSERT_EQ(QProcess::execute("xrandr", {"--output", "screen", "--primary"}), 0);
    };
    setRight("1920/508x1000/286+1920+0");
    ASSERT_TRUE(waitUntil([&] { return changes > 0 && !seen.empty(); }));
    EXPECT_EQ(seen.front(), platform::SystemEvent::screenParametersChanged);
    EXPECT_EQ(source.screens().at(1).bounds, Rect(1920, 0, 1920, 1000));
    EXPECT_EQ(source.screens().at(1).uuid, screens[1].uuid);
    setRight("1920/508x1080/286+1920+0");
    ASSERT_TRUE(waitUntil([&] { return source.screens().at(1).bounds == screens[1].bounds; }));
}

TEST_F(X11Session, WindowListRunsFrontToBackAndLeavesOutHiddenAndDesktopWindows) {
    TestClient dialogOnly;
    const auto dialog = dialogOnly.window(2500, 600, 400, 300, "chooser", "dialog");
    TestClient client;
    const auto a = client.window(100, 100, 800, 600, "kitty");
    const auto b = client.window(2100, 200, 700, 500, "Code");
    const auto dock = client.window(0, 1040, 1920, 40, "panel", "dock");
    const auto hidden = client.window(500, 500, 300, 300, "hidden");
    client.command("minimize " + std::to_string(hidden));
    client.command("opacity " + std::to_string(a) + " 0.5");
    ASSERT_TRUE(waitUntil([&] {
        auto c = desktop->client(hidden);
        return c && c->hidden && windowsOf({client.pid()}).size() == 2;
    }));
    ASSERT_TRUE(waitUntil([&] { return windowsOf({client.pid()}).back().alpha < 0.9; }));

    auto list = windowsOf({client.pid()});
    const WindowInfo front{b, client.pid(), 0, 1.0, Rect(2100, 200, 700, 500)};
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], front);
    EXPECT_EQ(list[1].number, a);
    EXPECT_EQ(list[1].bounds, Rect(100, 100, 800, 600));
    EXPECT_NEAR(*list[1].alpha, 0.5, 1e-6);
    (void)dock;

    // A dialog is an ordinary window in the list, but owning only dialogs is not being a regular
    // application.
    const WindowInfo dialogEntry{dialog, dialogOnly.pid(), 0, 1.0, Rect(2500, 600, 400, 300)};
    EXPECT_EQ(windowsOf({dialogOnly.pid()}), std::vector{dialogEntry});
    EXPECT_EQ(workspace->runningApplication(dialogOnly.pid())->regular, false);
    EXPECT_EQ(workspace->runningApplication(client.pid())->regular, true);

    // A window kept above leaves layer 0 and comes to the front.
    client.command("above " + std::to_string(a));
    ASSERT_TRUE(waitUntil([&] { return windowsOf({client.pid()}).front().layer == 3; }));
    EXPECT_EQ(windowsOf({client.pid()}).front().number, a);
}

TEST_F(X11Session, ActivationFocusesAndRaisesAndTheWorkspaceKnowsTheApplications) {
    TestClient terminal, editor;
    const auto k = terminal.window(200, 200, 600, 400, "Konsole");
    const auto v = editor.window(2200, 200, 600, 400, "Code");
    ASSERT_TRUE(waitUntil([&] { return active() == v; }));
    EXPECT_EQ(workspace->frontmostApplication(), editor.pid());

    const auto app = workspace->runningApplication(terminal.pid());
    EXPECT_EQ(app, (platform::RunningApplication{terminal.pid(), true, "org.kde.konsole"}));
    EXPECT_EQ(workspace->runningApplication(editor.pid())->identifier, "Code");
    EXPECT_EQ(workspace->runningApplication(0), std::nullopt);

    ASSERT_TRUE(workspace->activate(terminal.pid()));
    ASSERT_TRUE(waitUntil([&] { return active() == k; }));
    EXPECT_EQ(windowsOf({terminal.pid(), editor.pid()}).front().number, k);
    EXPECT_EQ(workspace->frontmostApplication(), terminal.pid());

    // The window half of the accessibility interface.
    using platform::Attribute;
    const auto appElement = accessibility->applicationElement(terminal.pid());
    const auto window = x11::X11Accessibility::windowElement(k);
    EXPECT_EQ(accessibility->stringValue(appElement, Attribute::role), "AXApplication");
    EXPECT_EQ(accessibility->elementsValue(appElement, Attribute::windows),
              std::vector<platform::Element>{window});
    EXPECT_EQ(accessibility->elementValue(appElement, Attribute::focusedWindow), window);
    EXPECT_EQ(accessibility->elementValue(appElement, Attribute::mainWindow), window);
    EXPECT_EQ(accessibility->boolValue(appElement, Attribute::frontmost), true);
    EXPECT_EQ(accessibility->stringValue(window, Attribute::role), "AXWindow");
    EXPECT_EQ(accessibility->pointValue(window, Attribute::position), (Point{200, 200}));
    EXPECT_EQ(accessibility->sizeValue(window, Attribute::size), (Size{600, 400}));
    EXPECT_EQ(accessibility->boolValue(window, Attribute::minimized), false);
    EXPECT_EQ(accessibility->elementValue(window, Attribute::parent), appElement);
    EXPECT_EQ(accessibility->elementValue(appElement, Attribute::focusedElement), std::nullopt);

    // Raising through the accessibility interface brings the other window back.
    const auto other = x11::X11Accessibility::windowElement(v);
    ASSERT_TRUE(accessibility->perform(other, platform::Action::raise));
    ASSERT_TRUE(waitUntil([&] { return active() == v; }));
    EXPECT_EQ(accessibility->boolValue(appElement, Attribute::frontmost), false);
    EXPECT_EQ(accessibility->elementValue(appElement, Attribute::focusedWindow), std::nullopt);
}

TEST_F(X11Session, ActivationStillWorksWhenAnotherClientDestroysTheTimestampWindow) {
    TestClient first, second;
    const auto a = first.window(200, 200, 400, 300, "first");
    const auto b = second.window(2200, 200, 400, 300, "second");
    ASSERT_TRUE(waitUntil([&] { return active() == b; }));
    ASSERT_NE(x11->serverTime(), XCB_CURRENT_TIME);

    // Any client may destroy any window: the one that carries our timestamp property goes.
    auto other = x11::X11Connection::open();
    ASSERT_TRUE(other);
    auto* c = other->xcb();
    const xcb_atom_t stamp = other->atom("_ORVANTI_TIMESTAMP");
    auto tree = x11::reply<xcb_query_tree_reply_t>(c, xcb_query_tree_reply,
                                                   xcb_query_tree(c, other->root()));
    ASSERT_TRUE(tree);
    int destroyed = 0;
    const auto* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        auto property = x11::reply<xcb_get_property_reply_t>(
            c, xcb_get_property_reply,
            xcb_get_property(c, 0, children[i], stamp, XCB_GET_PROPERTY_TYPE_ANY, 0, 0));
        if (property && property->type != XCB_ATOM_NONE) {
            xcb_destroy_window(c, children[i]);
            ++destroyed;
        }
    }
    ASSERT_EQ(destroyed, 1);
    x11::XcbPtr<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    // No timestamp can be had any more; asking for one answers at once instead of waiting.
    EXPECT_EQ(x11->serverTime(), XCB_CURRENT_TIME);
    ASSERT_TRUE(desktop->activate(a));
    EXPECT_TRUE(waitUntil([&] { return active() == a; }));
}

TEST_F(X11Session, OwnClicksFocusWithoutBeingReportedWhileOtherClientsClicksAre) {
    ManualClock clock;
    x11::X11SystemEvents events(*desktop, clock);
    std::vector<std::optional<Point>> clicks;
    auto subscription = events.observeLeftMouseDown([&](auto p) { clicks.push_back(p); });
    TestClient client;
    const auto left = client.window(100, 100, 600, 400, "left");
    const auto right = client.window(2000, 100, 600, 400, "right");
    ASSERT_TRUE(waitUntil([&] { return active() == right; }));

    // A warp moves the pointer but is not input.
    settle();
    const auto movedBefore = events.secondsSinceLastEvent(platform::InputEventType::mouseMoved);
    clock.advance(10);
    windowServer->warpPointer({300, 300});
    EXPECT_EQ(windowServer->pointerPosition(), (Point{300, 300}));
    settle();
    if (movedBefore) {
        EXPECT_EQ(events.secondsSinceLastEvent(platform::InputEventType::mouseMoved),
                  *movedBefore + 10);
    } else {
        EXPECT_EQ(events.secondsSinceLastEvent(platform::InputEventType::mouseMoved), std::nullopt);
    }

    // A posted click moves the pointer there and clicks: neither the move nor the click is the
    // user's input, so nothing waits for the user to stop moving the mouse.
    ASSERT_TRUE(windowServer->postLeftClick({400, 300}));
    ASSERT_TRUE(waitUntil([&] { return active() == left; })) << "the click focuses the window";
    EXPECT_EQ(events.pressedMouseButtons(), 0u) << "the button came up again";
    settle();
    for (auto type : {platform::InputEventType::mouseMoved, platform::InputEventType::leftMouseDown,
                      platform::InputEventType::leftMouseDragged}) {
        const auto age = events.secondsSinceLastEvent(type);
        EXPECT_TRUE(!age || *age >= 10) << static_cast<int>(type);
    }
    // The user's own move right after it still counts.
    xdotool({"mousemove_relative", "--", "5", "5"});
    EXPECT_TRUE(waitUntil(
        [&] { return events.secondsSinceLastEvent(platform::InputEventType::mouseMoved) == 0.0; }));

    // A click on a window of this program is not a click in another program either.
    const auto own = openOwnWindow(1000, 600, 300, 200);
    ASSERT_TRUE(own);
    xdotool({"mousemove", "1100", "700", "click", "1"});
    settle();  // handled before the pointer moves on, as a person's next click would be
    xdotool({"mousemove", "2300", "300", "click", "1"});
    ASSERT_TRUE(waitUntil([&] { return !clicks.empty(); }));
    EXPECT_EQ(clicks, (std::vector<std::optional<Point>>{Point{2300, 300}}))
        << "only the click in the other client's window is the user's";
    EXPECT_EQ(events.secondsSinceLastEvent(platform::InputEventType::leftMouseDown), 0.0);
    xcb_destroy_window(x11->xcb(), *own);
    x11->flush();
    EXPECT_TRUE(waitUntil([&] { return active() == right; }));
    EXPECT_FALSE(windowServer->postLeftClick({-5, 10})) << "off the screen nothing is posted";
}

TEST_F(X11Session, InputAgesAndPressedButtonsFollowEveryClientsInput) {
    ManualClock clock;
    x11::X11SystemEvents events(*desktop, clock);
    using T = platform::InputEventType;
    // Everything happens over a client window: on the bare desktop the window manager would
    // answer a right click with its menu (grabbing the keyboard) and the wheel by switching
    // desktops.
    TestClient client;
    const auto target = client.window(800, 300, 800, 600, "target");
    ASSERT_TRUE(waitUntil([&] { return active() == target; }));
    // Moves go through XTest: xdotool's absolute move is a warp, which is not input.
    xdotool({"mousemove", "1000", "500"});
    struct Case {
        QStringList input;
        T type;
    };
    const Case cases[] = {
        {{"mousemove_relative", "--", "10", "10"}, T::mouseMoved},
        {{"click", "1"}, T::leftMouseDown},
        {{"click", "3"}, T::rightMouseDown},
        {{"click", "4"}, T::scrollWheel},
        {{"key", "x"}, T::keyDown},
    };
    for (const auto& c : cases) {
        clock.advance(10);
        xdotool(c.input);
        EXPECT_TRUE(waitUntil([&] { return events.secondsSinceLastEvent(c.type) == 0.0; }))
            << c.input.join(' ').toStdString();
    }

    // Held buttons, and moving while the left one is held is a drag.
    clock.advance(10);
    xdotool({"mousedown", "1"});
    ASSERT_TRUE(
        waitUntil([&] { return events.pressedMouseButtons() == platform::mouse_button::left; }));
    xdotool({"mousemove_relative", "--", "50", "50"});
    EXPECT_TRUE(
        waitUntil([&] { return events.secondsSinceLastEvent(T::leftMouseDragged) == 0.0; }));
    xdotool({"mouseup", "1", "mousedown", "3"});
    EXPECT_TRUE(
        waitUntil([&] { return events.pressedMouseButtons() == platform::mouse_button::right; }));
    xdotool({"mouseup", "3"});
    EXPECT_TRUE(waitUntil([&] { return events.pressedMouseButtons() == 0; }));
}

TEST_F(X11Session, TheScreenSaverPutsTheDisplaysToSleepAndWakesThem) {
    ManualClock clock;
    x11::X11SystemEvents events(*desktop, clock);
    std::vector<platform::SystemEvent> seen;
    auto subscription = events.observe([&](auto e) { seen.push_back(e); });
    ASSERT_EQ(QProcess::execute("xset", {"s", "activate"}), 0);
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    ASSERT_EQ(QProcess::execute("xset", {"s", "reset"}), 0);
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector{platform::SystemEvent::displaysDidSleep,
                                 platform::SystemEvent::displaysDidWake}));
}

TEST_F(X11Session, ThePlatformBundleOpensEveryFacilityOnOneConnection) {
    session::QtExecutor main;
    SystemClock clock;
    auto platform = x11::X11Platform::open(main, clock);
    ASSERT_TRUE(platform);
    EXPECT_TRUE(platform->trust().isTrusted());
    EXPECT_EQ(platform->displays().screens().size(), 2u);
    EXPECT_TRUE(platform->windowServer().pointerPosition());
    EXPECT_EQ(x11::X11Platform::open(main, clock, ":4711"), nullptr) << "no server there";
}

TEST_F(X11Session, ALostConnectionLeavesTheEventLoopIdle) {
    // Another client makes the server close our connection (any client may kill any other).
    auto* c = x11->xcb();
    const xcb_window_t mine = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, mine, x11->root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    x11->flush();
    settle();
    auto other = x11::X11Connection::open();
    ASSERT_TRUE(other);
    xcb_kill_client(other->xcb(), mine);
    other->flush();
    ASSERT_TRUE(waitUntil([&] { return x11->failed(); }));

    // The dead socket stays readable; the loop must still go to sleep until something is due.
    int rounds = 0;
    auto counter = QObject::connect(QAbstractEventDispatcher::instance(),
                                    &QAbstractEventDispatcher::aboutToBlock, [&] { ++rounds; });
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(counter);
    EXPECT_LT(rounds, 20);
}

TEST_F(X11Session, QueriesOnAWindowThatWentAwayAnswerNoValue) {
    TestClient client;
    const auto w = client.window(300, 300, 400, 300, "gone");
    ASSERT_TRUE(waitUntil([&] { return windowsOf({client.pid()}).size() == 1; }));
    const auto element = x11::X11Accessibility::windowElement(w);
    client.command("destroy " + std::to_string(w));
    // The client destroys the window when it reads the command, which a round trip of ours does
    // not wait for: wait until the server no longer knows the window.
    ASSERT_TRUE(waitUntil([&] { return !desktop->client(w); }));
    settle();

    using platform::Attribute;
    EXPECT_EQ(desktop->client(w), std::nullopt);
    for (auto attribute : {Attribute::role, Attribute::position, Attribute::size,
                           Attribute::minimized, Attribute::parent, Attribute::main}) {
        EXPECT_EQ(accessibility->attribute(element, attribute), std::nullopt)
            << platform::attributeName(attribute);
    }
    EXPECT_FALSE(accessibility->perform(element, platform::Action::raise));
    EXPECT_FALSE(accessibility->setAttribute(element, Attribute::main, true));
    // Asked of the window itself: a request the window manager would ignore is no success.
    EXPECT_FALSE(desktop->activate(w));
    EXPECT_FALSE(desktop->restack(w));
    EXPECT_EQ(desktop->pidOf(w), std::nullopt);
    EXPECT_TRUE(windowsOf({client.pid()}).empty());
    EXPECT_FALSE(workspace->activate(client.pid())) << "an application without windows";
    EXPECT_EQ(workspace->runningApplication(client.pid())->regular, false);
}

}  // namespace
}  // namespace orvanti::testing
