/*
 * Runs the head tracker end to end on the real face analysis, with a simulated camera and manual
 * executors in place of a live device and threads. Frames of a slowly panning, zooming photo are
 * pushed at 15 frames per second of virtual time. The test then checks that each frame yields one
 * pose, that the pose lies in plausible ranges, and that the face centre follows the pan.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "core/manual_executor.h"
#include "platform/sim/camera.h"
#include "tracking/head_tracker.h"
#include "tracking/tracking_log.h"
#include "vision/dlib_face_analyzer.h"
#include "vision/photo_frames.h"

namespace orvanti {
namespace {

// The head tracker on the real face analysis, fed the photo sequence by a scripted camera at
// 15 frames per second of virtual time.
TEST(HeadTrackerOnPhotosTest, ProducesPosesThatFollowTheFace) {
    const cv::Mat photo = testing::load("astronaut.png");
    ASSERT_FALSE(photo.empty()) << "run scripts/deps to unpack the test photos";
    vision::DlibFaceAnalyzer analyzer;
    if (!analyzer.modelLoaded()) GTEST_SKIP() << "no shape model installed (libdlib-data)";

    // Virtual time starts at zero and only moves when the test advances it, so frame timestamps
    // and executor work are fully scripted.
    ManualClock clock{0.0};
    TrackingLog::setUp(clock, nullptr, nullptr);
    sim::CameraSystem cameras;
    // A camera must be connected before start, or the tracker would have no session to receive
    // frames from.
    cameras.connect({"usb-desk-cam", "Desk Cam", "046d:0825", platform::CameraKind::external});
    ManualExecutor queue{clock};
    ManualExecutor main{clock};
    std::vector<std::optional<Pose>> poses;
    {
        // The tracker lives in this block so it is destroyed before the tracking log is reset
        // below.
        auto tracker = HeadTracker::create(cameras, analyzer, queue, main, clock);
        tracker->onPose = [&](std::optional<Pose> pose) { poses.push_back(pose); };
        tracker->start(std::nullopt);
        // Runs the work start() scheduled, so the session is open before the first frame arrives.
        clock.runDue();

        constexpr int frames = 45;
        // 45 frames at 1/15 s each cover three seconds of the sequence.
        for (int i = 0; i < frames; ++i) {
            cameras.session().pushFrame(testing::sequenceFrame(photo, i), clock.media());
            clock.advance(1.0 / 15);
        }
        tracker->stop();
        clock.runDue();
        // Exactly one callback per pushed frame, including frames where no face would be found.
        ASSERT_EQ(poses.size(), static_cast<std::size_t>(frames));
    }
    TrackingLog::reset();

    for (std::size_t i = 0; i < poses.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(poses[i]);
        const Pose& pose = *poses[i];
        EXPECT_LT(std::abs(pose.yaw), 30);
        EXPECT_LT(std::abs(pose.pitch), 30);
        EXPECT_GT(pose.faceHeight, 0.15);
        EXPECT_LT(pose.faceHeight, 0.4);
        EXPECT_GT(pose.faceX, 0.3);
        EXPECT_LT(pose.faceX, 0.6);
        EXPECT_GT(pose.faceY, 0.5) << "the face is in the photo's upper half";
        EXPECT_TRUE(pose.eyeX && pose.eyeY && pose.eyeOpen);
    }
    // The photo pans right over the first second; the smoothed face centre follows it.
    EXPECT_GT(poses[15]->faceX, poses[0]->faceX + 0.015);
}

}  // namespace
}  // namespace orvanti
