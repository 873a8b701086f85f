/*
 * Tests how the focus manager picks a target from a gaze point and how apply carries it out.
 * Terminal builds a focused terminal window split into two panes. target must find the pane under
 * the gaze, subject to margins, minimum sizes and a size ceiling, or fall back to another window.
 * apply writes focus to the pane's text element and schedules a click fallback and pointer return
 * on the manual clock, or raises and remembers a window target. Several tests reset the manager to
 * check that scheduled work dies with it.
 */
#include <functional>
#include <optional>
#include <string>

#include "focus_fixture.h"

namespace orvanti::testing {
namespace {

using platform::Attribute;
using platform::Element;

// A terminal window split into two panes, focused in its left pane:
//   window 10 (0,0 1600×1000) → split → left group → left text
//                                     → right group → right text
struct Terminal : FocusScene {
    // The body runs after every member initialiser below, so the window and its element tree exist
    // before focus is set on the left text area.
    Terminal() {
        desktop.focus(10);
        desktop.focusElement(leftText);
    }

    // Gives the right pane and its text area the same frame, so size cases change both at once.
    void setRightPane(Rect frame) {
        desktop.node(rightPane).frame = frame;
        desktop.node(rightText).frame = frame;
    }

    WindowRef terminalWindow() { return {desktop.windowElement(10), terminal, std::nullopt}; }

