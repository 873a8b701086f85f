/*
 * Tests FocusManager's window queries against a simulated Desktop: which window is topmost under a
 * point and what disqualifies it, the focused window of another application or of this program,
 * equality of window and focus references, the overlap rule, cursor placement, the current-space
 * check and the limits on element searches. Most tests set up windows on the fixture's desktop,
 * change one property at a time and check the query after each change. TopmostWindowFilters
 * instead builds a fresh Desktop and FocusManager for each case. topmostAt turns a hit back into a
 * window number, so the expectations read as plain numbers.
 */
#include <functional>
#include <optional>
#include <string>

#include "focus_fixture.h"

namespace orvanti::testing {
namespace {

using platform::Attribute;
using sim::Desktop;

class WindowQueries : public FocusFixture {
protected:
    // The window the walk gives for a point, by number.
    static std::optional<platform::WindowNumber> topmostAt(const FocusManager& manager,
                                                           Desktop& desktop, Point p) {
        // The hit pairs a WindowRef with the bounds the walk found. Windows of this program carry
        // their number directly. Other windows are identified by matching their accessibility
        // element against each stacked desktop window.
        auto hit = manager.topmostWindow([p](const Rect& f) { return f.contains(p); });
        if (!hit) return std::nullopt;
        if (hit->first.isOwn()) return hit->first.ownWindowNumber;
        for (auto number : desktop.stack()) {
            if (desktop.windowElement(number) == hit->first.element) {
                // The bounds reported with the hit must equal the desktop's frame for that window.
                EXPECT_EQ(hit->second, desktop.window(number).frame) << "the list's bounds";
                return number;
            }
        }
        // A hit whose element matches no stacked window is a test failure and yields no number.
        ADD_FAILURE() << "a window the desktop does not know";
        return std::nullopt;
    }
    std::optional<platform::WindowNumber> topmostAt(Point p) {
        return topmostAt(*manager, desktop, p);
    }
};

// A qualifying window behind the point and a candidate in front of it; each case spoils the
// candidate in one way and says which window the walk gives.
TEST_F(WindowQueries, TopmostWindowFilters) {
    // spoil may change the desktop or the candidate window. It runs before the manager for that
    // case is built.
    struct Case {
        std::string name;
        std::function<void(Desktop&, Desktop::Window&)> spoil;
        std::optional<platform::WindowNumber> expected;
    };
    // none is an empty optional: the walk finds no window at all, not even the one behind.
    const std::optional<platform::WindowNumber> front = 2, back = 1, none;
    const std::vector<Case> cases{
        {"qualifies", [](auto&, auto&) {}, front},
        {"transparent", [](auto&, auto& w) { w.alpha = 0.0; }, back},
        {"no alpha", [](auto&, auto& w) { w.alpha.reset(); }, front},
        {"80 wide",
         [](auto&, auto& w) {
             // Width 80 is passed over while 81 is accepted, so the size limit lies between the
             // two.
             w.frame.size = {80, 200};
         },
         back},
        {"81 wide",
         [](auto&, auto& w) {
             w.frame.size = {81, 200};
         },
         front},
        {"80 high",
         [](auto&, auto& w) {
             // The same limit holds for height.
             w.frame.size = {200, 80};
         },
         back},
        {"floating layer", [](auto&, auto& w) { w.layer = 3; }, back},
        {"no layer", [](auto&, auto& w) { w.listsLayer = false; }, back},
        {"no owner", [](auto&, auto& w) { w.listsPid = false; }, back},
        {"no bounds", [](auto&, auto& w) { w.listsBounds = false; }, back},
        {"accessory owner", [](auto& d, auto&) { d.app(mail).regular = false; }, back},
        {"dead owner", [](auto& d, auto&) { d.app(mail).running = false; }, back},
        // The frontmost qualifying window decides even when no accessibility window matches it.
        {"x off by 3.9", [](auto&, auto& w) { w.axFrame = Rect(103.9, 100, 400, 300); }, front},
        {"x off by 4", [](auto&, auto& w) { w.axFrame = Rect(104, 100, 400, 300); }, none},
        {"y off by 4", [](auto&, auto& w) { w.axFrame = Rect(100, 96, 400, 300); }, none},
        {"width off by 4", [](auto&, auto& w) { w.axFrame = Rect(100, 100, 404, 300); }, none},
        {"height off by 4", [](auto&, auto& w) { w.axFrame = Rect(100, 100, 400, 296); }, none},
        {"minimised for accessibility",
         [](auto&, auto& w) { w.element->overrides[Attribute::minimized] = true; }, none},
        {"minimised state unreadable",
         [](auto&, auto& w) { w.element->failing.insert(Attribute::minimized); }, front},
        {"not a window role",
         [](auto&, auto& w) { w.element->overrides[Attribute::role] = std::string("AXSheet"); },
         none},
        {"application not answering", [](auto& d, auto&) { d.app(mail).unresponsive = true; },
         none},
    };
    // Each case gets a fresh Desktop and manager, so one case's spoiling never carries into the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desktop d;
        d.addApplication(browser, "org.example.Browser");
        d.addApplication(mail, "org.example.Mail");
        // The point (150, 150) lies inside both frames. Window 2, added after window 1, is in
        // front of it.
        d.addWindow(1, browser, Rect(50, 50, 600, 500));
        auto& candidate = d.addWindow(2, mail, Rect(100, 100, 400, 300));
        c.spoil(d, candidate);
        // The one simulated desktop serves all three of the manager's platform roles.
        const FocusManager m(main, displaySource, d, d, d);
        EXPECT_EQ(topmostAt(m, d, {150, 150}), c.expected);
    }
}

TEST_F(WindowQueries, TopmostWindowTakesOwnWindowsAtTheNormalLevelOnly) {
    desktop.addWindow(1, browser, Rect(0, 0, 800, 600));
    auto& own = desktop.addWindow(7, desktop.ownPid(), Rect(100, 100, 300, 200));
    // An own window at the normal layer wins and is reported by its own number.
    EXPECT_EQ(topmostAt({150, 150}), 7);
    own.layer = 3;  // a floating panel
    // On layer 3 it is passed over, and the browser window behind it is found.
    EXPECT_EQ(topmostAt({150, 150}), 1);
    own.layer = 0;
    // Without listed screens own windows have no frame, so the predicate can never match them.
    desktop.screensListed = false;  // own windows have no frame then
    EXPECT_EQ(topmostAt({150, 150}), 1);
}

TEST_F(WindowQueries, NothingIsFoundWithoutTrust) {
    desktop.addWindow(1, browser, Rect(0, 0, 800, 600));
    desktop.focus(1);
    // Without trust all three queries below give nothing, although a window is present and
    // focused.
    setTrusted(false);
    EXPECT_EQ(topmostAt({10, 10}), std::nullopt);
    EXPECT_EQ(manager->focusedWindow(), std::nullopt);
    EXPECT_EQ(manager->target({400, 300}), std::nullopt);
}

TEST_F(WindowQueries, FocusedWindowOfAnotherApplication) {
    desktop.addWindow(1, browser, Rect(0, 0, 800, 600));
    desktop.addWindow(2, browser, Rect(900, 0, 800, 600));
    desktop.focus(1);
    // A window of another application carries no own window number.
    EXPECT_EQ(manager->focusedWindow(),
              (WindowRef{desktop.windowElement(1), browser, std::nullopt}));
    // Without a focused window the main window stands in.
    desktop.app(browser).focusedWindow.reset();
    desktop.app(browser).mainWindow = 2;
    EXPECT_EQ(manager->focusedWindow(),
              (WindowRef{desktop.windowElement(2), browser, std::nullopt}));
    desktop.app(browser).mainWindow.reset();
    // With neither a focused nor a main window there is no result.
    EXPECT_EQ(manager->focusedWindow(), std::nullopt);
}

TEST_F(WindowQueries, FocusedWindowOfThisProgram) {
    const auto own = desktop.ownPid();
    desktop.addWindow(7, own, Rect(100, 100, 300, 200));
    auto& panel = desktop.addWindow(8, own, Rect(500, 100, 300, 200));
    panel.layer = 3;
    // This program is frontmost, so its key and main windows are consulted.
    desktop.front = own;

    EXPECT_EQ(manager->focusedWindow(), std::nullopt) << "neither key nor main window";
    desktop.ownMain = 7;
    // Own windows are referred to by the application element plus a window number, not by a window
    // element.
    EXPECT_EQ(manager->focusedWindow(), (WindowRef{desktop.applicationElement(own), own, 7}));
    desktop.ownKey = 8;
    // The key window decides over the main window: a floating key window gives nothing rather than
    // falling back to window 7.
    EXPECT_EQ(manager->focusedWindow(), std::nullopt) << "the key window is a floating panel";
    desktop.ownKey = 7;
    // A minimised key window also gives nothing.
    desktop.window(7).minimized = true;
    EXPECT_EQ(manager->focusedWindow(), std::nullopt);
}

TEST_F(WindowQueries, SameWindowRule) {
    desktop.addWindow(1, browser, Rect(0, 0, 800, 600));
    desktop.addWindow(2, browser, Rect(900, 0, 800, 600));
    const auto app = desktop.applicationElement(desktop.ownPid());
    const WindowRef one{desktop.windowElement(1), browser, std::nullopt};
    // Handles obtained separately name the same element.
    EXPECT_EQ(one, (WindowRef{desktop.windowElement(1), browser, std::nullopt}));
    EXPECT_NE(one, (WindowRef{desktop.windowElement(2), browser, std::nullopt}));
    // Own references compare by window number; a present number differs from an absent one.
    EXPECT_EQ((WindowRef{app, desktop.ownPid(), 7}), (WindowRef{app, desktop.ownPid(), 7}));
    EXPECT_NE((WindowRef{app, desktop.ownPid(), 7}), (WindowRef{app, desktop.ownPid(), 8}));
    EXPECT_NE((WindowRef{app, desktop.ownPid(), 7}), (WindowRef{app, desktop.ownPid(), {}}));

    const auto pane = desktop.addElement(desktop.windowElement(1), "AXGroup", Rect(0, 0, 40, 40));
    const FocusTarget window{one, Rect(0, 0, 800, 600), std::nullopt};
    EXPECT_FALSE(window.same(std::nullopt));
    // same compares element identity and sub-element, never the frame.
    EXPECT_TRUE(window.same(FocusTarget{one, Rect(1, 2, 3, 4), std::nullopt})) << "frame ignored";
    // A target with a sub-element differs from one without.
    EXPECT_FALSE(window.same(FocusTarget{one, Rect(0, 0, 800, 600), pane}));
    // Reading the children back yields a separately obtained handle to the pane, which same must
    // treat as equal.
    const auto again = desktop.elementsValue(desktop.windowElement(1), Attribute::children);
    ASSERT_TRUE(again && again->size() == 1);
    EXPECT_TRUE((FocusTarget{one, {}, pane}.same(FocusTarget{one, {}, again->front()})));
}

TEST_F(WindowQueries, Overlap) {
    struct Case {
        Rect a, b;
        bool expected;
    };
    // Offset 90 overlaps 10×100 = 1000, exactly a tenth of 10000, which does not count. Offset 89
    // overlaps 1100, which does. The small-inside case overlaps 1/400 of the larger rectangle and
    // still counts, so the fraction is not taken of the larger one.
    const Case cases[] = {
        {Rect(0, 0, 100, 100), Rect(100, 0, 100, 100), false},  // touching edges
        {Rect(0, 0, 100, 100), Rect(0, 0, 100, 100), true},     // equal
        {Rect(0, 0, 100, 100), Rect(50, 50, 0, 100), false},    // zero area
        {Rect(0, 0, 100, 100), Rect(90, 0, 100, 100), false},   // exactly a tenth
        {Rect(0, 0, 100, 100), Rect(89, 0, 100, 100), true},    // just over
        {Rect(0, 0, 1000, 1000), Rect(0, 0, 50, 50), true},     // small one inside
        {Rect(0, 0, 100, 100), Rect(300, 300, 10, 10), false},  // apart
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FocusManager::overlap(c.a, c.b), c.expected)
            << c.b.minX() << "," << c.b.minY() << " " << c.b.width();
        // Both argument orders must agree.
        EXPECT_EQ(FocusManager::overlap(c.b, c.a), c.expected);
    }
}

