// The focused element of other applications, kept from focus events, on simulated element trees.
#include "platform/focus_tracker.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/sim/desktop.h"

namespace orvanti::sim {
namespace {

using platform::Attribute;

// The simulated tree as the tracker reads it: hidden elements have no frame, as hidden widgets
// report none. Counts the reads; a test may act at the end of one, where libraries hand out the
// events that came in while they waited for the answer.
class SimTree final : public platform::FocusTree<Element> {
public:
    explicit SimTree(Desktop& desktop) : desktop_(desktop) {}

    std::optional<State> state(const Element& e) override {
        ++reads;
        std::optional<State> answer;
        if (auto focused = desktop_.boolValue(e, Attribute::focused)) {
            answer = State{*focused, desktop_.pointValue(e, Attribute::position).has_value()};
        }
        if (duringRead) std::exchange(duringRead, nullptr)();
        return answer;
    }
    std::vector<Element> children(const Element& e) override {
        ++reads;
        return desktop_.elementsValue(e, Attribute::children).value_or(std::vector<Element>{});
    }

    int reads = 0;
    std::function<void()> duringRead;  // once, at the next state read

private:
    Desktop& desktop_;
};

// A terminal window as some toolkits show it: a tab container above the split reads focused
// (so does its tab), the layers between do not, and the text area that holds focus does.
//   window > container > { tab, layer > split > { left, right > hidden part } }
struct Terminal {
    static constexpr Pid terminal = 200;
    static constexpr Pid other = 300;

    Terminal() {
        desktop.addApplication(terminal, "com.apple.Terminal");
        desktop.addWindow(1, terminal, Rect(0, 0, 1000, 800));
        container = desktop.addElement(desktop.windowElement(1), "AXGroup", Rect(0, 0, 1000, 800));
        tab = desktop.addElement(container, "AXRadioButton", Rect(0, 0, 100, 20));
        const auto layer = desktop.addElement(container, "AXGroup", Rect(0, 20, 1000, 780));
        const auto split = desktop.addElement(layer, "AXSplitGroup", Rect(0, 20, 1000, 780));
        left = desktop.addElement(split, "AXTextArea", Rect(0, 20, 500, 780), true);
        right = desktop.addElement(split, "AXTextArea", Rect(500, 20, 500, 780), true);
        hidden = desktop.addElement(right, "AXTextField", std::nullopt, true);
        desktop.node(container).overrides[Attribute::focused] = true;
        desktop.node(tab).overrides[Attribute::focused] = true;
        desktop.node(hidden).overrides[Attribute::focused] = true;
        desktop.focusElement(left);

        desktop.addApplication(other, "org.example.Mail");
        desktop.addWindow(2, other, Rect(1000, 0, 500, 800));
        mailText = desktop.addElement(desktop.windowElement(2), "AXTextArea",
                                      Rect(1000, 0, 500, 800), true);
        desktop.focusElement(mailText);
    }

    // Focus moves within the split: the container, whose focus follows the left pane, and its
    // tab no longer read focused.
    void moveFocus(const Element& to) {
        desktop.focusElement(to);
        desktop.node(container).overrides.clear();
        desktop.node(tab).overrides.clear();
    }

    std::optional<Element> focused(Pid pid = terminal) {
        return tracker.focused(pid, desktop.applicationElement(pid));
    }
    // Reads of one query.
    int readsOf(const std::function<void()>& query) {
        tree.reads = 0;
        query();
        return tree.reads;
    }

    Desktop desktop;
    SimTree tree{desktop};
    platform::FocusTracker<Pid, Element> tracker{tree};
    Element container = desktop.systemWide();  // placeholders until the scene is built
    Element tab = container, left = container, right = container, hidden = container;
    Element mailText = container;
};

class TerminalScene : public ::testing::Test, public Terminal {};

TEST_F(TerminalScene, TheDeepestFocusedElementHoldsFocusWhateverLiesBetween) {
    // Without any event the tree is walked: past the focused container and its focused tab,
    // through the unfocused layers, to the text area; hidden parts never count.
    EXPECT_EQ(tracker.walk(desktop.applicationElement(terminal)), left);
    EXPECT_EQ(focused(), left);

    // An event names the container: it is followed down to the same text area.
    Terminal scene;
    scene.tracker.gained(terminal, scene.container);
    EXPECT_EQ(scene.focused(), scene.left);

    // Nothing focused at all: none, and the application keeps nothing.
    desktop.node(container).overrides.clear();
    desktop.node(tab).overrides.clear();
    desktop.node(hidden).overrides.clear();
    desktop.app(terminal).focusedElement.reset();
    EXPECT_EQ(focused(), std::nullopt);
}

TEST_F(TerminalScene, AnElementKeptFromAnEventCostsOneReadWhileItHoldsFocus) {
    tracker.gained(terminal, container);
    const auto afterEvent = tracker.epoch(terminal);
    EXPECT_GT(afterEvent, 0u);
    EXPECT_GT(readsOf([&] { EXPECT_EQ(focused(), left); }), 1);  // followed down once
    const auto followed = tracker.epoch(terminal);
    EXPECT_NE(followed, afterEvent);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(readsOf([&] { EXPECT_EQ(focused(), left); }), 1);
    }
    EXPECT_EQ(tracker.epoch(terminal), followed) << "the same answer changes nothing";

