/*
 * Tests IrisTracker through a simulated eye network that answers reading() calls from a queue, in
 * order, and records each crop transform it was given. Creation needs both a network and a model
 * path that loads. cropTransform() puts the two eye corners on row 32 of the crop. reading() turns
 * the network's corner, lid and iris points into iris offsets and openness, measured against the
 * crop corner distance, and rejects implausible or incomplete answers. With two eyes, the readings
 * are weighted by squared image corner distance, and the eye further right in the image is
 * mirrored. fresh() rebuilds the tracker and network for each table row, so queued answers and
 * recorded crops never carry over between rows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/eye_network.h"
#include "tracking/iris_tracker.h"

namespace orvanti {
namespace {

using platform::EyeOutputs;

// The tests expect the crop centre at (32, 32) and the corners 64 / 2.3 ≈ 27.83 apart, so an
// unmirrored first corner lands at x ≈ 32 − 13.91 = 18.09 and the second corner at ≈ 45.91.
constexpr double cornerGap = 64 / 2.3;  // where the crop puts the eye's corners apart

// What the eye network answers, at the indices it uses, in crop pixels.
struct NetworkPoints {
    // With these defaults the iris is centred, so both offsets are 0, and openness is lid gap over
    // corner gap: 6 / 20 = 0.3.
    Point a{22, 32}, b{42, 32};  // corners, 20 apart
    Point p{32, 29}, q{32, 35};  // lids, 6 apart
    Point iris{32, 32};
};

// Lays the points out as flat x, y float pairs: corners at indices 0 and 24 and lids at 12 and 36
// of the contour output, and the iris at 0 of its own output. A pair is written only if both
// floats fit, so a shorter vector leaves that point at zero. A contour of 38 floats still holds
// the lid at 36–37; one of 37 does not.
EyeOutputs outputs(const NetworkPoints& n, std::size_t contourLength = 213,
                   std::size_t irisLength = 15) {
    std::vector<float> contours(contourLength), iris(irisLength);
    auto put = [](std::vector<float>& v, std::size_t i, Point p) {
        if (i + 1 < v.size()) v[i] = float(p.x), v[i + 1] = float(p.y);
    };
    put(contours, 0, n.a);
    put(contours, 24, n.b);
    put(contours, 12, n.p);
    put(contours, 36, n.q);
    put(iris, 0, n.iris);
    return {{"output_eyes_contours_and_brows", contours}, {"output_iris", iris}};
}

// An eye contour of six points with its corners at `left` and `right`.
std::vector<Point> eye(Point left, Point right) {
    // Corners are points 0 and 3. The other four sit 1 to either side of the midpoint and 2 above
    // or below it, which gives six points, more than the three with which an eye is dropped.
    const Point mid{(left.x + right.x) / 2, (left.y + right.y) / 2};
    return {left,  {mid.x - 1, mid.y - 2}, {mid.x + 1, mid.y - 2},
            right, {mid.x + 1, mid.y + 2}, {mid.x - 1, mid.y + 2}};
}

class IrisTrackerTest : public testing::Test {
protected:
    // Every test starts with a tracker on its own network.
    IrisTrackerTest() { fresh(); }

    // A new reader on a new network, for each case of a table.
    void fresh() {
        auto owned = std::make_unique<sim::EyeNetwork>();
        // The tracker owns the network, so this raw pointer stays valid only while that tracker
        // lives; fresh() replaces both together.
        network = owned.get();
        tracker = IrisTracker::create(std::move(owned), "/data/IrisLandmark.onnx");
    }

    // A zero-filled 640 × 480 image with three bytes per pixel. Its pixels are never checked here,
    // because the simulated network answers whatever was queued.
    platform::ImageBuffer image{640, 480, std::size_t{640} * 3,
                                std::vector<std::uint8_t>(std::size_t{640} * 480 * 3)};
    sim::EyeNetwork* network = nullptr;
    std::unique_ptr<IrisTracker> tracker;
};

// Rows cover both ways creation fails when a network is given. A created tracker has loaded its
// model exactly once, from the given path. A null network also fails. signal() follows only the
// static model-available flag, which this test leaves false.
TEST(IrisTrackerCreateTest, NeedsAModelPathThatLoadsAndSignalFollowsTheFileOnly) {
    struct Case {
        const char* name;
        std::optional<std::string> path;
        bool loadable;
        bool created;
    } cases[] = {
        {"no model file", std::nullopt, true, false},
        {"file does not load", "/data/IrisLandmark.onnx", false, false},
        {"file loads", "/data/IrisLandmark.onnx", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto network = std::make_unique<sim::EyeNetwork>();
        auto* raw = network.get();
        raw->setLoadable(c.loadable);
        auto tracker = IrisTracker::create(std::move(network), c.path);
        EXPECT_EQ(tracker != nullptr, c.created);
        if (!c.created) continue;
        // Reached only for created rows, which all have a path, so *c.path never reads an empty
        // optional.
        EXPECT_EQ(raw->loads(), std::vector<std::string>{*c.path});
    }
    EXPECT_EQ(IrisTracker::create(nullptr, "/data/IrisLandmark.onnx"), nullptr);

    IrisTracker::setModelAvailable(true);
    EXPECT_EQ(IrisTracker::signal(), "iris2");
    IrisTracker::setModelAvailable(false);
    EXPECT_EQ(IrisTracker::signal(), "vision");
}

// For each corner pair, unmirrored, the first corner lands left of centre (32 − 13.91) and the
// second right of it. Mirroring swaps the two sides but keeps both on row 32.
TEST(IrisTrackerCropTest, CornersLandOnTheCentreLineAndMirroringFlipsOnlyLeftAndRight) {
    struct Case {
        const char* name;
        Point a, b;
    } cases[] = {
        {"level", {100, 200}, {160, 200}},
        {"tilted down to the right", {100, 200}, {140, 230}},
        {"tilted up to the right", {300.5, 120.25}, {330.5, 100.25}},
    };
    for (const auto& c : cases) {
        for (bool mirrored : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (mirrored ? ", mirrored" : ""));
            const auto t = IrisTracker::cropTransform(c.a, c.b, mirrored);
            const double side = mirrored ? 1 : -1;
            const Point a = t.apply(c.a), b = t.apply(c.b);
            EXPECT_NEAR(a.x, 32 + side * cornerGap / 2, 1e-9);
            EXPECT_NEAR(a.y, 32, 1e-9);
            EXPECT_NEAR(b.x, 32 - side * cornerGap / 2, 1e-9);
            EXPECT_NEAR(b.y, 32, 1e-9);
            // A point off the corner line on the image's upper side (y grows down) stays above
            // the centre in the crop, at the same scale, whether mirrored or not.
            const double d = std::hypot(c.b.x - c.a.x, c.b.y - c.a.y);
            // up is the unit normal to the corner line that points toward smaller y. For the level
            // case (100, 200)–(160, 200): d = 60 and up = (0, −1), so the probe is (130, 170).
            // Half a corner distance must scale to half of cornerGap, so the probe lands at (32,
            // 32 − 13.91).
            const Point up{(c.b.y - c.a.y) / d, -(c.b.x - c.a.x) / d};
            const Point mid{(c.a.x + c.b.x) / 2, (c.a.y + c.b.y) / 2};
            const Point above = t.apply({mid.x + up.x * d / 2, mid.y + up.y * d / 2});
            EXPECT_NEAR(above.x, 32, 1e-9);
            EXPECT_NEAR(above.y, 32 - cornerGap / 2, 1e-9);
        }
    }
}

TEST_F(IrisTrackerTest, OneEyeTurnsTheNetworkPointsIntoOffsetsInEyeWidths) {
    // Corners 20 apart; the iris 3 toward the second corner and 2 up (crop rows run down).
    NetworkPoints n;
    n.iris = {35, 30};
    network->queue(outputs(n));
    network->queue(outputs(n));
    const auto plain = tracker->reading(image, eye({100, 200}, {130, 204}), false);
    const auto mirrored = tracker->reading(image, eye({100, 200}, {130, 204}), true);

    ASSERT_TRUE(plain && mirrored);
    // Offsets are divided by the crop corner distance of 20: 3 / 20 = 0.15 along, 2 / 20 = 0.1 up,
    // and lids 6 / 20 = 0.3.
    EXPECT_DOUBLE_EQ(plain->reading.x, 0.15);
    EXPECT_DOUBLE_EQ(plain->reading.y, 0.1);
    EXPECT_DOUBLE_EQ(plain->reading.openness, 0.3);
    // The weight is the squared image distance between the eye's corners: (130 − 100)² + (204 −
    // 200)² = 916.
    EXPECT_DOUBLE_EQ(plain->weight, 30 * 30 + 4 * 4);
    // Mirroring turns x back to the image's sense; y keeps its sign.
    EXPECT_DOUBLE_EQ(mirrored->reading.x, -0.15);
    EXPECT_DOUBLE_EQ(mirrored->reading.y, 0.1);
    // One queued answer is used per call, in order. Each crop used the transform built from
    // contour points 0 and 3 and that call's mirror flag.
    ASSERT_EQ(network->crops().size(), 2u);
    EXPECT_EQ(network->crops()[0].toCrop,
              IrisTracker::cropTransform({100, 200}, {130, 204}, false));
    EXPECT_EQ(network->crops()[1].toCrop, IrisTracker::cropTransform({100, 200}, {130, 204}, true));
}

TEST_F(IrisTrackerTest, RejectsImplausibleEyesAndAnswersAtTheirBoundaries) {
    // Builds a queued answer from the default points with one change applied. It is wrapped in
    // optional so the failing-network row can queue nullopt instead.
    auto with = [](auto change) {
        NetworkPoints n;
        change(n);
        return std::optional<EyeOutputs>(outputs(n));
    };
    // A NaN in a lid coordinate must reject the reading rather than pass into the result.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<Point> eye;
        std::optional<EyeOutputs> answer;
        bool accepted;
    } cases[] = {
        {"no points", {}, with([](auto&) {}), false},
        {"corners 4 apart in the frame", eye({100, 100}, {104, 100}), with([](auto&) {}), false},
        {"corners 4.01 apart", eye({100, 100}, {104.01, 100}), with([](auto&) {}), true},
        {"network corners 10 apart", eye({100, 100}, {140, 100}), with([](auto& n) {
             // Crop corners 10 apart are rejected and 10.5 accepted. Together with the 50 and 49.5
             // rows, the accepted span lies strictly between 10 and 50.
             n.a = {27, 32}, n.b = {37, 32};
         }),
         false},
        {"network corners 10.5 apart", eye({100, 100}, {140, 100}), with([](auto& n) {
             n.a = {27, 32}, n.b = {37.5, 32};
         }),
         true},
        {"network corners 50 apart", eye({100, 100}, {140, 100}), with([](auto& n) {
             n.a = {7, 32}, n.b = {57, 32};
         }),
         false},
        {"network corners 49.5 apart", eye({100, 100}, {140, 100}), with([](auto& n) {
             n.a = {7, 32}, n.b = {56.5, 32};
         }),
         true},
        {"iris 0.6 along", eye({100, 100}, {140, 100}), with([](auto& n) {
             // With crop corners 20 apart, 12 pixels along is 0.6 and is rejected. 11.5 pixels is
             // 0.575 and is accepted. The same limits hold up and down.
             n.iris = {44, 32};
         }),
         false},
        {"iris -0.6 along", eye({100, 100}, {140, 100}), with([](auto& n) {
             n.iris = {20, 32};
         }),
         false},
        {"iris 0.575 along", eye({100, 100}, {140, 100}), with([](auto& n) {
             n.iris = {43.5, 32};
         }),
         true},
        {"iris 0.6 up", eye({100, 100}, {140, 100}), with([](auto& n) {
             n.iris = {32, 20};
         }),
         false},
        {"iris 0.6 down", eye({100, 100}, {140, 100}), with([](auto& n) {
             n.iris = {32, 44};
         }),
         false},
        {"iris 0.575 down", eye({100, 100}, {140, 100}), with([](auto& n) {
             n.iris = {32, 43.5};
         }),
         true},
        {"network fails", eye({100, 100}, {140, 100}), std::nullopt, false},
        {"lid not a number", eye({100, 100}, {140, 100}), with([&](auto& n) { n.q.y = nan; }),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tracker per row means an answer left in the queue by a rejected row cannot feed
        // the next row.
        fresh();
        network->queue(c.answer);
        EXPECT_EQ(tracker->reading(image, c.eye, false).has_value(), c.accepted);
    }
}

TEST_F(IrisTrackerTest, ShortOrMissingOutputsGiveNoReading) {
    NetworkPoints n;
    // Removes one named output from an otherwise complete answer.
    auto missing = [&](const char* name) {
        auto o = outputs(n);
        o.erase(name);
        return o;
    };
    // The smallest accepted lengths are those that still hold every pair outputs() writes: contour
    // floats up to index 37 (the lower lid) and iris floats 0 and 1.
    struct Case {
        const char* name;
        EyeOutputs answer;
        bool accepted;
    } cases[] = {
        {"contours of 38 and iris of 2 suffice", outputs(n, 38, 2), true},
        {"contours of 37", outputs(n, 37, 15), false},
        {"iris of 1", outputs(n, 213, 1), false},
        {"empty outputs", outputs(n, 0, 0), false},
        {"no contours", missing("output_eyes_contours_and_brows"), false},
        {"no iris", missing("output_iris"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        network->queue(c.answer);
        EXPECT_EQ(tracker->reading(image, eye({100, 100}, {140, 100}), false).has_value(),
                  c.accepted);
    }
}

TEST_F(IrisTrackerTest, TwoEyesAreWeightedByTheirSquaredCornerDistanceTheRightOneMirrored) {
    NetworkPoints first, second;
    first.iris = {34, 31};   // x 0.1, y 0.05
    second.iris = {36, 29};  // x 0.2, y 0.15 before mirroring
    second.q = {32, 37};     // openness 0.4 against 0.3
    network->queue(outputs(first));
    // Answers go to the eyes in list order, so first belongs to the mirrored eye, whose x of 0.1
    // becomes −0.1.
    network->queue(outputs(second));
    // The left eye is listed first but lies to the right in the image: it is the one mirrored.
    const std::vector<std::vector<Point>> eyes = {eye({400, 200}, {420, 200}),
                                                  eye({100, 200}, {140, 200})};

    const auto reading = tracker->reading(image, eyes);

    ASSERT_TRUE(reading);
    // Weights 400 (mirrored, x -0.1) and 1600 (x 0.2).
    EXPECT_NEAR(reading->x, (400 * -0.1 + 1600 * 0.2) / 2000, 1e-12);
    EXPECT_NEAR(reading->y, (400 * 0.05 + 1600 * 0.15) / 2000, 1e-12);
    EXPECT_NEAR(reading->openness, (400 * 0.3 + 1600 * 0.4) / 2000, 1e-12);
    ASSERT_EQ(network->crops().size(), 2u);
    // A negative xx in the crop transform marks the mirrored crop, which was made first.
    EXPECT_LT(network->crops()[0].toCrop.xx, 0);
    EXPECT_GT(network->crops()[1].toCrop.xx, 0);
}

TEST_F(IrisTrackerTest, ASingleUsableEyeIsNeverMirroredAndTooFewPointsDropAnEye) {
    const auto right = eye({400, 200}, {420, 200});
    const auto left = eye({100, 200}, {140, 200});
    // Three points are too few, so such an eye is dropped before any crop is made.
    const std::vector<Point> threePoints(left.begin(), left.begin() + 3);
    struct Case {
        const char* name;
        std::vector<std::vector<Point>> eyes;
        std::size_t crops;
    } cases[] = {
        {"right eye alone", {right, {}}, 1},
        {"left eye alone", {{}, left}, 1},
        {"other eye with 3 points", {right, threePoints}, 1},
        {"both with 3 points", {threePoints, threePoints}, 0},
        {"no eyes", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        NetworkPoints n;
        n.iris = {34, 32};
        network->queue(outputs(n));
        const auto reading = tracker->reading(image, c.eyes);
        ASSERT_EQ(network->crops().size(), c.crops);
        // A reading exists exactly when one eye was cropped. Its x is 2 / 20 = 0.1, unmirrored
        // even when the lone eye lies to the right.
        EXPECT_EQ(reading.has_value(), c.crops == 1);
        if (c.crops == 0) continue;
        EXPECT_GT(network->crops()[0].toCrop.xx, 0);
        EXPECT_DOUBLE_EQ(reading->x, 0.1);
    }
}

TEST_F(IrisTrackerTest, AnEyeThatDropsLeavesTheOtherAndBothDroppingGiveNone) {
    NetworkPoints good, bad;
    good.iris = {34, 32};
    bad.iris = {44, 32};  // 0.6 along: rejected
    const std::vector<std::vector<Point>> eyes = {eye({100, 200}, {140, 200}),
                                                  eye({400, 200}, {420, 200})};
    // Mirroring is assigned among the listed eyes before any answer comes back. The left eye takes
    // the bad answer and is dropped. The right eye that remains keeps its mirroring, turning 0.1
    // into −0.1.
    network->queue(outputs(bad));
    network->queue(outputs(good));
    const auto one = tracker->reading(image, eyes);
    ASSERT_TRUE(one);
    EXPECT_DOUBLE_EQ(one->x, -0.1);  // the remaining eye is the mirrored one

    network->queue(outputs(bad));
    // A rejected answer and a network failure leave nothing to combine.
    network->queue(std::nullopt);
    EXPECT_FALSE(tracker->reading(image, eyes));
}

TEST_F(IrisTrackerTest, ReadsTheEyeRegionsOfTheFaceLandmarksInImageCoordinates) {
    // Face box from (0.25, 0.5) to (0.75, 0.75) of a 640 x 480 image, origin bottom-left.
    const platform::NormalizedRect box{0.25, 0.5, 0.5, 0.25};
    // Four landmarks in face-box fractions: corners at left and right on y = 0.6, with one point
    // above and one below their middle.
    auto region = [](double left, double right) {
        return std::vector<platform::NormalizedPoint>{
            {left, 0.6}, {(left + right) / 2, 0.55}, {right, 0.6}, {(left + right) / 2, 0.65}};
    };
    using Region = std::optional<std::vector<platform::NormalizedPoint>>;
    struct Crop {
        Point a, b;
        bool mirrored;
    };
    struct Case {
        const char* name;
        Region left, right;
        std::vector<Crop> crops;
    } cases[] = {
        // Corners at x 0.25 + 0.5 · {0.1, 0.3} of 640 and y 480 − (0.5 + 0.25 · 0.6) · 480.
        {"left eye alone", region(0.1, 0.3), std::nullopt, {{{192, 168}, {256, 168}, false}}},
        {"right eye alone, left region empty",
         Region(std::vector<platform::NormalizedPoint>{}),
         region(0.7, 0.9),
         {{{384, 168}, {448, 168}, false}}},
        {"both: the one further right mirrored",
         region(0.7, 0.9),
         region(0.1, 0.3),
         {{{384, 168}, {448, 168}, true}, {{192, 168}, {256, 168}, false}}},
        {"no regions", std::nullopt, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // Two default answers are queued, so one eye or both can be read.
        network->queue(outputs({}));
        network->queue(outputs({}));
        platform::FaceLandmarks landmarks;
        landmarks.leftEye = c.left;
        landmarks.rightEye = c.right;
        // Crops are made for leftEye, then rightEye. When both are present, the region lying
        // further right in the image is the mirrored one.
        const auto reading = tracker->reading(image, box, landmarks);
        EXPECT_EQ(reading.has_value(), !c.crops.empty());
        ASSERT_EQ(network->crops().size(), c.crops.size());
        // Coefficients are compared one by one within 1e-9, because the corners come out of
        // floating-point landmark arithmetic and need not match the literals exactly.
        for (std::size_t i = 0; i < c.crops.size(); ++i) {
            const auto expected =
                IrisTracker::cropTransform(c.crops[i].a, c.crops[i].b, c.crops[i].mirrored);
            const auto& actual = network->crops()[i].toCrop;
            for (auto [got, want] : {std::pair{actual.xx, expected.xx},
                                     {actual.xy, expected.xy},
                                     {actual.x0, expected.x0},
                                     {actual.yx, expected.yx},
                                     {actual.yy, expected.yy},
                                     {actual.y0, expected.y0}}) {
                EXPECT_NEAR(got, want, 1e-9);
            }
        }
    }
}

}  // namespace
}  // namespace orvanti
