/*
 * Runs a HeadTracker on a simulated camera, face analyzer and eye network for three frames to
 * check that setIrisEnabled picks each frame's eye source. The network holds one queued answer.
 * The first frame reads it. The second frame, with the network disabled, uses the landmark pupils
 * without running it. The third, enabled again with the queue empty, gets no eye values rather
 * than the pupils.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "core/manual_executor.h"
#include "platform/sim/camera.h"
#include "platform/sim/eye_network.h"
#include "platform/sim/face_analyzer.h"
#include "tracking/head_tracker.h"
#include "tracking/iris_tracker.h"

namespace orvanti {
namespace {

// The eye network's answer: corners 20 apart, lids 6 apart, iris 2 toward the second corner
// (x 0.1, y 0, openness 0.3).
platform::EyeOutputs irisAnswer() {
    std::vector<float> contours(213), iris(15);
    // Only these x, y pairs are set: corners at x 22 and 42 have midpoint 32, so the iris at 34
    // gives 2 / 20 = 0.1, and lids at y 29 and 35 give openness 6 / 20 = 0.3.
    contours[0] = 22, contours[1] = 32, contours[24] = 42, contours[25] = 32;
    contours[12] = 32, contours[13] = 29, contours[36] = 32, contours[37] = 35;
    iris[0] = 34, iris[1] = 32;
    return {{"output_eyes_contours_and_brows", contours}, {"output_iris", iris}};
}

TEST(HeadTrackerIrisTest, SetIrisEnabledSwitchesBetweenTheNetworkAndTheLandmarkPupils) {
    ManualClock clock;
    ManualExecutor queue(clock), main(clock);
    sim::CameraSystem cameras;
    sim::FaceAnalyzer analyzer;
    cameras.connect({"usb-cam", "Cam", "C1", platform::CameraKind::external, true});

    // One eye, 64 pixels wide in the 640 x 480 frame; its pupil gives x 0.15, y 0, openness 0.5.
    const platform::NormalizedRect box{0.25, 0.25, 0.5, 0.5};
    platform::FaceLandmarks landmarks;
    // The eye spans x 0.2 to 0.4 and y 0.55 to 0.65, so the pupil 0.03 past the middle reads 0.03
    // / 0.2 = 0.15 and the openness 0.1 / 0.2 = 0.5.
    landmarks.leftEye = {{0.2, 0.6}, {0.3, 0.65}, {0.4, 0.6}, {0.3, 0.55}};
    landmarks.leftPupil = {{0.33, 0.6}};
    analyzer.setSteady({{{box, 0.0, 0.0}}, platform::LandmarkObservation{box, landmarks}});

    auto owned = std::make_unique<sim::EyeNetwork>();
    auto* network = owned.get();
    auto tracker = HeadTracker::create(cameras, analyzer, queue, main, clock,
                                       IrisTracker::create(std::move(owned), "/data/model.onnx"));
    std::vector<std::optional<Pose>> poses;
    tracker->onPose = [&](std::optional<Pose> pose) { poses.push_back(pose); };
    tracker->start(std::nullopt);
    clock.runDue();

    auto frame = [&] {
        cameras.session().pushFrame(platform::ImageBuffer{
            640, 480, std::size_t{640} * 3, std::vector<std::uint8_t>(std::size_t{640} * 480 * 3)});
        clock.advance(1.0 / 15);
    };

    network->queue(irisAnswer());
    frame();
    tracker->setIrisEnabled(false);
    frame();
    tracker->setIrisEnabled(true);
    frame();  // the network answers nothing: no eyes, and no fall-back to the pupils

    ASSERT_EQ(poses.size(), 3u);
    ASSERT_TRUE(poses[0] && poses[0]->eyeX);
    EXPECT_DOUBLE_EQ(*poses[0]->eyeX, 0.1);
    EXPECT_DOUBLE_EQ(*poses[0]->eyeOpen, 0.3);
    ASSERT_TRUE(poses[1] && poses[1]->eyeX);
    EXPECT_NEAR(*poses[1]->eyeX, 0.15, 1e-12);
    EXPECT_NEAR(*poses[1]->eyeOpen, 0.5, 1e-12);
    ASSERT_TRUE(poses[2]);
    EXPECT_FALSE(poses[2]->eyeX);
    // Only the first and third frames ran the network; the disabled frame used the pupils alone.
    EXPECT_EQ(network->runs(), 2);
}

}  // namespace
}  // namespace orvanti
