#include "tracking/gaze_classifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "tracking/tracking_log.h"

namespace orvanti {
namespace {

using Uuid = std::optional<std::string>;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double t0 = 1000.0;
constexpr double tick = 1.0 / 1024;  // a binary-exact step just short of a boundary

Pose pose(double yaw, double pitch = 0) {
    Pose p;
    p.yaw = yaw;
    p.pitch = pitch;
    return p;
}

// The nearest dots of the two displays are 30 degrees apart along the yaw axis.
const ScreenDots sideBySide = {{"A", {{-10, 0}, {0, 0}}}, {"B", {{30, 0}, {40, 0}}}};

struct Step {
    double t;
    double yaw;
    double pitch;
    Uuid result;
    Uuid candidate;
    std::optional<bool> eyes = std::nullopt;  // the vote for every display asked
};

class GazeClassifierTest : public ::testing::Test {
protected:
    GazeClassifierTest() {
        TrackingLog::reset();
        TrackingLog::setUp(clock_, nullptr, nullptr);
    }
    ~GazeClassifierTest() override { TrackingLog::reset(); }

    // The log lines written since the last call, without their time prefix.
    std::vector<std::string> takeLines() {
        const auto all = TrackingLog::recent();
        std::vector<std::string> lines;
        for (std::size_t i = seen_; i < all.size(); ++i) {
            lines.push_back(all[i].substr(all[i].find(' ') + 1));
        }
        seen_ = all.size();
        return lines;
    }

    void run(const ScreenDots& screens, double dwell, double switchPoint,
             const std::vector<Step>& steps) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const auto& s = steps[i];
            SCOPED_TRACE(testing::Message() << "step " << i << " at " << s.t);
            GazeClassifier::EyeVote vote;
            if (s.eyes) vote = [v = *s.eyes](const std::string&) { return std::optional(v); };
            EXPECT_EQ(
                classifier_.update(pose(s.yaw, s.pitch), screens, dwell, switchPoint, s.t, vote),
                s.result);
            EXPECT_EQ(classifier_.candidate(), s.candidate);
        }
    }

    ManualClock clock_;
    std::size_t seen_ = 0;
    GazeClassifier classifier_;
};

TEST_F(GazeClassifierTest, StaticOperations) {
    const std::vector<CalPoint> dots = {{0, 0}, {10, 0}, {-10, 0}};
    EXPECT_EQ(GazeClassifier::nearestDot(pose(5, 0), dots), (CalPoint{0, 0}));  // first of equals
    EXPECT_EQ(GazeClassifier::nearestDot(pose(-6, 0), dots), (CalPoint{-10, 0}));
    EXPECT_EQ(GazeClassifier::nearestDot(pose(0, 0), {}), std::nullopt);

    const ScreenDots screens = {{"A", {{0, 0}}}, {"B", {{10, 0}}}, {"C", {}}};
    EXPECT_EQ(GazeClassifier::nearestScreen(pose(5, 0), screens), "A");  // first of equals
    EXPECT_EQ(GazeClassifier::nearestScreen(pose(5.5, 0), screens), "B");
    EXPECT_EQ(GazeClassifier::nearestScreen(pose(5, 0), {{"C", {}}}), std::nullopt);
    // A pose that is not finite never wins by accident: it is left with the first display.
    EXPECT_EQ(GazeClassifier::nearestScreen(pose(nan, 0), screens), "A");
    EXPECT_EQ(GazeClassifier::nearestScreen(pose(0, nan), {{"C", {}}, {"B", {{1, 1}}}}), "B");

    EXPECT_EQ(GazeClassifier::centroid({}), (CalPoint{0, 0}));
    EXPECT_EQ(GazeClassifier::centroid({{0, 0}, {10, 4}, {-4, 2}}), (CalPoint{2, 2}));

    EXPECT_EQ(GazeClassifier::gap(screens), 10);
    EXPECT_EQ(GazeClassifier::gap({{"A", {{0, 0}, {3, 4}}}, {"B", {{6, 8}, {100, 0}}}}), 5);
    EXPECT_EQ(GazeClassifier::gap({{"A", {{0, 0}}}, {"C", {}}}), inf);
    EXPECT_EQ(GazeClassifier::minSeparation({{"A", {0, 0}}}), inf);
    EXPECT_EQ(GazeClassifier::minSeparation({{"A", {0, 0}}, {"B", {3, 4}}, {"C", {0, 30}}}), 5);
}