TEST_F(WindowQueries, CursorTarget) {
    // No remembered pointer: the centre of the part of the window on the display.
    EXPECT_EQ(manager->cursorTarget(Rect(1820, 100, 400, 200), right()), (Point{2070, 200}));
    // A window entirely off the display: the display's centre.
    EXPECT_EQ(manager->cursorTarget(Rect(100, 100, 400, 200), right()), (Point{2880, 540}));
    // A remembered pointer inside the window and the display wins.
    desktop.setPointer({2000, 150});
    // The manager is started and the clock advanced before the pointer is expected to count as
    // remembered.
    manager->start();
    clock.advance(0.25);
    EXPECT_EQ(manager->cursorTarget(Rect(1820, 100, 400, 200), right()), (Point{2000, 150}));
    // A window spanning x 2100–2500 excludes the pointer at x 2000, so its centre (2300, 200) is
    // used.
    EXPECT_EQ(manager->cursorTarget(Rect(2100, 100, 400, 200), right()), (Point{2300, 200}));
}

TEST_F(WindowQueries, IsOnCurrentSpace) {
    auto& w = desktop.addWindow(1, browser, Rect(100, 100, 400, 300));
    const WindowRef ref{desktop.windowElement(1), browser, std::nullopt};
    // The queried frame differs by 3 in x, y, width and height and still matches; an x that
    // differs by 4 does not.
    EXPECT_TRUE(manager->isOnCurrentSpace(ref, Rect(103, 97, 403, 297)));
    EXPECT_FALSE(manager->isOnCurrentSpace(ref, Rect(104, 100, 400, 300)));
    // Space 1 is not the current space.
    w.space = 1;
    EXPECT_FALSE(manager->isOnCurrentSpace(ref, w.frame));
    w.space = 0;
    w.minimized = true;
    EXPECT_FALSE(manager->isOnCurrentSpace(ref, w.frame));
}

