/*
 * Tests the camera's lifecycle and the choice of camera against a simulated desktop, camera list,
 * permission prompt and capture session. Capture starts and stops with the enabled setting, waits
 * on the permission prompt, retries after errors with growing delays, stays on for a calibration,
 * and falls back when the chosen camera is missing. Each fixture stores calibrations for two
 * displays in SetUp, and each test calls launch() itself. After launch, run() lets queued work
 * happen, and run(seconds) also lets simulated time pass, so expectations that follow a settings
 * change come after a run().
 */
#include <gtest/gtest.h>

#include <vector>

#include "app_fixture.h"
#include "platform/permissions.h"

namespace orvanti {
namespace {

using platform::CameraAuthorization;

// Both displays are calibrated before launch, so an enabled app starts tracking straight away.
class CameraTest : public testing::AppFixture {
protected:
    void SetUp() override {
        storeCalibrations({"uuid-left", "uuid-right"});
        withOverlays();
    }

    sim::CaptureState& capture() { return sim.cameras.session(); }
    // Each camera start hands the session one configuration, so this count tells how many times
    // the camera was started.
    int attempts() { return static_cast<int>(capture().configurations().size()); }
};

TEST_F(CameraTest, TrackingRunsTheChosenCameraAndStartsTheClassifierOnTheFocusedDisplay) {
    // The pointer at x 2500 lies on the right-hand display, which is why the classifier starts on
    // uuid-right.
    sim.desktop.setPointer({2500, 500});
    launch();
    EXPECT_TRUE(app().camera().running());
    ASSERT_EQ(attempts(), 1);
    EXPECT_EQ(capture().configurations()[0].device.uniqueID, "cam-1");
    EXPECT_TRUE(capture().running());
    EXPECT_EQ(app().pipeline().classifier().current(), "uuid-right");

    // Stopping clears what the camera fed: here, frames of a head that turned from the left
    // display to the right one and now turns back.
    const auto facing = [](double yaw) {
        Pose p;
        p.yaw = yaw;
        p.faceHeight = ScreenCalibration::defaultReferenceFaceHeight;
        p.faceX = p.faceY = 0.5;
        return p;
    };
    app().pipeline().restart("uuid-left");
    // Frames at yaw 20, 0.0625 s apart, until the classifier moves to the right display; the cap
    // of 20 makes a classifier that never switches fail the asserts below instead of looping
    // forever.
    for (int i = 0; i < 20 && app().pipeline().classifier().current() != "uuid-right"; ++i) {
        run(0.0625);
        app().pipeline().handle(facing(20));
    }
    // One frame facing back to yaw 0 leaves a previous display and a pending candidate, the state
    // that stopping must clear.
    run(0.0625);
    app().pipeline().handle(facing(0));
    ASSERT_EQ(app().pipeline().classifier().state().previous, "uuid-left");
    ASSERT_EQ(app().pipeline().classifier().candidate(), "uuid-left");
    ASSERT_TRUE(app().state().pose());
    ASSERT_EQ(app().state().gazeDisplay(), "RIGHT");
    sim.gazeDot.show({10, 10});
    settings().enabled = false;
    run();
    EXPECT_FALSE(app().camera().running());
    EXPECT_FALSE(capture().running());
    EXPECT_FALSE(sim.gazeDot.visible());
    EXPECT_FALSE(app().state().pose());
    EXPECT_FALSE(app().state().gazeDisplay());

    // Starting again puts the classifier back on the focused display, with nothing pending.
    sim.desktop.setPointer({100, 500});
    settings().enabled = true;
    run();
    EXPECT_TRUE(app().camera().running());
    EXPECT_EQ(attempts(), 2);
    EXPECT_EQ(app().pipeline().classifier().current(), "uuid-left");
    EXPECT_FALSE(app().pipeline().classifier().state().previous);
    EXPECT_FALSE(app().pipeline().classifier().candidate());
    EXPECT_FALSE(app().pipeline().classifier().state().anchor);
}

TEST_F(CameraTest, ACameraErrorKeepsTheCameraWantedWhileEnabled) {
    launch();
    // An error alone does not stop the camera: it stays wanted, and only disabling turns it off.
    app().camera().handleCameraError("Camera stopped");
    EXPECT_TRUE(app().camera().running());
    EXPECT_EQ(app().state().cameraError(), "Camera stopped");
    settings().enabled = false;
    run();
    EXPECT_FALSE(app().camera().running());
}

TEST_F(CameraTest, NoCameraAccessYetAsksAndStartsOnceGranted) {
    // With access not yet decided, launch asks for it and does not start capture, though the
    // status already says tracking.
    sim.cameraAccess.status = CameraAuthorization::notDetermined;
    launch();
    EXPECT_EQ(app().status().kind, Kind::tracking);
    EXPECT_FALSE(app().camera().running());
    ASSERT_FALSE(sim.cameraAccess.pending.empty());
    EXPECT_EQ(attempts(), 0);

    sim.cameraAccess.answer(true);
    EXPECT_FALSE(app().camera().running()) << "the answer is handled on the main queue";
    run();
    EXPECT_TRUE(app().camera().running());
    EXPECT_EQ(attempts(), 1);
}

TEST_F(CameraTest, CameraAccessRefusedAtThePromptAsksForPermission) {
    sim.cameraAccess.status = CameraAuthorization::notDetermined;
    launch();
    sim.cameraAccess.answer(false);
    run();
    EXPECT_FALSE(app().camera().running());
    EXPECT_EQ(app().state().statusText(), "Needs Camera permission");
    EXPECT_TRUE(sim.cameraAccess.pending.empty());
}

TEST_F(CameraTest, AnAnswerArrivingAfterTheCoreIsGoneIsDropped) {
    sim.cameraAccess.status = CameraAuthorization::notDetermined;
    launch();
    // With the delegate gone before the answer arrives, the test has no expectations: it passes if
    // delivering the answer and running the queue complete.
    delegate.reset();
    sim.cameraAccess.answer(true);
    run();
}

TEST_F(CameraTest, ARunningCalibrationKeepsTheCameraOnEvenWhilePaused) {
    launch();
    settings().enabled = false;
    run();
    ASSERT_FALSE(app().camera().running());
    // Starting a calibration turns the camera on even while disabled, and finishing it without a
    // result turns it off again.
    app().windows().startCalibration();
    ASSERT_TRUE(app().windows().calibration());
    EXPECT_TRUE(app().camera().running());
    app().windows().calibration()->finish(std::nullopt);
    EXPECT_FALSE(app().camera().running());
}

TEST_F(CameraTest, AFailingCameraIsRetriedAfterGrowingDelaysUntilFramesArrive) {
    // The session has to exist before failInput can make the very first start fail.
    create();  // the tracker's capture session exists from here on
    capture().failInput("cam-1");
    launch();
    ASSERT_EQ(attempts(), 1);
    EXPECT_EQ(app().state().statusText(), "Camera error: No usable camera found");

    // Retries at 3, 6, 12, 24, 30, 30 seconds after each failure.
    int expected = 1;
    // The delay doubles after each failure and is capped at 30 s: 3, 6, 12, 24, then 48 becomes
    // 30. Just before each delay the count is unchanged, and 0.01 s later there is one more
    // attempt.
    for (double delay : {3.0, 6.0, 12.0, 24.0, 30.0, 30.0}) {
        SCOPED_TRACE(delay);
        run(delay - 0.01);
        EXPECT_EQ(attempts(), expected);
        run(0.01);
        EXPECT_EQ(attempts(), ++expected);
    }

    // The camera comes back: its first frame clears the error and the next failure waits 3 s
    // again.
    capture().failInput("cam-1", false);
    // The last delay was 30 s, so this run reaches the retry, which now succeeds.
    run(30);
    ASSERT_EQ(attempts(), ++expected);
    // Only a delivered frame clears the error and resets the retry delay to 3 s.
    capture().pushFrame(sim::CaptureState::tinyImage());
    run();
    EXPECT_FALSE(app().camera().error());
    EXPECT_FALSE(app().state().cameraError());
    EXPECT_EQ(app().camera().retryDelay(), 3.0);
    EXPECT_EQ(app().status().kind, Kind::tracking);

    capture().raiseRuntimeError("Camera unplugged");
    run();
    EXPECT_EQ(app().state().statusText(), "Camera error: Camera unplugged");
    // After recovery a new failure waits the first delay again: no attempt at 2.99 s, and one at 3
    // s.
    run(2.99);
    EXPECT_EQ(attempts(), expected);
    run(0.01);
    EXPECT_EQ(attempts(), expected + 1);
}

TEST_F(CameraTest, ARetryDueAfterTheErrorClearedDoesNothing) {
    launch();
    app().camera().handleCameraError("Camera stopped");
    const int before = attempts();
    // The error is cleared before its 3 s retry falls due, so the retry adds no configuration.
    app().camera().handleCameraError(std::nullopt);
    run(3);
    EXPECT_EQ(attempts(), before);
}

TEST_F(CameraTest, RestartingWhileTheCameraIsOffDoesNothing) {
    launch();
    settings().enabled = false;
    run();
    const int before = attempts();
    app().camera().restartCamera();
    run();
    EXPECT_EQ(attempts(), before);
    EXPECT_FALSE(capture().running());
}

// A second camera, cam-2 named Desk Camera, is connected beside cam-1, and notices are
// auto-answered so posted ones can be read back.
class CameraChoiceTest : public testing::AppFixture {
protected:
    void SetUp() override {
        sim.notifications.setAutoAnswer(true);
        sim.cameras.connect(camera("cam-2", "Desk Camera"));
        storeCalibrations({"uuid-left", "uuid-right"});
    }
    std::vector<std::string> notified() {
        std::vector<std::string> ids;
        for (const auto& n : sim.notifications.added()) ids.push_back(n.identifier);
        return ids;
    }
};

TEST_F(CameraChoiceTest, ADisconnectedChoiceFallsBackToTheAutomaticCamera) {
    // cam-9 is not connected, so the active camera falls back to cam-1 and both of its
    // calibrations are in use.
    settings().cameraID = "cam-9";
    launch();
    EXPECT_EQ(settings().activeCamera(), "cam-1");
    EXPECT_EQ(app().connectedCalibration().size(), 2u);
}

TEST_F(CameraChoiceTest, TheCameraAlreadyActiveChangesNothing) {
    launch();
    app().drift().record("uuid-left", true);
    app().state().driftedDisplays = std::vector<std::string>{"uuid-left"};
    // The fallback lands on the camera already active, so flagged displays, drift outcomes and
    // notices all stay as they were.
    settings().cameraID = "cam-9";  // falls back to cam-1, the active one
    run();
    EXPECT_EQ(app().state().driftedDisplays(), std::vector<std::string>{"uuid-left"});
    EXPECT_FALSE(app().drift().outcomes.empty());
    EXPECT_TRUE(notified().empty());
}

TEST_F(CameraChoiceTest, ANewCameraWithoutCalibrationsIsAnnounced) {
    launch();
    app().drift().record("uuid-left", true);
    app().state().driftedDisplays = std::vector<std::string>{"uuid-left"};
    // Moving to a camera with no calibrations drops the drift outcomes and flagged displays, and
    // posts one notice whose identifier carries the camera's name.
    settings().cameraID = "cam-2";
    run();
    EXPECT_EQ(settings().activeCamera(), "cam-2");
    EXPECT_TRUE(app().state().driftedDisplays().empty());
    EXPECT_TRUE(app().drift().outcomes.empty());
    ASSERT_EQ(sim.notifications.added().size(), 1u);
    const auto notice = sim.notifications.added()[0];
    EXPECT_EQ(notice.identifier, "camera-Desk Camera");
    EXPECT_EQ(notice.title, "Switched to Desk Camera");
    EXPECT_EQ(notice.body,
              "Calibrate with this camera to keep switching. Your other cameras keep their "
              "calibration.");
    EXPECT_EQ(notice.category, "newDisplay");
    // Each camera keeps its own set: back on the first, its calibrations are in use again.
    settings().cameraID = "cam-1";
    // Returning to cam-1 brings its two calibrations back and posts no second notice.
    run();
    EXPECT_EQ(app().connectedCalibration().size(), 2u);
    EXPECT_EQ(notified().size(), 1u);
}

TEST_F(CameraChoiceTest, NoAnnouncementAtLaunchDuringOnboardingOrWithCalibrations) {
    // At launch the active camera may well be new, and says nothing.
    settings().cameraID = "cam-2";
    launch();
    EXPECT_EQ(settings().activeCamera(), "cam-2");
    EXPECT_TRUE(notified().empty());

    // A camera that has calibrations needs none.
    settings().cameraID = "cam-1";
    run();
    EXPECT_TRUE(notified().empty());

    // Before onboarding is completed the guide handles calibration.
    sim.defaults.setBool("onboardingCompleted", false);
    settings().cameraID = "cam-2";
    run();
    EXPECT_EQ(settings().activeCamera(), "cam-2");
    EXPECT_TRUE(notified().empty());
}

TEST_F(CameraChoiceTest, UnpluggingTheChosenCameraMovesToTheAutomaticOne) {
    settings().cameraID = "cam-2";
    launch();
    ASSERT_EQ(settings().activeCamera(), "cam-2");
    // Losing the chosen camera moves to cam-1, and tracking continues while the app looks for a
    // face.
    sim.cameras.disconnect("cam-2");
    run();
    EXPECT_EQ(settings().activeCamera(), "cam-1");
    EXPECT_EQ(app().state().statusText(), "Tracking — looking for your face");
}

TEST_F(CameraChoiceTest, WithNoCameraAtAllNothingChanges) {
    // With no camera connected there is no active camera, and the status asks for calibration.
    sim.cameras.disconnect("cam-1");
    sim.cameras.disconnect("cam-2");
    launch();
    EXPECT_FALSE(settings().activeCamera());
    // The tracker reports that it has no camera; the status says so.
    run();
    EXPECT_EQ(app().state().statusText(), "Needs calibration");
}

TEST_F(CameraChoiceTest, SwitchingCamerasCancelsARunningCalibration) {
    withOverlays();
    launch();
    app().windows().startCalibration();
    ASSERT_TRUE(app().windows().calibration());
    // A camera switch ends the running calibration without results.
    settings().cameraID = "cam-2";
    run();
    // Ended without results: no dot was followed.
    EXPECT_FALSE(app().windows().calibration()) << "not cancelled";
}

}  // namespace
}  // namespace orvanti
