/*
 * Checks Rect's half-open containment, under which a point on a shared edge belongs only to the
 * rect on its right. It also checks intersection, which is empty when rects only touch, and the
 * JSON form [[x, y], [w, h]], which rejects anything but two pairs of numbers.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/geometry.h"
#include "core/geometry_json.h"

namespace orvanti {
namespace {

TEST(RectTest, ContainmentIsHalfOpen) {
    // Covers x from 10 up to 110 and y from 20 up to 70, with left and top included.
    const Rect r(10, 20, 100, 50);
    struct Case {
        Point p;
        bool inside;
    } cases[] = {
        {{10, 20}, true},                               // top-left corner
        {{109.999, 69.999}, true}, {{110, 40}, false},  // right edge
        {{50, 70}, false},                              // bottom edge
        {{9.999, 40}, false},                           // left of the left edge
        {{50, 19.999}, false},                          // above the top edge
    };
    for (const auto& c : cases) {
        EXPECT_EQ(r.contains(c.p), c.inside) << c.p.x << "," << c.p.y;
    }
}

TEST(RectTest, SharedEdgeBelongsToTheRightHandRect) {
    const Rect left(0, 0, 1920, 1080), right(1920, 0, 1280, 1024);
    const Point edge{1920, 500};
    EXPECT_FALSE(left.contains(edge));
    EXPECT_TRUE(right.contains(edge));
}

TEST(RectTest, IntersectionOfOverlappingTouchingAndDisjointRects) {
    const Rect a(0, 0, 100, 100);
    // The overlap runs from x 50 to 100 and y 60 to 100: 50 × 40 = 2000.
    EXPECT_EQ(a.intersection(Rect(50, 60, 100, 100)), Rect(50, 60, 50, 40));
    EXPECT_EQ(a.intersectionArea(Rect(50, 60, 100, 100)), 2000.0);
    EXPECT_FALSE(a.intersection(Rect(100, 0, 50, 50)));  // touching on an edge
    EXPECT_FALSE(a.intersection(Rect(100, 100, 5, 5)));  // touching at a corner
    EXPECT_FALSE(a.intersection(Rect(300, 300, 5, 5)));  // disjoint
    EXPECT_EQ(a.intersectionArea(Rect(100, 0, 50, 50)), 0.0);
}

TEST(RectTest, JsonFormIsOriginThenSize) {
    const Rect r(-1920, 0.5, 1920, 1080);
    // Coordinates are doubles, so whole numbers print with .0.
    EXPECT_EQ(rectToJson(r).dump(), "[[-1920.0,0.5],[1920.0,1080.0]]");
    EXPECT_EQ(rectFromJson(nlohmann::json::parse("[[-1920,0.5],[1920,1080]]")), r);
}

TEST(RectTest, JsonRejectsAnythingButTwoPairsOfNumbers) {
    // Wrong pair counts, wrong pair lengths, a string, null, an object and a null size all fail.
    for (const char* text : {"[[0,0],[1]]", "[[0,0]]", "[[0,0],[1,1],[2,2]]", "[[0,\"0\"],[1,1]]",
                             "{\"x\":0}", "null", "[[0,0],[1,null]]"}) {
        EXPECT_FALSE(rectFromJson(nlohmann::json::parse(text))) << text;
    }
}

}  // namespace
}  // namespace orvanti