TEST_F(WindowQueries, SearchesAreBounded) {
    desktop.addWindow(1, terminal, Rect(0, 0, 800, 600));
    // A chain deeper than 60 elements stops at 60, without reaching the window.
    auto deepest = desktop.windowElement(1);
    // This builds a chain of 70 groups below the window.
    for (int i = 0; i < 70; ++i) deepest = desktop.addElement(deepest, "AXGroup", std::nullopt);
    auto chain = manager->ancestors(deepest);
    // The chain is cut at 60 and begins with the element asked about.
    EXPECT_EQ(chain.size(), 60u);
    EXPECT_EQ(chain.front(), deepest);
    // A short chain ends with its window.
    auto text = desktop.addElement(desktop.windowElement(1), "AXTextArea", std::nullopt, true);
    // The chain holds the text area itself and its window.
    chain = manager->ancestors(text);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain.back(), desktop.windowElement(1));
    // An unreadable parent ends the chain.
    desktop.node(text).failing.insert(Attribute::parent);
    EXPECT_EQ(manager->ancestors(text).size(), 1u);
}

TEST_F(WindowQueries, FirstFocusableTextElementIsBreadthFirstAndBounded) {
    desktop.addWindow(1, terminal, Rect(0, 0, 800, 600));
    const auto root = desktop.windowElement(1);
    const auto group = desktop.addElement(root, "AXGroup", std::nullopt);
    // deep and inside both sit two levels below the root. deep's parent group was added before
    // stuck, so it comes first in breadth-first order.
    const auto deep = desktop.addElement(group, "AXTextArea", std::nullopt, true);
    const auto stuck = desktop.addElement(root, "AXTextField", std::nullopt, false);
    const auto inside = desktop.addElement(stuck, "AXTextField", std::nullopt, true);
    // Level by level; a text field that cannot take focus is searched below.
    EXPECT_EQ(manager->firstFocusableTextElement(root), deep);
    desktop.node(deep).focusable = false;
    EXPECT_EQ(manager->firstFocusableTextElement(root), inside);
    // A failing read of whether focus can be set excludes the element.
    desktop.node(inside).failing.insert(Attribute::focused);  // the settable question fails
    EXPECT_EQ(manager->firstFocusableTextElement(root), std::nullopt);

    // 400 visits at most: a focusable field behind 400 plain elements is not reached.
    desktop.addWindow(2, terminal, Rect(0, 0, 800, 600));
    const auto wide = desktop.windowElement(2);
    // Here 398 groups plus last make 399 children; with the root that is 400 visits.
    for (int i = 0; i < 398; ++i) desktop.addElement(wide, "AXGroup", std::nullopt);
    const auto last = desktop.addElement(wide, "AXTextArea", std::nullopt, true);
    EXPECT_EQ(manager->firstFocusableTextElement(wide), last) << "the 400th visit";
    desktop.addElement(wide, "AXGroup", std::nullopt);
    desktop.node(last).focusable = false;
    // The new text area is the 401st child, beyond the limit, and last is no longer focusable.
    desktop.addElement(wide, "AXTextArea", std::nullopt, true);
    EXPECT_EQ(manager->firstFocusableTextElement(wide), std::nullopt);
}

}  // namespace
}  // namespace orvanti::testing
