/*
 * Exercises the focus manager against the simulated desktop of FocusScene. It covers moving focus
 * to a display, finding the focused display, periodic sampling, and asking pane applications for
 * their accessibility tree. TwoDisplays builds the scene, and each manual clock advance lets the
 * manager's sampling record which window and pointer position belong to each display. Tests then
 * act and read back the raises, warps and attribute writes the desktop logged. WindowChoice builds
 * a fresh scene per case, so cases never share memory or logs.
 */
#include <functional>
#include <optional>
#include <string>

#include "focus_fixture.h"

namespace orvanti::testing {
namespace {

using platform::Attribute;
using platform::WindowNumber;

// Windows A and B on the right display, C on the left. Sampling has remembered A for the right
// display; then C was focused, with the pointer on the left display.
struct TwoDisplays : FocusScene {
    static constexpr WindowNumber a = 1, b = 2, c = 3, own = 7;

    // With rememberA false, A is never focused while sampling runs, so the right display starts
    // with no remembered window.
    explicit TwoDisplays(bool rememberA = true) {
        desktop.addWindow(a, browser, Rect(2000, 100, 800, 600));
        desktop.addWindow(b, browser, Rect(3000, 150, 700, 500));
        desktop.addWindow(c, mail, Rect(100, 100, 800, 600));
        desktop.setPointer({500, 500});
        // Sampling starts before the focus changes because the 0.25 s advances that follow are
        // what let it record the focused window for each display; clearing the log at the end
        // leaves only the test's own events.
        manager->start();
        if (rememberA) {
            desktop.focus(a);
            clock.advance(0.25);
        }
        desktop.focus(c);
        clock.advance(0.25);
        desktop.clearLog();
    }