TEST_F(GazeClassifierTest, TooFewDisplaysChangeNothingAndTheFirstUpdateAdopts) {
    classifier_ = GazeClassifier({.candidate = "B"});
    EXPECT_EQ(classifier_.update(pose(30), {{"B", {{30, 0}}}}, 0.25, 0.5, t0), std::nullopt);
    EXPECT_EQ(classifier_.update(pose(30), {{"A", {}}, {"B", {}}}, 0.25, 0.5, t0), std::nullopt);
    EXPECT_EQ(classifier_.current(), std::nullopt);
    EXPECT_EQ(classifier_.candidate(), "B");

    // No current display, one that is not in the table, or one without dots: the nearest display
    // is adopted silently and the rest is forgotten.
    for (const Uuid& start : {Uuid{}, Uuid{"gone"}, Uuid{"C"}}) {
        SCOPED_TRACE(start.value_or("none"));
        classifier_ = GazeClassifier({.current = start,
                                      .previous = "A",
                                      .anchor = GazeClassifier::Anchor{{0, 0}, {30, 0}},
                                      .candidate = "A"});
        auto screens = sideBySide;
        screens["C"] = {};
        EXPECT_EQ(classifier_.update(pose(28), screens, 0.25, 0.5, t0), std::nullopt);
        EXPECT_EQ(classifier_.current(), "B");
        EXPECT_EQ(classifier_.state().previous, std::nullopt);
        EXPECT_EQ(classifier_.state().anchor, std::nullopt);
        EXPECT_EQ(classifier_.candidate(), std::nullopt);
    }
    EXPECT_TRUE(takeLines().empty());
}