    platform::WindowNumber window = desktop.addWindow(10, terminal, Rect(0, 0, 1600, 1000)).number;
    // Declared after window so that window 10 exists before its element is read.
    Element split =
        desktop.addElement(desktop.windowElement(10), "AXSplitGroup", Rect(0, 0, 1600, 1000));
    Element leftPane = desktop.addElement(split, "AXGroup", Rect(0, 0, 800, 1000));
    Element leftText = desktop.addElement(leftPane, "AXTextArea", Rect(0, 0, 800, 1000), true);
    Element rightPane = desktop.addElement(split, "AXGroup", Rect(800, 0, 800, 1000));
    Element rightText = desktop.addElement(rightPane, "AXTextArea", Rect(800, 0, 800, 1000), true);
};

class Target : public ::testing::Test, public Terminal {};

TEST_F(Target, PaneOfTheFocusedWindow) {
    // found states whether target returns the right pane; when it does, the window and frame are
    // checked too.
    struct Case {
        std::string name;
        std::function<void(Terminal&)> setup;
        Point gaze;
        bool found;
    };
    // Worked thresholds: the right pane begins at x 800, so 859 lies 59 points inside and 860 lies
    // 60; a pane 319 wide or 149 high is too small while 320 wide is found; 1600 × 900 is exactly
    // 90 % of the 1600 × 1000 window and is rejected, while 1600 × 899 is accepted.
    const std::vector<Case> cases{
        {"pane under the gaze", [](Terminal&) {}, {1200, 500}, true},
        {"inside the pane's margin", [](Terminal&) {}, {859, 500}, false},
        {"just past the margin", [](Terminal&) {}, {860, 500}, true},
        {"the focused pane itself", [](Terminal&) {}, {400, 500}, false},
        {"gaze on an ancestor of the focused element",
         [](Terminal& t) {
             // Shrinking the left pane to 700 leaves the gaze at x 750 over the split group, an
             // ancestor of the focused text.
             t.desktop.node(t.leftPane).frame = Rect(0, 0, 700, 1000);
             t.desktop.node(t.leftText).frame = Rect(0, 0, 700, 1000);
         },
         {750, 500},
         false},
        {"319 wide",
         [](Terminal& t) { t.setRightPane(Rect(1281, 0, 319, 1000)); },
         {1440, 500},
         false},
        {"320 wide",
         [](Terminal& t) { t.setRightPane(Rect(1280, 0, 320, 1000)); },
         {1440, 500},
         true},
        {"149 high",
         [](Terminal& t) { t.setRightPane(Rect(800, 0, 800, 149)); },
         {1200, 70},
         false},
        {"90 % of the window",
         [](Terminal& t) { t.setRightPane(Rect(0, 0, 1600, 900)); },
         {1200, 500},
         false},
        {"just under 90 %",
         [](Terminal& t) { t.setRightPane(Rect(0, 0, 1600, 899)); },
         {1200, 500},
         true},
        {"not a pane application",
         [](Terminal& t) { t.desktop.app(terminal).identifier = "org.example.Editor"; },
         {1200, 500},
         false},
        {"an application listed by this manager",
         [](Terminal& t) {
             t.desktop.app(terminal).identifier = "org.example.Editor";
             // Listing the new identifier with addPaneApplication makes the window count as a pane
             // application again.
             t.manager->addPaneApplication("org.example.Editor");
         },
         {1200, 500},
         true},
        {"element at the point fails",
         [](Terminal& t) { t.desktop.app(terminal).elementAtFails = true; },
         {1200, 500},
         false},
        {"focused element unreadable",
         [](Terminal& t) {
             t.desktop.app(terminal).root->failing.insert(Attribute::focusedElement);
         },
         {1200, 500},
         false},
        {"pane frame unreadable",
         [](Terminal& t) { t.desktop.node(t.rightPane).failing.insert(Attribute::size); },
         {1200, 500},
         false},
        {"focus in another window of the app",
         [](Terminal& t) {
             // Focus ends in a text area of window 11 while window 10 is focused, so the focused
             // element lies outside the window under the gaze.
             t.desktop.addWindow(11, terminal, Rect(2000, 0, 800, 600));
             t.desktop.focusElement(t.desktop.addElement(t.desktop.windowElement(11), "AXTextArea",
                                                         std::nullopt, true));
             t.desktop.focus(10);
         },
         {1200, 500},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t;
        c.setup(t);
        auto target = t.manager->target(c.gaze);
        if (!c.found) {
            EXPECT_EQ(target, std::nullopt);
            continue;
        }
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(target->window, t.terminalWindow());
        EXPECT_EQ(target->pane, t.rightPane);
        // Here the pane lies inside the window, so the clipped frame equals its own.
        EXPECT_EQ(target->frame, *t.desktop.node(t.rightPane).frame);
    }
}

TEST_F(Target, PaneFrameIsClippedToTheWindow) {
    // The pane spans (800, -100) to (1700, 1100); clipping to the window (0, 0, 1600 × 1000) gives
    // (800, 0, 800 × 1000).
    setRightPane(Rect(800, -100, 900, 1200));
    auto target = manager->target({1200, 500});
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->frame, Rect(800, 0, 800, 1000));
}

TEST_F(Target, WindowStep) {
    // A browser window beside the focused terminal, on the right display.
    desktop.addWindow(20, browser, Rect(2000, 100, 1000, 800));
    desktop.addWindow(21, browser, Rect(3000, 700, 300, 200));
    desktop.focus(10);
    struct Case {
        Point gaze;
        std::optional<platform::WindowNumber> window;
    };
    const Case cases[] = {
        {{2050, 500}, std::nullopt},  // 50 inside a 1000 × 800 window: within its 60-point margin
        {{2070, 500}, 20},            // 70 inside
        {{3019, 800}, std::nullopt},  // a 300 × 200 window has a 20-point margin
        {{3020, 800}, 21},
        {{1500, 500}, std::nullopt},  // the focused window without panes under the gaze
    };
    // A non-pane identifier skips the pane step, so only other windows can be targets.
    desktop.app(terminal).identifier = "org.example.Editor";
    for (const auto& c : cases) {
        auto target = manager->target(c.gaze);
        SCOPED_TRACE(c.gaze.x);
        if (!c.window) {
            EXPECT_EQ(target, std::nullopt);
            continue;
        }
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(target->window, (WindowRef{desktop.windowElement(*c.window), browser, {}}));
        EXPECT_EQ(target->frame, desktop.window(*c.window).frame);
        EXPECT_EQ(target->pane, std::nullopt);
    }
}

// Two windows of one application side by side: the unfocused one becomes the target only beyond
// the focused window's hold margin of 8 % of its display's size, and never when they overlap.
TEST_F(Target, SecondWindowOfTheSameApplication) {
    // The right edge of window 10 is at x 1000; 8 % of the 1920-wide display is 153.6, so x 1153
    // is still held and 1154 is not.
    desktop.window(10).frame = Rect(0, 0, 1000, 1000);
    desktop.addWindow(11, terminal, Rect(1000, 100, 800, 700));
    desktop.focus(10);
    const WindowRef second{desktop.windowElement(11), terminal, std::nullopt};
    EXPECT_EQ(manager->target({1153, 400}), std::nullopt) << "within 153.6 of the focused window";
    auto found = manager->target({1154, 400});
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->window, second);
    EXPECT_FALSE(found->pane.has_value());

