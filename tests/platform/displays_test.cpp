/*
 * Tests the Displays helpers against a simulated display source and the fixed three-display layout
 * below. all() keeps the source's order and drops screens without a uuid, while screen() finds a
 * handle by id. containing() treats each display as half-open, and holding() picks the largest
 * overlap, with ties going to the first listed.
 */
#include "platform/displays.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/sim/display_source.h"

namespace orvanti {
namespace {

using platform::Screen;

// Two 1000x800 displays side by side, sharing the edge x = 1000, and a third below the first.
const std::vector<Display> sideBySide = {
    {1, "UUID-LEFT", "Left", Rect(0, 0, 1000, 800)},
    {2, "UUID-RIGHT", "Right", Rect(1000, 0, 1000, 800)},
    {3, "UUID-BELOW", "Below", Rect(0, 800, 1000, 800)},
};

// Reduces an optional display to its uuid, so the case tables compare strings.
std::optional<std::string> uuidOf(const std::optional<Display>& display) {
    if (!display) return std::nullopt;
    return display->uuid;
}

// Screen 7 loses its uuid, so all() leaves it out. The rest keep the source's order, 2 then 1, not
// id order.
TEST(DisplaysTest, AllKeepsThePlatformOrderAndSkipsUnidentifiedScreens) {
    auto anonymous = sim::DisplaySource::screen(7, "", "Projector", Rect(2000, 0, 800, 600));
    anonymous.uuid.reset();
    sim::DisplaySource source({
        sim::DisplaySource::screen(2, "UUID-RIGHT", "Right", Rect(1000, 0, 1000, 800)),
        anonymous,
        sim::DisplaySource::screen(1, "UUID-LEFT", "Left", Rect(0, 0, 1000, 800)),
    });
    const std::vector<Display> expected = {sideBySide[1], sideBySide[0]};
    EXPECT_EQ(Displays::all(source), expected);

    // The handle is found by id even for a screen left out of the list.
    EXPECT_EQ(Displays::screen(7, source), platform::ScreenHandle{"SIM-7"});
    // Handles come from the simulation as "SIM-" plus the id. An id the source lacks, such as 9,
    // gives nullopt.
    EXPECT_EQ(Displays::screen(1, source), platform::ScreenHandle{"SIM-1"});
    EXPECT_EQ(Displays::screen(9, source), std::nullopt);

    sim::DisplaySource empty;
    EXPECT_TRUE(Displays::all(empty).empty());
}

// The callback calls Displays::all while being notified and already sees the new list. After
// cancel, a later change is not heard.
TEST(DisplaysTest, ChangesAreHeardWithTheNewListInPlace) {
    sim::DisplaySource source;
    std::vector<std::vector<Display>> heard;
    auto subscription = source.subscribeChanges([&] { heard.push_back(Displays::all(source)); });
    source.setScreens({sim::DisplaySource::screen(1, "UUID-LEFT", "Left", sideBySide[0].bounds)});
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], std::vector<Display>{sideBySide[0]});
    subscription.cancel();
    source.setScreens({});
    EXPECT_EQ(heard.size(), 1u);
}

// Each display covers x in [left, left+width) and y in [top, top+height). At (1000, 800), Left and
// Below stop before x = 1000 and Right stops before y = 800, so no display contains it.
TEST(DisplaysTest, ContainingUsesHalfOpenEdges) {
    struct Case {
        Point point;
        std::optional<std::string> uuid;
    };
    const Case cases[] = {
        {{0, 0}, "UUID-LEFT"},  // top-left corner is inside
        {{999.5, 10}, "UUID-LEFT"},
        {{1000, 10}, "UUID-RIGHT"},   // shared edge: the display to the right
        {{1000, 800}, std::nullopt},  // right of the lower display, below the right one
        {{10, 800}, "UUID-BELOW"},    // shared horizontal edge: the display below
        {{2000, 10}, std::nullopt},   // right edge of the layout is outside
        {{-0.5, 10}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uuidOf(Displays::containing(c.point, sideBySide)), c.uuid)
            << c.point.x << "," << c.point.y;
    }
}

// Overlap is area. Rect(900,100,300,200) overlaps Left by 100×200 and Right by 200×200, so Right
// wins. Rect(100,700,200,200) splits 200×100 with Left and 200×100 with Below; the tie goes to
// Left, listed first. A rectangle touching only an edge overlaps by zero, and that counts as none.
TEST(DisplaysTest, HoldingPicksTheLargestOverlap) {
    struct Case {
        const char* what;
        Rect rect;
        std::optional<std::string> uuid;
    };
    const Case cases[] = {
        {"inside one", Rect(100, 100, 200, 200), "UUID-LEFT"},
        {"mostly right", Rect(900, 100, 300, 200), "UUID-RIGHT"},
        {"equal halves: first listed", Rect(900, 100, 200, 200), "UUID-LEFT"},
        {"equal halves across the horizontal edge", Rect(100, 700, 200, 200), "UUID-LEFT"},
        {"touches the right edge only", Rect(2000, 100, 300, 300), std::nullopt},
        {"touches the bottom edge only", Rect(0, 1600, 300, 300), std::nullopt},
        {"empty rectangle", Rect(100, 100, 0, 0), std::nullopt},
        {"covers all: equal areas, first wins", Rect(-10, -10, 3000, 3000), "UUID-LEFT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uuidOf(Displays::holding(c.rect, sideBySide)), c.uuid) << c.what;
    }
    // An empty display list holds nothing.
    EXPECT_EQ(Displays::holding(Rect(0, 0, 10, 10), {}), std::nullopt);
}

}  // namespace
}  // namespace orvanti
