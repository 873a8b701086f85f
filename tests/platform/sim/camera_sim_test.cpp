/*
 * Checks the simulated camera system. Hot-plug observers hear connect and disconnect events only
 * while their subscription is held. A configured capture session passes frames to its executor
 * only between start and stop, and never runs the handler inline.
 */
#include <gtest/gtest.h>

#include "core/manual_executor.h"
#include "platform/sim/camera.h"

namespace orvanti {
namespace {

using platform::CameraEvent;

TEST(SimCameraTest, HotPlugObserversEndWithTheirSubscription) {
    std::vector<CameraEvent> heard;
    // Declared outside the block so the subscription outlives the CameraSystem that issued it;
    // resetting it afterwards must not fail.
    Subscription kept;
    {
        sim::CameraSystem cameras;
        kept = cameras.observeDevices([&](const CameraEvent& e) { heard.push_back(e); });
        Subscription once;
        // The callback cancels its own subscription during dispatch, and the system has to cope
        // with that while the events below are delivered.
        once = cameras.observeDevices([&](const CameraEvent&) { once.cancel(); });  // ends itself
        cameras.connect({"a", "Cam", "1:2", platform::CameraKind::external, false});
        cameras.disconnect("a");
        // A disconnected device stays listed with connected false, so the list still holds one
        // entry.
        EXPECT_EQ(cameras.devices().size(), 1u);
        EXPECT_FALSE(cameras.devices()[0].connected);
        // After this cancel, the connect of "b" below never reaches heard, which is why the
        // expected list ends with the disconnect of "a".
        kept.cancel();
        cameras.connect({"b", "Cam", "1:2", platform::CameraKind::builtIn, true});
    }
    // Outliving the system is harmless.
    kept = Subscription();
    EXPECT_EQ(heard, (std::vector<CameraEvent>{{CameraEvent::Kind::connected, "a"},
                                               {CameraEvent::Kind::disconnected, "a"}}));
}

TEST(SimCameraTest, FramesFlowThroughTheQueueOnlyWhileRunning) {
    ManualClock clock;
    ManualExecutor queue(clock);
    sim::CameraSystem cameras;
    auto session = cameras.makeSession();
    std::vector<bool> frames;
    platform::CaptureHandlers handlers;
    handlers.onFrame = [&](const platform::VideoFrame& f) { frames.push_back(f.image != nullptr); };
    // The session delivers on queue; onFrame records only whether each frame carried an image.
    const auto result = session->configure({"a", "Cam", "", platform::CameraKind::external, true},
                                           15.0, queue, handlers);
    EXPECT_EQ(result, (platform::ConfigureResult{platform::ConfigureStatus::ready, true}));

    // Pushed before start, so it is dropped and has no entry in the expected {true, false}.
    cameras.session().pushFrame(sim::CaptureState::tinyImage());  // not started
    session->start();
    cameras.session().pushFrame(sim::CaptureState::tinyImage());
    // A frame without an image, which arrives as the false entry.
    cameras.session().pushFrame(std::nullopt);
    EXPECT_TRUE(frames.empty());  // delivered on the queue, not inline
    // Runs the deliveries posted for the two frames pushed while running.
    clock.runDue();
    session->stop();
    // Pushed after stop, so it never reaches the handler even when the queue runs again.
    cameras.session().pushFrame(sim::CaptureState::tinyImage());
    clock.runDue();
    EXPECT_EQ(frames, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace orvanti
