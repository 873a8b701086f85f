/*
 * Checks static helpers of CalibrationController without running a calibration: the target list
 * for a display in a given layout, whether a display counts as stacked, the median, and the
 * selection of inlier samples. The layout cases build displays from rectangles only; the first is
 * the one under test and the others are its neighbours.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calibration/calibration_controller.h"

namespace orvanti::test {
namespace {

using Controller = CalibrationController;

// Uses the uuid as the name too, and id 0 for every display.
Display screenAt(const std::string& uuid, Rect bounds) {
    return Display{0, uuid, uuid, bounds};
}

// The points a display gets besides the nine base targets, and whether its intro asks to tilt
// the head.
TEST(CalibrationTargets, Layouts) {
    const Rect square(0, 0, 1000, 1000);
    struct Case {
        std::string name;
        Rect display;
        std::vector<Rect> others;
        double topInset;
        std::vector<Point> extras;
        bool stacked;
    };
    // Extra points sit 0.03 in from a shared left or right edge and 0.04 from a shared top or
    // bottom edge. They spread over the stretch the neighbour shares, at a quarter, half and three
    // quarters of it, or at its middle when it is short.
    const std::vector<Case> cases{
        {"alone", Rect(0, 0, 1920, 1080), {}, 0, {}, false},
        {"left of an equal display",
         Rect(0, 0, 1920, 1080),
         {Rect(1920, 0, 1920, 1080)},
         0,
         {{0.97, 0.25}, {0.97, 0.5}, {0.97, 0.75}},
         false},
        {"right of an equal display",
         Rect(1920, 0, 1920, 1080),
         {Rect(0, 0, 1920, 1080)},
         0,
         {{0.03, 0.25}, {0.03, 0.5}, {0.03, 0.75}},
         false},
        {"below a display covering its width",
         Rect(0, 1080, 1920, 1080),
         {Rect(0, 0, 1920, 1080)},
         0,
         {{0.25, 0.04}, {0.5, 0.04}, {0.75, 0.04}},
         true},
        {"below, with a top inset",
         Rect(0, 1080, 1920, 1080),
         {Rect(0, 0, 1920, 1080)},
         54,
         {{0.25, 0.08}, {0.5, 0.08}, {0.75, 0.08}},
         true},
        {"above a display",
         Rect(0, 0, 1920, 1080),
         {Rect(0, 1080, 1920, 1080)},
         54,
         {{0.25, 0.96}, {0.5, 0.96}, {0.75, 0.96}},
         true},
        {"a neighbour sharing less than 0.3 of the edge",
         square,
         {Rect(1000, 100, 500, 200)},
         0,
         {{0.97, 0.2}},
         false},
        {"a short shared stretch at the bottom is kept on the display",
         square,
         {Rect(-500, 980, 500, 500)},
         0,
         {{0.03, 0.96}},
         false},
        {"a corner only, below right",
         square,
         {Rect(1000, 1000, 500, 500)},
         0,
         {{0.97, 0.96}},
         false},
        {"a corner only, above left",
         square,
         {Rect(-500, -500, 500, 500)},
         0,
         {{0.03, 0.04}},
         false},
        {"three displays meeting at a point: top left",
         square,
         {Rect(1000, 0, 1000, 1000), Rect(500, 1000, 1000, 1000)},
         0,
         {{0.97, 0.25},
          {0.97, 0.5},
          {0.97, 0.75},
          {0.625, 0.96},
          {0.75, 0.96},
          {0.875, 0.96},
          {0.97, 0.96}},
         true},
        {"three displays meeting at a point: bottom",
         Rect(500, 1000, 1000, 1000),
         {square, Rect(1000, 0, 1000, 1000)},
         0,
         {{0.125, 0.04},
          {0.25, 0.04},
          {0.375, 0.04},
          {0.625, 0.04},
          {0.75, 0.04},
          {0.875, 0.04},
          {0.5, 0.04}},
         true},
        {"a meeting point right next to an earlier extra point",
         square,
         {Rect(1000, 900, 1000, 1000), Rect(0, 1000, 1000, 1000)},
         0,
         {{0.97, 0.95}, {0.25, 0.96}, {0.5, 0.96}, {0.75, 0.96}},
         true},
        {"a gap of 2 points",
         square,
         {Rect(1002, 0, 1000, 1000)},
         0,
         {{0.97, 0.25}, {0.97, 0.5}, {0.97, 0.75}},
         false},
        {"a gap of 3 points", square, {Rect(1003, 0, 1000, 1000)}, 0, {}, false},
        {"stacked with a gap of 3 points", square, {Rect(0, 1003, 1000, 1000)}, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Display display = screenAt("d", c.display);
        std::vector<Display> all{display};
        for (std::size_t i = 0; i < c.others.size(); ++i) {
            all.push_back(screenAt("o" + std::to_string(i), c.others[i]));
        }

        const auto targets = Controller::targets(display, all, c.topInset);
        ASSERT_EQ(targets.size(), 9 + c.extras.size());
        // The nine base targets always come first and in their own order.
        for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(targets[i], Controller::baseTargets[i]);
        for (std::size_t i = 0; i < c.extras.size(); ++i) {
            EXPECT_NEAR(targets[9 + i].x, c.extras[i].x, 1e-9) << i;
            EXPECT_NEAR(targets[9 + i].y, c.extras[i].y, 1e-9) << i;
        }
        EXPECT_EQ(Controller::hasScreenAboveOrBelow(display, all), c.stacked);
    }
}

TEST(CalibrationTargets, Median) {
    // An even count averages the two middle values; the input need not be sorted.
    EXPECT_EQ(Controller::median({1, 2, 3, 4}), 2.5);
    EXPECT_EQ(Controller::median({4, 1, 3, 2}), 2.5);
    // An empty list gives 0.
    EXPECT_EQ(Controller::median({}), 0);
    EXPECT_EQ(Controller::median({3, 1, 2}), 2);
    EXPECT_EQ(Controller::median({-7}), -7);
}

TEST(CalibrationTargets, Inliers) {
    struct Case {
        std::string name;
        std::vector<double> yaws, pitches;
        std::vector<std::size_t> kept;
    };
    const std::vector<Case> cases{
        {"three of five within the tolerance", {0, 0.5, 1, 20, -20}, {0, 0, 0, 0, 0}, {0, 1, 2}},
        {"two of five within the tolerance keeps all",
         {0, 0, 0, 9, -9},
         {0, 0, 9, 0, 0},
         {0, 1, 2, 3, 4}},
        {"the tolerance never drops below one degree",
         {0, 0, 0, 0.9, 1.1},
         {0, 0, 0, -1, 0},
         {0, 1, 2, 3}},
        {"pitch alone can drop a sample", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 5}, {0, 1, 2, 3}},
        {"fewer than five are all kept", {0, 0, 30, -30}, {0, 0, 0, 0}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Controller::Sample> samples;
        for (std::size_t i = 0; i < c.yaws.size(); ++i) {
            Pose pose;
            pose.yaw = c.yaws[i];
            pose.pitch = c.pitches[i];
            // Every sample shares the centre point, so only yaw and pitch decide the result.
            samples.push_back({pose, Point{0.5, 0.5}});
        }
        std::vector<Controller::Sample> expected;
        for (std::size_t i : c.kept) expected.push_back(samples[i]);
        // The kept samples keep their input order.
        EXPECT_EQ(Controller::inliers(samples), expected);
    }
}

}  // namespace
}  // namespace orvanti::test