    // The number of a remembered or raised window.
    std::optional<WindowNumber> numberOf(const std::optional<WindowRef>& ref) const {
        if (!ref) return std::nullopt;
        if (ref->isOwn()) return ref->ownWindowNumber;
        for (auto number : desktop.stack())
            if (desktop.windowElement(number) == ref->element) return number;
        return std::nullopt;
    }
    // Reads the manager's per-display memory by display id; a display with no usable window
    // sampled gives none.
    std::optional<WindowNumber> remembered(const Display& d) const {
        auto it = manager->lastWindow().find(d.id);
        if (it == manager->lastWindow().end()) return std::nullopt;
        return numberOf(it->second);
    }
};

class FocusChange : public ::testing::Test, public TwoDisplays {};

// Moving focus to the right display: which window is raised and remembered, and where the pointer
// goes. The pointer moves at most once.
TEST(FocusDisplay, WindowChoice) {
    using S = TwoDisplays;
    // Each case prepares a fresh scene, focuses the right display with an optional gaze point, and
    // states the expected last raise, remembered window and single pointer warp.
    struct Case {
        std::string name;
        bool rememberA;
        std::function<void(S&)> setup;
        std::optional<Point> gaze;
        std::optional<WindowNumber> raised;
        std::optional<WindowNumber> remembered;
        std::optional<Point> pointer;  // none: the pointer stays
    };
    // Expected warps are window centres or sampled points: A (2000, 100, 800 × 600) gives (2400,
    // 400), B gives (3350, 400), the own window (2200, 200, 400 × 300) gives (2400, 350), and an
    // empty right display (1920, 0, 1920 × 1080) gives its middle (2880, 540).
    const std::vector<Case> cases{
        {"remembered window near the gaze, another under it", true,
         [](S& s) { s.desktop.window(S::b).frame = Rect(2850, 150, 700, 500); }, Point{2900, 400},
         S::a, S::a, Point{2400, 400}},
        {"remembered window near the gaze, already focused", true,
         [](S& s) {
             // A is already focused, so nothing is raised, yet the pointer still moves from (2100,
             // 200) to A's centre.
             s.desktop.focus(S::a);
             s.desktop.setPointer({2100, 200});
         },
         Point{2900, 400}, std::nullopt, S::a, Point{2400, 400}},
        {"window under the gaze", true, [](S&) {}, Point{3350, 400}, S::b, S::b, Point{3350, 400}},
        {"window under the gaze overlaps the remembered one", true,
         [](S& s) { s.desktop.window(S::b).frame = Rect(2600, 300, 1000, 700); }, Point{3300, 900},
         S::a, S::a, Point{2400, 400}},
        {"gaze on the other display", true, [](S&) {}, Point{500, 500}, S::a, S::a,
         Point{2400, 400}},
        {"focused window already there, pointer on it", true,
         [](S& s) {
             // No clock advance follows, so sampling never records B and A stays remembered.
             s.desktop.focus(S::b);
             s.desktop.setPointer({3000, 900});
         },
         std::nullopt, std::nullopt, S::a, std::nullopt},
        {"focused window already there, pointer elsewhere", true,
         [](S& s) { s.desktop.focus(S::b); }, std::nullopt, std::nullopt, S::a, Point{3350, 400}},
        {"focused window already there, pointer last sampled in it", true,
         [](S& s) {
             // A sampling tick records B and the pointer at (3100, 300) for the right display; the
             // pointer then leaves for the left display, so focus returns it to that sampled point
             // rather than B's centre.
             s.desktop.focus(S::b);
             s.desktop.setPointer({3100, 300});
             s.clock.advance(0.25);
             s.desktop.setPointer({500, 500});
             s.desktop.clearLog();
         },
         std::nullopt, std::nullopt, S::b, Point{3100, 300}},
        {"remembered window without a gaze point", true, [](S&) {}, std::nullopt, S::a, S::a,
         Point{2400, 400}},
        {"remembered window minimised", true, [](S& s) { s.desktop.window(S::a).minimized = true; },
         std::nullopt, S::b, S::b, Point{3350, 400}},
        {"remembered window on another space", true, [](S& s) { s.desktop.window(S::a).space = 1; },
         std::nullopt, S::b, S::b, Point{3350, 400}},
        {"remembered window mostly on the other display", true,
         [](S& s) { s.desktop.window(S::a).frame = Rect(1500, 100, 800, 600); }, std::nullopt, S::b,
         S::b, Point{3350, 400}},
        {"remembered window gone", true, [](S& s) { s.desktop.closeWindow(S::a); }, std::nullopt,
         S::b, S::b, Point{3350, 400}},
        {"frontmost window over the display's middle", false, [](S&) {}, std::nullopt, S::b, S::b,
         Point{3350, 400}},
        {"own window over the display's middle", false,
         [](S& s) { s.desktop.addWindow(S::own, s.desktop.ownPid(), Rect(2200, 200, 400, 300)); },
         std::nullopt, S::own, S::own, Point{2400, 350}},
        {"nothing at all", false,
         [](S& s) {
             // With no window left on the right display, the gaze point (3000, 500) does not
             // decide and the pointer goes to the display's middle.
             s.desktop.closeWindow(S::a);
             s.desktop.closeWindow(S::b);
         },
         Point{3000, 500}, std::nullopt, std::nullopt, Point{2880, 540}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoDisplays s(c.rememberA);
        c.setup(s);
        s.manager->focus(s.right(), s.displays, c.gaze);

        const auto raises = s.desktop.raises();
        EXPECT_EQ(raises.empty() ? std::nullopt : std::optional(raises.back()), c.raised);
        EXPECT_LE(raises.size(), 1u);
        EXPECT_EQ(s.remembered(s.right()), c.remembered);
        const auto warps = s.desktop.warps();
        // When a warp is expected it must be the only one; otherwise the pointer must not move at
        // all.
        if (c.pointer) {
            EXPECT_EQ(warps, std::vector{*c.pointer});
        } else {
            EXPECT_TRUE(warps.empty());
        }
    }
}

// Raising another application's window asks the window, then the application, then activates it;
// each step is tried even when an earlier one is refused.
TEST_F(FocusChange, RaisingAnotherApplicationsWindow) {
    // Refusing the main attribute on A checks that the later steps do not depend on it: five
    // events must still be logged, ending with the warp.
    desktop.window(a).element->failing.insert(Attribute::main);
    manager->focus(right(), displays, std::nullopt);
    ASSERT_EQ(desktop.log().size(), 5u);
    EXPECT_EQ(desktop.log()[0].attribute, Attribute::main);
    EXPECT_FALSE(desktop.log()[0].accepted);
    EXPECT_EQ(desktop.log()[1].window, a);
    EXPECT_EQ(desktop.log()[2].attribute, Attribute::frontmost);
    EXPECT_EQ(desktop.log()[3].pid, browser);
    EXPECT_EQ(desktop.log()[4].kind, sim::Desktop::Event::Kind::warp);
    EXPECT_EQ(desktop.frontmostApplication(), browser);
    EXPECT_EQ(desktop.stack().front(), a);
}

// C, focused on the left display, decides first; focusing A moves the answer to the right display,
// and x 5000 below lies beyond its end at 3840.
TEST_F(FocusChange, FocusedDisplay) {
    EXPECT_EQ(manager->focusedDisplay(displays), left());
    desktop.focus(a);
    EXPECT_EQ(manager->focusedDisplay(displays), right());
    // A focused window outside every display gives none, wherever the pointer is.
    desktop.window(a).frame = Rect(5000, 0, 400, 400);
    EXPECT_EQ(manager->focusedDisplay(displays), std::nullopt);
    // Without a focused window the pointer decides; an unreadable pointer counts as (0, 0).
    desktop.front.reset();
    desktop.setPointer({2500, 10});
    EXPECT_EQ(manager->focusedDisplay(displays), right());
    desktop.pointerUnreadable = true;
    EXPECT_EQ(manager->focusedDisplay(displays), left());
}

// The constructor's ticks already recorded C for the left display, A for the right and the pointer
// (500, 500) on the left.
TEST_F(FocusChange, SamplingRemembersUsableWindowsAndPointersOnDisplays) {
    EXPECT_EQ(remembered(left()), c);
    EXPECT_EQ(remembered(right()), a);
    EXPECT_EQ(manager->lastMouse().at(left().id), (Point{500, 500}));

    desktop.focus(b);
    desktop.window(b).minimized = true;  // not usable: not remembered
    desktop.setPointer({5000, 5000});    // on no display: not remembered
    // This tick sees a minimised B and a pointer off every display, so neither memory changes and
    // lastMouse keeps its single entry.
    clock.advance(0.25);
    EXPECT_EQ(remembered(right()), a);
    EXPECT_EQ(manager->lastMouse().size(), 1u);

    desktop.window(b).minimized = false;
    desktop.setPointer({3000, 10});
    // Once B is usable and the pointer sits at (3000, 10) on the right display, the next tick
    // records both.
    clock.advance(0.25);
    EXPECT_EQ(remembered(right()), b);
    EXPECT_EQ(manager->lastMouse().at(right().id), (Point{3000, 10}));

    // A second start replaces the timer instead of adding one.
    manager->start();
    EXPECT_EQ(main.pending(), 1u);
}

// Without accessibility trust, two seconds of sampling leave both memories and the desktop log
// empty; once trust is granted, the next two seconds set the 0.3 s messaging time-out a single
// time and ask the focused terminal for its tree once.
TEST(FocusSampling, NothingWithoutTrustThenTheTimeOutOnce) {
    FocusScene s;
    s.desktop.addWindow(10, FocusScene::terminal, Rect(0, 0, 800, 600));
    s.desktop.focus(10);
    s.setTrusted(false);
    s.manager->start();
    s.clock.advance(2);
    EXPECT_TRUE(s.manager->lastWindow().empty());
    EXPECT_TRUE(s.manager->lastMouse().empty());
    EXPECT_TRUE(s.desktop.log().empty()) << "no time-out set, no tree enabled";

    s.setTrusted(true);
    s.clock.advance(2);
    EXPECT_EQ(s.desktop.messagingTimeout, 0.3);
    int timeouts = 0;
    for (auto& e : s.desktop.log())
        timeouts += e.kind == sim::Desktop::Event::Kind::messagingTimeout;
    EXPECT_EQ(timeouts, 1) << "set once";
    EXPECT_EQ(s.desktop.writes(Attribute::manualAccessibility).size(), 1u) << "once per pid";
    EXPECT_TRUE(s.desktop.app(FocusScene::terminal).manualAccessibility);
}

// Both processes carry the pane identifier "terminator". The front sequence visits each several
// times and passes through C in between, yet each process gets one manualAccessibility write: the
// terminal's is refused and not retried, and the second process is asked once.
TEST_F(FocusChange, PaneApplicationsAreAskedForTheirTreeOncePerProcess) {
    desktop.addWindow(10, terminal, Rect(0, 0, 800, 600));
    desktop.addApplication(terminal + 1, "terminator");
    desktop.addWindow(11, terminal + 1, Rect(0, 0, 800, 600));
    // A refusal is not asked again.
    desktop.app(terminal).root->failing.insert(Attribute::manualAccessibility);
    const WindowNumber fronts[] = {10, c, 10, 11, 10, 11};
    for (auto number : fronts) {
        desktop.focus(number);
        clock.advance(0.25);
    }
    auto writes = desktop.writes(Attribute::manualAccessibility);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].element, desktop.applicationElement(terminal));
    EXPECT_FALSE(writes[0].accepted);
    EXPECT_EQ(writes[1].element, desktop.applicationElement(terminal + 1));
}

}  // namespace
}  // namespace orvanti::testing
