#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "vision/dlib_face_analyzer.h"
#include "vision/head_frames.h"

namespace orvanti {
namespace {

using Step = vision::DlibFaceAnalyzer::Step;

double degrees(double radians) {
    return radians * 180 / std::numbers::pi;
}

class HeadFramesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!analyzer_.modelLoaded()) GTEST_SKIP() << "no shape model installed (libdlib-data)";
        ASSERT_TRUE(head_.valid()) << "run scripts/deps to unpack the test photos";
    }

    // The measured yaw and pitch (degrees) of a frame, on a freshly searched face.
    std::optional<std::pair<double, double>> measure(double yaw, double pitch) {
        analyzer_.reset();
        const auto faces = analyzer_.faces(head_.frame(yaw, pitch));
        if (faces.size() != 1 || !faces[0].yaw || !faces[0].pitch) return std::nullopt;
        return std::pair{degrees(*faces[0].yaw), degrees(*faces[0].pitch)};
    }

    vision::DlibFaceAnalyzer analyzer_;
    testing::HeadFrames head_{testing::load("astronaut.png")};
};

// Two displays side by side are told apart by the head's yaw: a turn of the rendered head to
// either side must read as a turn of at least 15 degrees, the right way round.
TEST_F(HeadFramesTest, LooksToEitherSideDifferInMeasuredYaw) {
    const auto left = measure(-30, 0);
    const auto ahead = measure(0, 0);
    const auto right = measure(30, 0);
    ASSERT_TRUE(left && ahead && right);
    EXPECT_GE(right->first - left->first, 30);
    EXPECT_GE(ahead->first - left->first, 15);
    EXPECT_GE(right->first - ahead->first, 15);
    // A nod moves the measured pitch the same way.
    const auto up = measure(30, 10);
    ASSERT_TRUE(up);
    EXPECT_GT(up->second - right->second, 3);
    EXPECT_NEAR(up->first, right->first, 6);
}

// Within one look the eyes wander a little; the face stays found and tracked on every frame,
// its yaw near the look's.
TEST_F(HeadFramesTest, SmallGazeChangesWithinALookKeepTheFace) {
    const auto look = measure(30, 0);
    ASSERT_TRUE(look);
    int searched = 0;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const double t = i / 3.0;
        const auto faces = analyzer_.faces(head_.frame(30 + 3 * std::sin(t), 2 * std::cos(t)));
        ASSERT_EQ(faces.size(), 1u);
        ASSERT_TRUE(faces[0].yaw);
        EXPECT_NEAR(degrees(*faces[0].yaw), look->first, 8);
        if (analyzer_.lastStep() == Step::searched) ++searched;
    }
    EXPECT_EQ(searched, 0) << "the face is tracked, not searched for again";
}

}  // namespace
}  // namespace orvanti
