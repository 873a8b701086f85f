/*
 * Checks how ScreenCalibration corrects for head movement: expectedHead interpolates per-target
 * medians of the calibration head angles, addHeadOffset records how far a normalised pose sits
 * from that expectation, inliers discards wild offsets, and shift turns the kept offsets into a
 * damped correction that can follow the face's x position. Helpers build poses and samples field
 * by field. centredAt makes a calibration without head samples, so offsets are measured against a
 * fixed centre.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "tracking/screen_calibration.h"

namespace orvanti {
namespace {

// Quiet NaN for inputs that must be refused.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

Pose poseAt(double yaw, double pitch, double faceX = 0.5, double faceY = 0.5,
            double faceHeight = 0.3) {
    Pose p;
    p.yaw = yaw;
    p.pitch = pitch;
    p.faceX = faceX;
    p.faceY = faceY;
    p.faceHeight = faceHeight;
    return p;
}

// Without head samples the calibration expects its centre everywhere, so an offset is exactly the
// pose minus the centre.
ScreenCalibration centredAt(CalPoint center) {
    ScreenCalibration calibration;
    calibration.referenceFaceHeight = 0.3;
    calibration.center = center;
    return calibration;
}

GazeSample sample(double yaw, double pitch, double u, double v, double faceX = 0.5,
                  std::optional<bool> eyesOnly = std::nullopt) {
    // A face height of 0.3 equals the reference set by centredAt, so normalisation leaves the
    // angles unchanged.
    GazeSample s;
    s.yaw = yaw;
    s.pitch = pitch;
    s.faceHeight = 0.3;
    s.faceX = faceX;
    s.faceY = 0.5;
    s.u = u;
    s.v = v;
    s.eyesOnly = eyesOnly;
    return s;
}

TEST(HeadOffsetsTest, ExpectedHeadWeighsGroupMediansAndIgnoresEyesOnlySamples) {
    auto calibration = centredAt({7, 8});
    calibration.calibrationSamples = {sample(99, 99, 0.5, 0.5, 0.9, true)};
    // The eyes-only sample is left out of the expected head, which falls back to the centre, yet
    // it still sets the reference face position.
    EXPECT_EQ(calibration.expectedHead({0.1, 0.9}), (CalPoint{7, 8}));
    EXPECT_EQ(calibration.referenceFace(), (ScreenCalibration::FacePosition{0.9, 0.5}));
    // With no samples the reference face defaults to 0.5, 0.5.
    EXPECT_EQ(centredAt({}).referenceFace(), (ScreenCalibration::FacePosition{0.5, 0.5}));

    // Left group: yaws 1, 10, 3 (upper median 3); right group: 20, 30 (upper median 30).
    calibration.calibrationSamples = {
        sample(1, -1, 0, 0.5, 0.2),   sample(20, -2, 1, 0.5, 0.6),
        sample(10, -10, 0, 0.5, 0.4), sample(30, -3, 1, 0.5, 0.8),
        sample(3, -3, 0, 0.5, 0.2),   sample(99, 99, 0.5, 0.5, 0.9, true),
    };
    // faceX 0.2 0.2 0.4 0.6 0.8 0.9: the element at 6 / 2 is 0.6.
    EXPECT_EQ(calibration.referenceFace().x, 0.6);

    // Medians per target: the left yaws sorted 1 3 10 give 3 and pitches -10 -3 -1 give -3; the
    // right yaws 20 30 give 30 and pitches -3 -2 give -2. Targets at equal distance weigh equally.
    const auto middle = calibration.expectedHead({0.5, 0.5});
    EXPECT_NEAR(middle.yaw, (3 + 30) / 2.0, 1e-9);
    EXPECT_NEAR(middle.pitch, (-3 + -2) / 2.0, 1e-9);
    const auto left = calibration.expectedHead({0, 0.5});
    // Weights are 1 / (distance + 0.001): the left target at distance 0 gets 1000, the right one
    // at distance 1 gets 1 / 1.001.
    const double near = 1 / 0.001, far = 1 / 1.001;
    EXPECT_NEAR(left.yaw, (near * 3 + far * 30) / (near + far), 1e-9);
}

TEST(HeadOffsetsTest, AddHeadOffsetKeepsOnlyOffsetsWithinTheLimits) {
    // The largest doubles below each limit, since the limits themselves are excluded.
    const double justYaw = std::nextafter(25.0, 0.0);
    const double justPitch = std::nextafter(20.0, 0.0);
    struct Case {
        const char* what;
        CalPoint center;
        Pose pose;
        std::optional<HeadOffset> stored;
    };
    // The offset is the normalised pose minus the centre. It is kept only if |yaw| < 25, |pitch| <
    // 20 and every value is finite, and the pose's face position is stored with it.
    const Case cases[] = {
        {"yaw offset of exactly 25", {-25, 0}, poseAt(0, 0), std::nullopt},
        {"yaw offset of exactly -25", {25, 0}, poseAt(0, 0), std::nullopt},
        {"yaw offset just below 25",
         {-justYaw, 0},
         poseAt(0, 0, 0.25, 0.75),
         HeadOffset{justYaw, 0, 0.25, 0.75}},
        {"pitch offset of exactly 20", {0, -20}, poseAt(0, 0), std::nullopt},
        {"pitch offset of exactly -20", {0, 20}, poseAt(0, 0), std::nullopt},
        {"pitch offset just below 20",
         {0, -justPitch},
         poseAt(0, 0),
         HeadOffset{0, justPitch, 0.5, 0.5}},
        {"yaw not a number", {0, 0}, poseAt(nan, 0), std::nullopt},
        {"face position not a number", {0, 0}, poseAt(1, 1, nan, 0.5), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto calibration = centredAt(c.center);
        calibration.addHeadOffset(c.pose, {0.5, 0.5});
        if (!c.stored) {
            EXPECT_FALSE(calibration.headOffsets.has_value());
        } else {
            EXPECT_EQ(calibration.headOffsets, std::vector<HeadOffset>{*c.stored});
        }
    }

    // The pose is normalised to the calibration's face height first: half the face height is
    // twice the distance.
    auto calibration = centredAt({0, 0});
    // atan(2 · tan 10°) ≈ 19.43°.
    calibration.addHeadOffset(poseAt(10, 0, 0.5, 0.5, 0.15), {0.5, 0.5});
    ASSERT_TRUE(calibration.headOffsets);
    EXPECT_NEAR(calibration.headOffsets->at(0).yaw, 19.425400140682815, 1e-9);
}

TEST(HeadOffsetsTest, KeepsTheNewestThirty) {
    auto calibration = centredAt({0, 0});
    // Face x serves as a sequence number, so the order of the survivors can be checked.
    for (int i = 1; i <= 31; ++i) {
        calibration.addHeadOffset(poseAt(1, 1, i, 0.5), {0.5, 0.5});
        if (i == 1) {
            ASSERT_EQ(calibration.headOffsets->size(), 1u);
        }
    }
    ASSERT_EQ(calibration.headOffsets->size(), 30u);
    // The first offset was dropped, so index i holds the (i + 2)-th one added.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(calibration.headOffsets->at(i).faceX, i + 2);
}

TEST(HeadOffsetsTest, InliersDropOffsetsBeyondThreeMedianDeviations) {
    struct Case {
        const char* what;
        std::vector<double> yaws;
        std::vector<double> pitches;  // zeros when empty
        std::vector<int> kept;
    };
    // Below five offsets nothing is filtered. Otherwise each axis keeps values within three upper
    // median deviations of its upper median, a zero deviation leaves a one-degree limit, and
    // failing either axis drops the offset. At the limit: median 2 and deviations 0 1 1 2 3 give
    // 1, so 5 at distance 3 stays. For the upper median, median 1 and deviation median 1 put -2.5
    // at 3.5, beyond 3; a lower median of 0 would have kept it.
    const Case cases[] = {
        {"four are not filtered, however wild", {0, 1, 2, 100}, {}, {0, 1, 2, 3}},
        {"a wild fifth is dropped, order kept", {0, 100, 1, 2, 3}, {}, {0, 2, 3, 4}},
        {"exactly at the limit stays", {0, 1, 2, 3, 5}, {}, {0, 1, 2, 3, 4}},
        {"just past the limit goes", {0, 1, 2, 3, std::nextafter(5.0, 6.0)}, {}, {0, 1, 2, 3}},
        {"no spread: the limit is one degree", {2, 2, 2, 2, 3}, {}, {0, 1, 2, 3, 4}},
        {"no spread: beyond one degree goes", {2, 2, 2, 2, 3.5}, {}, {0, 1, 2, 3}},
        {"medians are the upper middle value", {-2.5, 0, 0, 1, 1, 1}, {}, {1, 2, 3, 4, 5}},
        {"pitch is filtered on its own", {0, 0, 0, 0, 0}, {0, 1, 2, 3, 100}, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<HeadOffset> offsets;
        for (std::size_t i = 0; i < c.yaws.size(); ++i) {
            offsets.push_back({c.yaws[i], c.pitches.empty() ? 0 : c.pitches[i], 0.5, 0.5});
        }
        std::vector<HeadOffset> expected;
        for (int i : c.kept) expected.push_back(offsets[i]);
        EXPECT_EQ(ScreenCalibration::inliers(offsets), expected);
    }
}

// Four offsets of 1 at face 0.4 and four of 3 at face 0.6: mean 2, Sxy 0.8, Sxx 0.08.
std::vector<ScreenCalibration::OffsetAtFace> twoClusters(int perCluster) {
    // Face deviations of ±0.1 and offset deviations of ±1 give Sxx = 8 · 0.01 and Sxy = 8 · 0.1 at
    // four per cluster.
    std::vector<ScreenCalibration::OffsetAtFace> pairs;
    for (int i = 0; i < perCluster; ++i) pairs.push_back({1, 0.4});
    for (int i = 0; i < perCluster; ++i) pairs.push_back({3, 0.6});
    return pairs;
}

TEST(HeadOffsetsTest, LineShiftIsDampedAndNeedsEightPairsForASlope) {
    // No pairs give no shift.
    EXPECT_EQ(ScreenCalibration::shift({}, 0.5, 0.5), 0.0);

    // Seven pairs, four of 1 and three of 3: with fewer than eight the shift is the plain mean 13
    // / 7, wherever the face is.
    auto seven = twoClusters(4);
    seven.pop_back();
    for (double at : {0.0, 0.6, 1.0}) {
        EXPECT_DOUBLE_EQ(ScreenCalibration::shift(seven, at, 0.5), 13.0 / 7.0);
    }

    // A ridge of 0.0005 per pair is added to Sxx. The shift is mean + slope · (face - 0.5), the
    // mean face, and the reference argument does not change it here.
    const double slope = 0.8 / (0.08 + 0.0005 * 8);
    for (double reference : {0.3, 0.7}) {
        EXPECT_NEAR(ScreenCalibration::shift(twoClusters(4), 0.6, reference), 2 + slope * 0.1,
                    1e-12);
        EXPECT_NEAR(ScreenCalibration::shift(twoClusters(4), 0.4, reference), 2 - slope * 0.1,
                    1e-12);
    }
}

TEST(HeadOffsetsTest, ShiftForPoseShrinksWithFewOffsets) {
    const auto offsets = [](const std::vector<double>& yaws, double pitch = 0) {
        std::vector<HeadOffset> list;
        for (double yaw : yaws) list.push_back({yaw, pitch, 0.5, 0.5});
        return list;
    };
    std::vector<HeadOffset> spread;
    // The two clusters become offsets whose face x is the cluster's face position.
    for (const auto& pair : twoClusters(4)) spread.push_back({pair.offset, 0, pair.face, 0.5});

    const double slope = 0.8 / (0.08 + 0.0005 * 8);
    struct Case {
        const char* what;
        std::optional<std::vector<HeadOffset>> offsets;
        double faceX;
        CalPoint shift;
    };
    // Fewer than three inliers give no shift. Otherwise the line shift is scaled by n / (n + 4):
    // 3/7 for three, 5/9 for five once the 9 is dropped (median 1, zero deviation), and 8/12 for
    // eight. Pitch is shifted the same way.
    const Case cases[] = {
        {"no offsets", std::nullopt, 0.5, {0, 0}},
        {"two offsets", offsets({2, 2}, 1), 0.5, {0, 0}},
        {"three offsets", offsets({2, 2, 2}, -1), 0.9, {2 * 3.0 / 7, -1 * 3.0 / 7}},
        {"an outlier left out", offsets({1, 1, 1, 1, 1, 9}), 0.5, {1 * 5.0 / 9, 0}},
        {"eight offsets follow the face", spread, 0.6, {(2 + slope * 0.1) * 8 / 12, 0}},
        {"eight offsets, other side", spread, 0.4, {(2 - slope * 0.1) * 8 / 12, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto calibration = centredAt({0, 0});
        calibration.headOffsets = c.offsets;
        // Centred angles at the reference face height, so only face x affects the result.
        const auto shift = calibration.shift(poseAt(0, 0, c.faceX, 0.5));
        EXPECT_NEAR(shift.yaw, c.shift.yaw, 1e-12);
        EXPECT_NEAR(shift.pitch, c.shift.pitch, 1e-12);
    }
}

}  // namespace
}  // namespace orvanti
