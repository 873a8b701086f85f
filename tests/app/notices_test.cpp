/*
 * Tests user notifications, the one-time eye-tracking notice, responses to notifications and the
 * permission prompts. NoticeTest makes the simulated notification center grant permission
 * automatically, posts through the app's notify methods and compares the simulated added and shown
 * lists. A parametrized suite lists the conditions under which the eye-tracking notice must not be
 * offered, and the response tests check which display a calibration run opened from a notification
 * starts on.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "platform/permission_help.h"

namespace orvanti {
namespace {

using Posted = sim::Notifications::Posted;
using testing::AppFixture;

class NoticeTest : public AppFixture {
protected:
    // Granting permission automatically lets notices appear without each test answering the
    // request.
    NoticeTest() { sim.notifications.setAutoAnswer(true); }

    // Finds a display of the launched app by UUID; throwing on a missing UUID makes the test fail
    // instead of using a bad reference.
    const Display& display(const std::string& uuid) {
        for (const auto& d : app().displays()) {
            if (d.uuid == uuid) return d;
        }
        // The exception carries the missing UUID, so the failure names which display was absent.
        throw std::runtime_error("no display " + uuid);
    }
};

TEST_F(NoticeTest, DriftNoticesReplaceTheirDisplaysEarlierOne) {
    storeCalibrations({"uuid-left", "uuid-right"});
    launch();
    // Both drifts on LEFT are added, yet the shared identifier drift-uuid-left keeps only the
    // latest on show.
    app().notifyDrift(display("uuid-left"));
    app().notifyDrift(display("uuid-left"));
    EXPECT_EQ(sim.notifications.added().size(), 2u);
    const Posted left{"drift-uuid-left", "Orvanti accuracy dropped",
                      "Focus often misses on LEFT. Did your screens or seat move? Recalibrate to "
                      "fix it.",
                      "drift"};
    EXPECT_EQ(sim.notifications.shown(), std::vector<Posted>{left});

    // A drift on another display has its own identifier, so it shows beside the first.
    app().notifyDrift(display("uuid-right"));
    ASSERT_EQ(sim.notifications.shown().size(), 2u);
    EXPECT_EQ(sim.notifications.shown()[1].identifier, "drift-uuid-right");
}

TEST_F(NoticeTest, NewDisplayNoticeNamesTheDisplays) {
    launch();
    // The identifier is new- followed by the names exactly as given, commas included.
    app().notifyNewDisplaysFound("THIRD, FOURTH");
    const Posted notice{"new-THIRD, FOURTH", "New display found",
                        "Calibrate THIRD, FOURTH to include it. Your other screens keep working "
                        "meanwhile.",
                        "newDisplay"};
    EXPECT_EQ(sim.notifications.shown(), std::vector<Posted>{notice});
}

TEST_F(NoticeTest, EveryNoticeAsksFirstAndARefusalDropsItSilently) {
    launch();
    // Without an automatic answer, each authorization request waits for answerAuthorization.
    sim.notifications.setAutoAnswer(std::nullopt);
    app().notifyDrift(display("uuid-left"));
    EXPECT_TRUE(sim.notifications.added().empty()) << "shown before permission";
    sim.notifications.answerAuthorization(false);
    // A refusal drops the notice without adding it and without an alert.
    EXPECT_TRUE(sim.notifications.added().empty());
    EXPECT_TRUE(sim.alerts.shown().empty());

    // The next one asks again; the answer may come from another thread, even after the core is
    // gone.
    app().notifyDrift(display("uuid-right"));
    // Each notice makes its own request, so the second drift makes the count two.
    EXPECT_EQ(sim.notifications.authorizationRequests(), 2);
    delegate.reset();
    // The answer arrives on another thread after the app is destroyed, and the pending notice is
    // still added.
    std::thread([this] { sim.notifications.answerAuthorization(true); }).join();
    ASSERT_EQ(sim.notifications.added().size(), 1u);
    EXPECT_EQ(sim.notifications.added()[0].identifier, "drift-uuid-right");
}

TEST_F(NoticeTest, AnUnreadableSettingsFileIsToldOnceWhereItWasKept) {
    const std::string kept = "/home/u/.config/orvanti/settings.json.corrupt-2027-01-15T080000Z";
    // The defaults report that the unreadable settings file was moved aside to this path at
    // launch.
    sim.defaults.movedAside().set(kept);
    launch();
    const Posted notice{
        "settings-moved-aside", "Settings could not be read",
        "Orvanti started with its default settings. The old file is kept as " + kept + ".", ""};
    EXPECT_EQ(sim.notifications.added(), std::vector<Posted>{notice});
    sim.statusItem.announces = false;
    // When the notice is delivered, menu item 1 is a separator rather than a line about the reset.
    EXPECT_EQ(sim.statusItem.openMenu().titles().at(1), "-") << "no menu line as well";

    // Without notifications the status menu says it instead, for the rest of the run.
    delegate.reset();
    // The second launch runs with notifications refused, so the notice cannot be delivered.
    sim.notifications.setAutoAnswer(false);
    launch();
    run();
    // The count stays at the one notice from the first launch.
    EXPECT_EQ(sim.notifications.added().size(), 1u);
    // The menu line names only the file, not its folder, and is disabled so it cannot be chosen.
    EXPECT_EQ(sim.statusItem.menu().items.at(1).title,
              "Settings reset; old file kept as settings.json.corrupt-2027-01-15T080000Z");
    EXPECT_FALSE(sim.statusItem.menu().items.at(1).enabled);
}

// ---- The eye-tracking notice ----

TEST_F(NoticeTest, EyeTrackingIsOfferedOnceWhenCalibrationsPredateTheEyeNetwork) {
    // With the eye model available and calibrations stored without an eye signal, the notice is
    // due.
    IrisTracker::setModelAvailable(true);
    storeCalibrations({"uuid-left", "uuid-right"});  // made without an eye signal
    launch();
    const Posted notice{"eye-tracking", "Orvanti now follows your eyes",
                        "Recalibrate once to turn on eye tracking — about 30 seconds per screen. "
                        "Until then, switching works as before.",
                        "drift"};
    EXPECT_EQ(sim.notifications.added(), std::vector<Posted>{notice});
    // The flag is written as soon as the notice is decided on, and the following refresh does not
    // post it again.
    EXPECT_EQ(sim.defaults.boolValue("eyeTrackingNoticeShown"), true);
    app().refresh();
    EXPECT_EQ(sim.notifications.added().size(), 1u);
}

TEST_F(NoticeTest, EyeTrackingNoticeIsDecidedOnEvenWhenNotificationsAreRefused) {
    IrisTracker::setModelAvailable(true);
    storeCalibrations({"uuid-left", "uuid-right"});
    sim.notifications.setAutoAnswer(false);
    launch();
    EXPECT_EQ(sim.notifications.authorizationRequests(), 1);
    EXPECT_TRUE(sim.notifications.added().empty());
    // The flag is written though the notice was refused, so it counts as decided on.
    EXPECT_EQ(sim.defaults.boolValue("eyeTrackingNoticeShown"), true);
    // Allowed later, it is still not offered again.
    sim.notifications.setAutoAnswer(true);
    app().refresh();
    // No second authorization request is made once the flag is set.
    EXPECT_EQ(sim.notifications.authorizationRequests(), 1);
}

// Marks every stored calibration as made with that eye signal.
void madeWith(const std::string& signal) {
    auto& s = Settings::shared();
    // The table is read and written back with cam-1 active, the camera the fixture stores
    // calibrations under.
    s.setActiveCamera("cam-1");
    auto table = s.calibration();
    for (auto& [uuid, c] : table) c.eyeSignal = signal;
    s.calibration = table;
}

struct EyeNoticeCase {
    const char* name;
    std::function<void()> arrange;
    // Prints the case name, so failures name the broken condition instead of dumping the struct.
    friend void PrintTo(const EyeNoticeCase& c, std::ostream* os) { *os << c.name; }
};

class EyeNoticeNever : public NoticeTest, public ::testing::WithParamInterface<EyeNoticeCase> {
protected:
    void storeFor(std::initializer_list<std::string> uuids,
                  const std::optional<std::string>& signal) {
        // Stores the calibrations under cam-1, with the given eye signal or none.
        storeCalibrations("cam-1", uuids, signal);
    }
};

TEST_P(EyeNoticeNever, IsNotOffered) {
    IrisTracker::setModelAvailable(true);
    // Without an eye signal these calibrations would call for the notice; the case's arrange then
    // breaks one condition.
    storeFor({"uuid-left", "uuid-right"}, std::nullopt);
    GetParam().arrange();
    const int writes = sim.defaults.writes("eyeTrackingNoticeShown");
    launch();
    // Called directly with a tracking status, so only the case's broken condition can hold the
    // notice back.
    app().notifyEyeTrackingOnce({Kind::tracking, {}});
    EXPECT_EQ(sim.notifications.authorizationRequests(), 0);
    // Comparing write counts shows the flag was not touched, i.e. nothing was decided.
    EXPECT_EQ(sim.defaults.writes("eyeTrackingNoticeShown"), writes) << "decided on";
}

// Each case breaks one condition of the notice; the stored calibrations otherwise ask for it.
INSTANTIATE_TEST_SUITE_P(
    Notices, EyeNoticeNever,
    ::testing::Values(
        // Calibrated while the network was installed, which it is no longer.
        EyeNoticeCase{"NoEyeNetwork",
                      [] {
                          IrisTracker::setModelAvailable(false);
                          madeWith("iris2");
                      }},
        EyeNoticeCase{"EveryCalibrationUsesTheCurrentSignal", [] { madeWith("iris2"); }},
        EyeNoticeCase{"NoCalibrationConnected",
                      [] {
                          Settings::shared().setActiveCamera("cam-1");
                          Settings::shared().calibration = CalibrationTable{};
                      }},
        EyeNoticeCase{"AlreadyOffered",
                      [] { Settings::shared().defaults.setBool("eyeTrackingNoticeShown", true); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NoticeTest, EyeTrackingNoticeWaitsForTracking) {
    IrisTracker::setModelAvailable(true);
    storeCalibrations({"uuid-left", "uuid-right"});
    settings().enabled = false;
    launch();
    // While tracking is paused the notice is neither requested nor decided.
    app().notifyEyeTrackingOnce(app().status());
    EXPECT_EQ(sim.notifications.authorizationRequests(), 0);
    EXPECT_FALSE(sim.defaults.stored("eyeTrackingNoticeShown"));
    settings().enabled = true;
    run();
    // Once enabled and the queue has run, the notice is posted.
    EXPECT_EQ(sim.notifications.added().size(), 1u);
}

// ---- Responses ----

class ResponseTest : public NoticeTest {
protected:
    void launchWithOverlays() {
        // Overlays must be set up before launch so calibration runs open them.
        withOverlays();
        launch();
    }
};

TEST_F(ResponseTest, TheCategoryDecidesWhatIsCalibrated) {
    storeCalibrations({"uuid-left"});
    launchWithOverlays();
    // Both categories share the calibrate action and differ only in its title.
    EXPECT_EQ(sim.notifications.categories(), (std::vector<platform::NotificationCategory>{
                                                  {"drift", {"calibrate", "Recalibrate"}},
                                                  {"newDisplay", {"calibrate", "Calibrate"}}}));

    struct Case {
        const char* name;
        std::function<void()> post;
        std::string identifier;
        std::string action;
        std::string firstCalibrated;
    };
    // Each case names the notice identifier, the action to respond with and the display the
    // resulting calibration starts on.
    const std::vector<Case> cases = {
        {"drift: every display", [&] { app().notifyDrift(display("uuid-left")); },
         "drift-uuid-left", "default", "uuid-left"},
        {"eye tracking, by its action: every display",
         [&] {
             // Clearing the flag and making the model available lets the once-only notice post
             // again; the model is made unavailable afterwards so later cases are not affected.
             sim.defaults.remove("eyeTrackingNoticeShown");
             IrisTracker::setModelAvailable(true);
             app().notifyEyeTrackingOnce(app().status());
             IrisTracker::setModelAvailable(false);
         },
         "eye-tracking", "calibrate", "uuid-left"},
        {"camera: only the uncalibrated displays", [&] { app().notifyNewCamera("Other Camera"); },
         "camera-Other Camera", "default", "uuid-right"},
        {"new display: only the uncalibrated displays",
         [&] { app().notifyNewDisplaysFound("RIGHT"); }, "new-RIGHT", "calibrate", "uuid-right"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.post();
        // The assertion stops the case if responding to the notice fails.
        ASSERT_TRUE(sim.notifications.respond(c.identifier, c.action));
        // The response only queues the calibration; overlays open after run().
        EXPECT_TRUE(overlays.opened.empty()) << "calibrated inside the response";
        run();
        // The run starts on the leftmost display it was given: LEFT when given every display.
        ASSERT_FALSE(overlays.opened.empty());
        EXPECT_EQ(overlays.opened.front(), c.firstCalibrated);
        ASSERT_TRUE(app().windows().calibration());
        // Finishing without a result closes the run, so the next case starts without an open
        // calibration window.
        app().windows().calibration()->finish(std::nullopt);
        run();
        // Clearing the record keeps the next case's first display check from seeing this one's
        // overlays.
        overlays.opened.clear();
    }
}

TEST_F(ResponseTest, AnotherCategoryDoesNothing) {
    storeCalibrations({"uuid-left"});
    launchWithOverlays();
    // A response with an unknown category neither opens overlays nor a calibration window.
    app().didReceive({"other", "other", "default"});
    run();
    EXPECT_TRUE(overlays.opened.empty());
    EXPECT_FALSE(app().windows().calibration());
}

// ---- Permission prompts ----

TEST_F(NoticeTest, WithTrustAnAccessibilityRequestShowsNothingAndPollsNothing) {
    launch();
    // With trust already granted, a request does nothing: no alert, no poll and no flag.
    app().requestAccessibility();
    EXPECT_TRUE(sim.alerts.shown().empty());
    EXPECT_FALSE(app().pollingTrust());
    EXPECT_FALSE(sim.defaults.stored("accessibilityPrompted"));
}

TEST_F(NoticeTest, WithoutTrustEveryRequestExplainsButTheFlagIsWrittenOnce) {
    sim.accessibilityTrust.trusted = false;
    // Launching without trust makes the first request, which writes the flag.
    launch();  // the first request
    EXPECT_EQ(sim.defaults.boolValue("accessibilityPrompted"), true);
    // A second request alerts again but leaves the already-written flag alone.
    app().requestAccessibility();
    EXPECT_EQ(sim.alerts.shown(),
              (std::vector<platform::Alert>{platform::PermissionHelp::accessibilityAlert(),
                                            platform::PermissionHelp::accessibilityAlert()}));
    EXPECT_EQ(sim.defaults.writes("accessibilityPrompted"), 1);
    EXPECT_TRUE(app().pollingTrust());
}

TEST_F(NoticeTest, StartingTheTrustPollAgainKeepsTheRunningOne) {
    sim.accessibilityTrust.trusted = false;
    // The poll started at launch checks trust at 1.5 seconds.
    launch();  // polls every 1.5 s from now
    ASSERT_TRUE(app().pollingTrust());
    run(1.0);
    // Starting the poll again and requesting again both keep the running poll and its schedule.
    app().startTrustPolling();
    app().requestAccessibility();
    sim.accessibilityTrust.trusted = true;
    // A restarted poll would first look at 2.5 s.
    run(0.5);
    EXPECT_FALSE(app().pollingTrust());
    EXPECT_NE(app().state().statusText(), "Needs Accessibility permission");
}

TEST_F(NoticeTest, CameraSettingsExplainHowToAllowTheCamera) {
    launch();
    // Opening camera settings shows the camera permission alert once.
    app().openCameraSettings();
    EXPECT_EQ(sim.alerts.shown(),
              std::vector<platform::Alert>{platform::PermissionHelp::cameraAlert()});
}

}  // namespace
}  // namespace orvanti