    // Overlapping the focused window by more than a tenth: never a target.
    desktop.window(11).frame = Rect(700, 100, 1000, 700);
    // Window 11 now covers x 700 to 1000 of window 10: an overlap of 300 × 700 = 210000, 30 % of
    // window 11's 700000.
    EXPECT_EQ(manager->target({1500, 400}), std::nullopt);
}

// Focusing a pane: its first focusable text element gets focus; when focus has not arrived 0.15 s
// later and clicks are allowed, a click lands at the target's centre and the pointer returns
// 0.05 s after.
TEST(ApplyPane, FocusThenClickFallback) {
    // refuses makes the text area reject focus, destroyBeforeCheck resets the manager before the
    // 0.15 s check, and click says whether a click and pointer return are expected.
    struct Case {
        std::string name;
        bool refuses;
        bool allowClick;
        bool destroyBeforeCheck;
        bool click;
    };
    const Case cases[] = {
        {"focus taken", false, true, false, false},
        {"focus refused, clicks allowed", true, true, false, true},
        {"focus refused, clicks not allowed", true, false, false, false},
        {"manager gone before the check", true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t;
        t.manager->start();  // sampling runs alongside and dies with the manager too
        t.desktop.node(t.rightText).refusesFocus = c.refuses;
        t.desktop.setPointer({300, 300});
        auto target = t.manager->target({1200, 500});
        ASSERT_TRUE(target.has_value());
        // Cleared after target so that only apply's events are counted.
        t.desktop.clearLog();

        t.manager->apply(*target, t.displays, c.allowClick);
        auto focusWrites = t.desktop.writes(Attribute::focused);
        ASSERT_EQ(focusWrites.size(), 1u);
        EXPECT_EQ(focusWrites[0].element, t.rightText) << "the text area, not the pane";
        EXPECT_TRUE(t.desktop.raises().empty()) << "the window has focus already";

        // Destroying the manager here must cancel the scheduled check, so no click or warp appears
        // even a second later.
        if (c.destroyBeforeCheck) t.manager.reset();
        // 0.149 s gives no click, and the extra 0.001 s reaches the 0.15 s check.
        t.clock.advance(0.149);
        EXPECT_TRUE(t.desktop.clicks().empty());
        t.clock.advance(0.001);
        if (!c.click) {
            t.clock.advance(1);
            EXPECT_TRUE(t.desktop.clicks().empty());
            EXPECT_TRUE(t.desktop.warps().empty());
            continue;
        }
        EXPECT_EQ(t.desktop.clicks(), (std::vector{Point{1200, 500}}));
        // The pointer returns to its earlier (300, 300) exactly 0.05 s after the click, not
        // sooner.
        t.clock.advance(0.049);
        EXPECT_TRUE(t.desktop.warps().empty());
        t.clock.advance(0.001);
        EXPECT_EQ(t.desktop.warps(), (std::vector{Point{300, 300}}));
        EXPECT_EQ(t.desktop.pointer(), (Point{300, 300}));
        EXPECT_TRUE(t.manager->isFocusInside(t.rightPane, FocusScene::terminal))
            << "the click focused it";
    }
}

// Unlike the destroyBeforeCheck case, the click has already happened when the manager is
// destroyed, so only the pointer return is pending and must not run.
TEST_F(Target, PointerReturnDiesWithTheManager) {
    desktop.node(rightText).refusesFocus = true;
    desktop.setPointer({300, 300});
    manager->apply(*manager->target({1200, 500}), displays, true);
    clock.advance(0.15);
    ASSERT_EQ(desktop.clicks().size(), 1u);
    manager.reset();
    clock.advance(1);
    EXPECT_TRUE(desktop.warps().empty());
}

TEST_F(Target, ApplyFocusesThePaneItselfWithoutATextElement) {
    // An image role leaves the right pane without a text element, so focus must go to the pane
    // itself, marked focusable.
    desktop.node(rightText).role = "AXImage";
    desktop.node(rightPane).focusable = true;
    manager->apply(*manager->target({1200, 500}), displays, false);
    auto focusWrites = desktop.writes(Attribute::focused);
    ASSERT_EQ(focusWrites.size(), 1u);
    EXPECT_EQ(focusWrites[0].element, rightPane);
    EXPECT_TRUE(manager->isFocusInside(rightPane, terminal));
}

TEST_F(Target, ApplyWindowTargetRaisesAndRemembersOnly) {
    desktop.addWindow(20, browser, Rect(2000, 100, 1000, 800));
    desktop.focus(10);
    desktop.clearLog();
    // (2500, 500) lies inside browser window 20 on the right display, well past its margin.
    auto target = manager->target({2500, 500});
    ASSERT_TRUE(target.has_value());
    manager->apply(*target, displays, true);
    EXPECT_EQ(desktop.raises(), std::vector<platform::WindowNumber>{20});
    EXPECT_EQ(manager->lastWindow().at(right().id), target->window);
    EXPECT_TRUE(desktop.writes(Attribute::focused).empty());
    // Even with clicks allowed, a window target schedules neither a click nor a pointer return.
    clock.advance(1);
    EXPECT_TRUE(desktop.clicks().empty());
    EXPECT_TRUE(desktop.warps().empty());
}

}  // namespace
}  // namespace orvanti::testing