TEST_F(GazeClassifierTest, APoseFarFromEveryDotIsLost) {
    // Nearest dots 10 apart: the reach is 12, not 0.8 * 10.
    const ScreenDots screens = {{"A", {{0, 0}}}, {"B", {{10, 0}}}};
    struct Case {
        const char* what;
        Pose pose;
        bool lost;
    };
    const Case cases[] = {
        {"20 degrees from both", pose(5, std::sqrt(20.0 * 20 - 25)), true},
        {"just beyond 12", pose(0, std::nextafter(12.0, 13.0)), true},
        {"at 12", pose(0, 12), false},
        {"yaw not a number", pose(nan, 0), true},
        {"pitch not a number", pose(0, nan), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        classifier_ = GazeClassifier({.current = "A", .candidate = "B", .candidateSeen = t0});
        EXPECT_EQ(classifier_.update(c.pose, screens, 0.25, 0.5, t0), std::nullopt);
        EXPECT_EQ(classifier_.current(), "A");
        // A pose within reach is judged (here: off the line, the candidate held for now).
        EXPECT_EQ(classifier_.candidate(), c.lost ? Uuid{} : Uuid{"B"});
        EXPECT_EQ(takeLines().empty(), c.lost);
    }
}

TEST_F(GazeClassifierTest, SideBySideSwitchAtTheThresholdAfterTheDwell) {
    classifier_.restart("A");
    const double below = std::nextafter(15.0, 0.0);
    run(sideBySide, 0.25, 0.5,
        {
            {t0, below, 0, {}, {}},
            {t0 + 0.125, 15, 0, {}, "B"},  // exactly half way proposes
            {t0 + 0.25, 15, 0, {}, "B"},
            {t0 + 0.375 - tick, 16, 0, {}, "B"},
            {t0 + 0.375, 16, 0, "B", {}},
        });
    EXPECT_EQ(classifier_.current(), "B");
    EXPECT_EQ(classifier_.state().lastSwitchAt, t0 + 0.375);
    EXPECT_EQ(takeLines(), (std::vector<std::string>{
                               "decide current=A target=B progress=0.500 threshold=0.500 eyes=none",
                               "decide current=A target=B progress=0.500 threshold=0.500 eyes=none",
                               "decide current=A target=B progress=0.500 threshold=0.500 eyes=none",
                               "decide current=A target=B progress=0.533 threshold=0.500 eyes=none",
                               "decide current=A target=B progress=0.533 threshold=0.500 eyes=none",
                               "switch to=B",
                           }));

    // At 14 degrees it never switches, however long the head stays.
    GazeClassifier steady;
    steady.restart("A");
    for (double t = t0; t < t0 + 3; t += 0.25) {
        EXPECT_EQ(steady.update(pose(14), sideBySide, 0.25, 0.5, t), std::nullopt);
    }
    EXPECT_EQ(steady.candidate(), std::nullopt);
}

TEST_F(GazeClassifierTest, EyeVoteMovesTheThreshold) {
    struct Case {
        std::optional<bool> eyes;
        double yaw;
        bool proposes;
        const char* line;
    };
    const Case cases[] = {
        {true, 7.5, true, "progress=0.250 threshold=0.250 eyes=other"},
        {true, 7.4, false, "progress=0.247 threshold=0.250 eyes=other"},
        {false, 22.5, true, "progress=0.750 threshold=0.750 eyes=stay"},
        {false, 22.4, false, "progress=0.747 threshold=0.750 eyes=stay"},
        {std::nullopt, 15, true, "progress=0.500 threshold=0.500 eyes=none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        GazeClassifier classifier;
        classifier.restart("A");
        const GazeClassifier::EyeVote vote = [&](const std::string&) { return c.eyes; };
        classifier.update(pose(c.yaw), sideBySide, 0.25, 0.5, t0, vote);
        EXPECT_EQ(classifier.candidate(), c.proposes ? Uuid{"B"} : Uuid{});
        EXPECT_EQ(takeLines(),
                  std::vector<std::string>{std::string("decide current=A target=B ") + c.line});
    }
}

TEST_F(GazeClassifierTest, VerticalMovesNeedAHigherThresholdAndALongerDwell) {
    // C is straight above A; A's neighbour B sits far off to the side.
    const ScreenDots screens = {
        {"A", {{-5, 0}, {0, 0}, {5, 0}}}, {"B", {{60, 0}}}, {"C", {{-5, 20}, {0, 20}, {5, 20}}}};
    ASSERT_EQ(0.2 + GazeClassifier::verticalExtraDwell, 0.5);
    classifier_.restart("A");
    run(screens, 0.2, 0.5,
        {
            {t0, 0, 12.9, {}, {}},
            {t0, 0, 13, {}, "C"},  // 0.65 of the way
            {t0 + 0.5 - tick, 0, 13, {}, "C"},
            {t0 + 0.5, 0, 13, "C", {}},
            // Back down to A: the vertical band puts the limit at 0.65 - 0.2 of the way up.
            {t0 + 1, 0, 9.2, {}, {}},
            {t0 + 1, 0, 8.8, {}, "A"},
            {t0 + 1.5 - tick, 0, 8.8, {}, "A"},
            {t0 + 1.5, 0, 8.8, "A", {}},
        });
    auto lines = takeLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "decide current=A target=B progress=0.000 threshold=0.500 eyes=none");
    EXPECT_EQ(lines[1], "decide current=A target=C progress=0.645 threshold=0.650 eyes=none");

    // The cap: a switch point of 0.8 gives 0.9 vertically (not 0.95), and 0.95 gives 0.9 across.
    struct Case {
        double switchPoint;
        double yaw;
        double pitch;
        Uuid candidate;
    };
    const Case cases[] = {
        {0.8, 0, 18, "C"},
        {0.8, 0, 17.9, {}},
        {0.95, 54.5, 0, "B"},  // 0.9 of the way from A's dot at 5 to B's at 60
        {0.95, 54.4, 0, {}},
    };
    for (const auto& c : cases) {
        GazeClassifier classifier;
        classifier.restart("A");
        classifier.update(pose(c.yaw, c.pitch), screens, 0.2, c.switchPoint, t0);
        EXPECT_EQ(classifier.candidate(), c.candidate)
            << c.switchPoint << " " << c.yaw << " " << c.pitch;
    }
}

TEST_F(GazeClassifierTest, DotsOnTopOfEachOtherDivideNothingByZero) {
    // B's dot at A's own: no direction to move in, so no progress and the plain distance.
    const ScreenDots screens = {{"A", {{0, 0}}}, {"B", {{0, 0}, {30, 0}}}};
    for (double yaw : {3.0, 6.0}) {
        GazeClassifier classifier;
        classifier.restart("A");
        EXPECT_EQ(classifier.update(pose(yaw), screens, 0.25, 0.5, t0), std::nullopt);
        EXPECT_EQ(classifier.candidate(), std::nullopt);
    }
    EXPECT_EQ(takeLines(), (std::vector<std::string>{
                               "decide current=A target=B progress=0.000 threshold=0.500 eyes=none",
                               "offline current=A target=B degrees=6.0",
                           }));
}

TEST_F(GazeClassifierTest, TheBestScoreProposes) {
    struct Case {
        const char* what;
        ScreenDots screens;
        double yaw;
        double switchPoint;
        std::optional<bool> eyes;
        Uuid candidate;
    };
    // B and C both lie to the right of A; at 16 degrees the one at 20 is 0.8 of the way, the one
    // at 30 only 0.533.
    const Case cases[] = {
        {"the further one listed first",
         {{"A", {{0, 0}}}, {"B", {{20, 0}}}, {"C", {{30, 0}}}},
         16,
         0.5,
         {},
         "B"},
        {"the further one listed second",
         {{"A", {{0, 0}}}, {"B", {{30, 0}}}, {"C", {{20, 0}}}},
         16,
         0.5,
         {},
         "C"},
        {"equal scores: the first",
         {{"A", {{0, 0}}}, {"B", {{20, 0}}}, {"C", {{20, 0}}}},
         16,
         0.5,
         {},
         "B"},
        {"a threshold below zero still needs some progress", sideBySide, 0, 0.2, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GazeClassifier classifier;
        classifier.restart("A");
        classifier.update(pose(c.yaw), c.screens, 0.25, c.switchPoint, t0,
                          [&](const std::string&) { return c.eyes; });
        EXPECT_EQ(classifier.candidate(), c.candidate);
    }
}

TEST_F(GazeClassifierTest, TurningBackIsJudgedAlongTheAnchorLine) {
    // The pose is nearer B's lower dot, yet the anchor runs to the dot nearest A's.
    const ScreenDots screens = {{"A", {{0, 0}}}, {"B", {{30, 0}, {30, -6}}}};
    classifier_.restart("A");
    run(screens, 0.25, 0.5,
        {
            {t0, 16.5, -3.5, {}, "B"},
            {t0 + 0.25, 16.5, -3.5, "B", {}},
        });
    EXPECT_EQ(classifier_.state().previous, "A");
    EXPECT_EQ(classifier_.state().anchor, (GazeClassifier::Anchor{{0, 0}, {30, 0}}));
    EXPECT_EQ(classifier_.state().switchedAt, 0.5);  // the threshold, smaller than 0.55
    takeLines();

    // Back toward A: the band puts the limit at 0.38 of the way (0.63 while the eyes agree).
    run(screens, 0.25, 0.5,
        {
            {t0 + 0.5, 11.7, 0, {}, {}},
            {t0 + 0.5, 18.6, 0, {}, "A", true},
            {t0 + 0.5, 11.1, 0, {}, "A"},
            {t0 + 0.75, 11.1, 0, "A", {}},
        });
    EXPECT_EQ(classifier_.current(), "A");
    EXPECT_EQ(classifier_.state().previous, std::nullopt);
    EXPECT_EQ(classifier_.state().anchor, std::nullopt);
    EXPECT_EQ(takeLines(),
              (std::vector<std::string>{
                  "decide current=B target=A progress=0.610 threshold=0.620 eyes=none",
                  "decide current=B target=A progress=0.380 threshold=0.370 eyes=other",
                  "decide current=B target=A progress=0.630 threshold=0.620 eyes=none",
                  "decide current=B target=A progress=0.630 threshold=0.620 eyes=none",
                  "switch to=A",
              }));
}

TEST_F(GazeClassifierTest, ASecondSwitchWaitsForTheMinimumStay) {
    // Times near zero so that the differences are exact.
    ASSERT_EQ(0.525 - 0.125, GazeClassifier::minStay);
    classifier_.restart("A");
    run(sideBySide, 0.125, 0.5,
        {
            {0.0, 16, 0, {}, "B"},
            {0.125, 16, 0, "B", {}},
            {0.25, 0, 0, {}, "A"},
            {0.5, 0, 0, {}, "A"},  // dwell over, stay not
            {0.525, 0, 0, "A", {}},
        });
}

TEST_F(GazeClassifierTest, HoldAndRestartMakeTheWaitStartAgain) {
    classifier_.restart("A");
    run(sideBySide, 0.125, 0.5, {{0.0, 16, 0, {}, "B"}});
    classifier_.hold();
    EXPECT_EQ(classifier_.candidate(), std::nullopt);
    // The dwell counts from the next proposal, not from the one dropped.
    run(sideBySide, 0.125, 0.5, {{0.125, 16, 0, {}, "B"}, {0.25, 16, 0, "B", {}}});
    ASSERT_EQ(classifier_.state().previous, "A");

    // Started over on A: no switch to turn back along, but the last switch still counts for the
    // minimum stay.
    classifier_.restart("A");
    EXPECT_EQ(classifier_.current(), "A");
    EXPECT_EQ(classifier_.state().previous, std::nullopt);
    EXPECT_EQ(classifier_.state().anchor, std::nullopt);
    run(sideBySide, 0.125, 0.5,
        {
            {0.375, 16, 0, {}, "B"},
            {0.625, 16, 0, {}, "B"},  // dwell over, stay not
            {0.75, 16, 0, "B", {}},
        });
    EXPECT_EQ(classifier_.state().previous, "A");
}

TEST_F(GazeClassifierTest, ACandidateSeenOffTheLineIsHeldBriefly) {
    // (16, 16) lies 16 degrees off the line from A to B, where 15 is allowed.
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"held up to 0.25 s after it last qualified, then dropped",
         {
             {t0, 16, 0, {}, "B"},
             {t0 + 0.125, 16, 16, {}, "B"},
             {t0 + 0.25, 16, 16, {}, "B"},
             {t0 + 0.25 + tick, 16, 16, {}, {}},
         }},
        {"back on the line, the dwell counts from the first proposal",
         {
             {t0, 16, 0, {}, "B"},
             {t0 + 0.125, 16, 16, {}, "B"},
             {t0 + 0.25, 16, 0, {}, "B"},
             {t0 + 0.5, 16, 0, "B", {}},
         }},
        {"below the threshold on the line: dropped at once",
         {
             {t0, 16, 0, {}, "B"},
             {t0 + 0.125, 10, 0, {}, {}},
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        classifier_ = GazeClassifier{};
        classifier_.restart("A");
        run(sideBySide, 0.5, 0.5, c.steps);
    }
    const auto lines = takeLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "offline current=A target=B degrees=16.0"), 4);
}

TEST_F(GazeClassifierTest, TheEyesAreAskedOncePerDisplayOnTheLine) {
    const ScreenDots screens = {{"A", {{0, 0}}}, {"B", {{30, 0}}}, {"C", {{0, 30}}}};
    struct Case {
        Pose pose;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {pose(16, 0), {"B"}},        // C is 16 degrees off its line
        {pose(10, 10), {"B", "C"}},  // both on their lines, neither qualifies
        {pose(0, 16), {"C"}},
    };
    for (const auto& c : cases) {
        GazeClassifier classifier;
        classifier.restart("A");
        std::vector<std::string> asked;
        classifier.update(c.pose, screens, 0.25, 0.5, t0, [&](const std::string& display) {
            asked.push_back(display);
            return std::optional<bool>{};
        });
        EXPECT_EQ(asked, c.asked) << c.pose.yaw << "," << c.pose.pitch;
    }
    const auto lines = takeLines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "offline current=A target=C degrees=16.0");
}

}  // namespace
}  // namespace orvanti