    // Focus moves on without an event (or before it arrives): the kept element no longer has it,
    // and the walk finds where it went.
    moveFocus(right);
    EXPECT_EQ(focused(), right);
    EXPECT_GT(tracker.epoch(terminal), followed);
    EXPECT_EQ(readsOf([&] { EXPECT_EQ(focused(), right); }), 1);
}

TEST_F(TerminalScene, AKeptElementThatCannotAnswerGivesWayToTheWalk) {
    struct Case {
        const char* name;
        std::function<void(Terminal&)> breakIt;
        bool focusRemains;  // somewhere the walk can still find it
    };
    const Case cases[] = {
        {"it went away", [](Terminal& s) { s.desktop.node(s.left).gone = true; }, false},
        {"its focus state cannot be read",
         [](Terminal& s) { s.desktop.node(s.left).failing.insert(Attribute::focused); }, false},
        {"it is no longer shown", [](Terminal& s) { s.desktop.node(s.left).frame.reset(); }, false},
        {"another element took focus", [](Terminal& s) { s.moveFocus(s.right); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal s;
        s.tracker.gained(terminal, s.left);
        ASSERT_EQ(s.focused(), s.left);
        c.breakIt(s);
        const auto answer = s.focused();
        if (c.focusRemains) {
            EXPECT_EQ(answer, s.right);
        } else {
            EXPECT_NE(answer, s.left);
        }
    }
}

TEST_F(TerminalScene, AnEventThatArrivesWhileAQueryReadsDecides) {
    tracker.gained(terminal, left);
    ASSERT_EQ(focused(), left);
    // Focus moves to the right pane just after the next query's first read was answered; the
    // event comes in with that answer.
    tree.duringRead = [&] {
        moveFocus(right);
        tracker.gained(terminal, right);
    };
    EXPECT_EQ(focused(), right);
    EXPECT_EQ(readsOf([&] { EXPECT_EQ(focused(), right); }), 1);
}

TEST_F(TerminalScene, EachApplicationKeepsItsOwnElement) {
    tracker.gained(terminal, left);
    tracker.gained(other, mailText);
    EXPECT_EQ(focused(terminal), left);
    EXPECT_EQ(focused(other), mailText);

    // An event of one application leaves the other's element and epoch alone.
    const auto mailEpoch = tracker.epoch(other);
    moveFocus(right);
    tracker.gained(terminal, right);
    EXPECT_EQ(focused(other), mailText);
    EXPECT_EQ(tracker.epoch(other), mailEpoch);

    // Forgotten applications are walked again, and their epoch starts over higher up.
    tracker.forgetIf([](Pid app, const Element&) { return app == other; });
    EXPECT_EQ(tracker.epoch(other), 0u);
    EXPECT_GT(readsOf([&] { EXPECT_EQ(focused(other), mailText); }), 1);
    EXPECT_GT(tracker.epoch(other), mailEpoch);
}

TEST(FocusTrackerLimit, AHugeTreeCostsBoundedReads) {
    Desktop desktop;
    desktop.addApplication(200, "com.apple.Terminal");
    desktop.addWindow(1, 200, Rect(0, 0, 1000, 800));
    const auto list = desktop.addElement(desktop.windowElement(1), "AXList", Rect(0, 0, 1000, 800));
    for (int i = 0; i < 1500; ++i) desktop.addElement(list, "AXCell", Rect(0, i, 1000, 1));
    const auto last = desktop.addElement(list, "AXTextArea", Rect(0, 0, 10, 10), true);
    desktop.focusElement(last);

    SimTree tree(desktop);
    platform::FocusTracker<Pid, Element> tracker(tree);
    using Tracker = platform::FocusTracker<Pid, Element>;
    EXPECT_EQ(tracker.focused(200, desktop.applicationElement(200)), std::nullopt);
    // Each visit reads the element's state and its children, plus the root's children.
    EXPECT_LE(tree.reads, 2 * Tracker::searchLimit + 1);
}

}  // namespace
}  // namespace orvanti::sim
