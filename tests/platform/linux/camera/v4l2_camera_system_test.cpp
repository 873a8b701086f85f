#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/manual_executor.h"
#include "platform/linux/camera/device_observers.h"
#include "platform/linux/camera/frame_handoff.h"
#include "platform/linux/camera/v4l2_camera_system.h"

namespace orvanti::v4l2 {
namespace {

using platform::CameraDevice;
using platform::CaptureHandlers;
using platform::ConfigureStatus;
using platform::VideoFrame;

struct HandoffFixture : testing::Test {
    ManualClock clock{0.0};
    ManualExecutor queue{clock};
    std::vector<double> frames;
    std::vector<std::string> errors;
    std::shared_ptr<FrameHandoff> handoff = std::make_shared<FrameHandoff>(
        queue, CaptureHandlers{[this](const VideoFrame& f) { frames.push_back(f.timestamp); },
                               [this](const std::optional<std::string>& m) {
                                   errors.push_back(m.value_or("-"));
                               }});
    static VideoFrame frame(double t) { return {std::make_shared<platform::ImageBuffer>(), t}; }
};

TEST_F(HandoffFixture, OnlyTheNewestFrameWaitsForTheQueue) {
    handoff->deliver(frame(1));
    handoff->deliver(frame(2));
    handoff->deliver(frame(3));
    EXPECT_TRUE(frames.empty()) << "frames arrive on the queue, not the capture thread";
    EXPECT_EQ(queue.pending(), 1u);
    clock.runDue();
    handoff->deliver(frame(4));
    clock.runDue();
    EXPECT_EQ(frames, (std::vector<double>{3, 4}));

    handoff->fail("No such device");
    EXPECT_EQ(errors, (std::vector<std::string>{"No such device"}));
}

TEST_F(HandoffFixture, AClosedHandoffCallsNoHandler) {
    handoff->deliver(frame(1));
    handoff->failOnQueue("Input/output error");
    handoff->close();
    handoff->deliver(frame(2));
    handoff->fail("No such device");
    clock.runDue();
    EXPECT_TRUE(frames.empty());
    EXPECT_TRUE(errors.empty());
}

// A frame buffer goes back to the capture thread only once its last holder, on whatever thread,
// let go of it; under ThreadSanitizer this also checks that the hand-back orders the holder's
// reads before the capture thread's next writes.
TEST(FramePoolTest, ReusesABufferOnlyAfterItsLastHolderLetsGo) {
    FramePool pool(2);
    auto first = pool.take();
    auto second = pool.take();
    auto extra = pool.take();
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(extra.get(), first.get());
    EXPECT_NE(extra.get(), second.get());
    const auto* firstBuffer = first.get();
    auto alsoFirst = first;  // a second holder
    first.reset();
    EXPECT_NE(pool.take().get(), firstBuffer) << "still held";
    alsoFirst.reset();
    EXPECT_EQ(pool.take().get(), firstBuffer);

    // The holder reads a frame on its own thread and lets go of it; the capture thread takes the
    // same buffer back and writes it. Nothing but the pool orders the two.
    FramePool single(1);
    auto frame = single.take();
    frame->pixels.assign(4096, 7);
    const auto* buffer = frame.get();
    std::thread holder([frame = std::move(frame)]() mutable {
        std::uint64_t sum = 0;
        for (const auto byte : frame->pixels) sum += byte;
        EXPECT_EQ(sum, 7u * 4096);
        frame.reset();
    });
    std::shared_ptr<platform::ImageBuffer> again;
    while ((again = single.take()).get() != buffer) {
    }
    again->pixels.assign(4096, 9);
    holder.join();
}

TEST(CaptureErrorTest, WhatTheUserCanActOnIsNamedPlainly) {
    EXPECT_EQ(captureErrorMessage(EBUSY), "Camera is in use by another application");
    EXPECT_EQ(captureErrorMessage(EACCES), "Camera access is off for your account");
    EXPECT_EQ(captureErrorMessage(EPERM), "Camera access is off for your account");
    EXPECT_EQ(captureErrorMessage(ENODEV), "Camera was disconnected");
    EXPECT_EQ(captureErrorMessage(EIO), "Input/output error");
}

// An observer ending its own or a later subscription while it is called: the ended ones hear
// nothing more, the others go on hearing, and one added meanwhile hears only the next event.
TEST(DeviceObserversTest, ObserversMayEndSubscriptionsWhileCalled) {
    const auto observers = std::make_shared<DeviceObservers>();
    std::vector<std::string> heard;
    Subscription first, second, third, added;
    first = observers->add([&](const platform::CameraEvent& e) {
        heard.push_back("first " + e.uniqueID);
        first.cancel();
        third.cancel();
        added = observers->add(
            [&](const platform::CameraEvent& e2) { heard.push_back("added " + e2.uniqueID); });
    });
    second = observers->add(
        [&](const platform::CameraEvent& e) { heard.push_back("second " + e.uniqueID); });
    third = observers->add(
        [&](const platform::CameraEvent& e) { heard.push_back("third " + e.uniqueID); });
    observers->notify({platform::CameraEvent::Kind::connected, "a"});
    observers->notify({platform::CameraEvent::Kind::disconnected, "b"});
    EXPECT_EQ(heard, (std::vector<std::string>{"first a", "second a", "second b", "added b"}));
}

// No camera exists here; ids that name nothing, or try to leave /dev/v4l, open nothing.
TEST(V4l2CaptureSessionTest, IdsThatNameNoCameraGiveNoInput) {
    ManualClock clock{0.0};
    ManualExecutor queue{clock};
    V4l2CameraSystem cameras;
    auto session = cameras.makeSession();
    int calls = 0;
    for (const std::string id :
         {"usb-Nobody_Camera_0000-video-index0", "../../null", "..", "", "/dev/null"}) {
        SCOPED_TRACE(id);
        const CameraDevice device{id, "Camera", "0000:0000", platform::CameraKind::external, true};
        const auto result = session->configure(
            device, 15, queue, {[&](const VideoFrame&) { ++calls; }, [&](auto) { ++calls; }});
        EXPECT_EQ(result.status, ConfigureStatus::noInput);
        EXPECT_FALSE(result.frameRateLocked);
        session->start();
        session->stop();
    }
    clock.runDue();
    EXPECT_EQ(calls, 0);
    for (const auto& camera : cameras.devices()) {
        EXPECT_EQ(camera.uniqueID.rfind("/dev/", 0), std::string::npos);
    }
    // Observing works with or without a udev daemon, and may outlive nothing it needs.
    Subscription watching = cameras.observeDevices([](const platform::CameraEvent&) {});
    EXPECT_TRUE(watching);
}

}  // namespace
}  // namespace orvanti::v4l2
