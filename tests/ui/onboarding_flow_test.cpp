/*
 * Checks OnboardingFlow, the layer over OnboardingModel that chooses the footer for each step,
 * moves between the six steps by relative offsets, allows only backward sidebar jumps, gives
 * sidebar statuses and titles, and judges calibration against the connected displays. The table
 * test resets state, settings, trust and camera access before each case, opens a fresh model,
 * jumps straight to the case's step and then runs its arrange function, so no case leaks into the
 * next. Permission changes reach the model only on its one-second poll, hence clock.advance(1),
 * and a pose reaches the face flag only after main.runDue().
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "onboarding_fixture.h"

namespace orvanti {
namespace {

using platform::CameraAuthorization;
using testing::OnboardingFixture;
using Action = OnboardingFooter::Action;

struct OnboardingFlowTest : OnboardingFixture {
    // Assigns the step directly instead of going through flow().go().
    void goTo(Step step) { model->step = step; }
};

// The footer for every step and the states that change it.
TEST_F(OnboardingFlowTest, FooterPerStepAndState) {
    struct Case {
        const char* name;
        Step step;
        std::function<void(OnboardingFlowTest&)> arrange;
        // The expected footer, in PrintTo's order: back shown, hint, forward title, primary,
        // enabled, action.
        OnboardingFooter footer;
    };
    auto none = [](OnboardingFlowTest&) {};
    auto twoDisplays = [](OnboardingFlowTest& t) {
        t.state.displays = OnboardingFixture::twoDisplays();
    };
    // The face flag turns true only on the main executor's next pass, so the due work is run here.
    auto faceSeen = [](OnboardingFlowTest& t) {
        t.state.pose = face();
        t.main.runDue();
    };
    const std::optional<std::string> noHint;
    const std::vector<Case> cases = {
        {"welcome", Step::welcome, none, {false, noHint, "Get Started", true, true, Action::next}},
        {"permissions missing",
         Step::permissions,
         [](OnboardingFlowTest& t) {
             t.trust.trusted = false;
             t.cameraAccess.status = CameraAuthorization::notDetermined;
             // Advances one second so the model's permission poll reads the new answers.
             t.clock.advance(1);
         },
         {true, "Allow both to continue", "Continue", true, false, Action::next}},
        {"camera denied only",
         Step::permissions,
         [](OnboardingFlowTest& t) {
             t.cameraAccess.status = CameraAuthorization::denied;
             t.clock.advance(1);
         },
         {true, "Allow both to continue", "Continue", true, false, Action::next}},
        {"trust missing only",
         Step::permissions,
         [](OnboardingFlowTest& t) {
             t.trust.trusted = false;
             t.clock.advance(1);
         },
         {true, "Allow both to continue", "Continue", true, false, Action::next}},
        {"permissions granted",
         Step::permissions,
         none,
         {true, noHint, "Continue", true, true, Action::next}},
        {"calibration without a display",
         Step::calibration,
         none,
         {true, noHint, "Continue", true, true, Action::next}},
        {"calibration needed, no face yet",
         Step::calibration,
         twoDisplays,
         {true, "Needed to tell your screens apart", "Start Calibration", true, false,
          Action::calibrate}},
        {"calibration needed, face seen",
         Step::calibration,
         [&](OnboardingFlowTest& t) {
             twoDisplays(t);
             faceSeen(t);
         },
         {true, "Needed to tell your screens apart", "Start Calibration", true, true,
          Action::calibrate}},
        {"calibration needed, camera error",
         Step::calibration,
         [&](OnboardingFlowTest& t) {
             twoDisplays(t);
             faceSeen(t);
             // A camera error keeps the start button disabled even though a face was seen.
             t.state.cameraError = "No video";
         },
         {true, "Needed to tell your screens apart", "Start Calibration", true, false,
          Action::calibrate}},
        {"calibration needed, camera not allowed",
         Step::calibration,
         [&](OnboardingFlowTest& t) {
             twoDisplays(t);
             faceSeen(t);
             t.cameraAccess.status = CameraAuthorization::denied;
             // A denied camera disables the start even with a face seen, once the poll has read
             // it.
             t.clock.advance(1);
         },
         {true, "Needed to tell your screens apart", "Start Calibration", true, false,
          Action::calibrate}},
        {"one of two calibrated",
         Step::calibration,
         [&](OnboardingFlowTest& t) {
             twoDisplays(t);
             // A half-calibrated setup still needs calibration, and with no face the start stays
             // disabled.
             t.calibrate({"uuid-a"});
         },
         {true, "Needed to tell your screens apart", "Start Calibration", true, false,
          Action::calibrate}},
        {"all calibrated, camera denied",
         Step::calibration,
         [&](OnboardingFlowTest& t) {
             twoDisplays(t);
             t.calibrate({"uuid-a", "uuid-b"});
             // Once every connected display is calibrated, the step passes on Continue whatever
             // the camera's state.
             t.cameraAccess.status = CameraAuthorization::denied;
             t.clock.advance(1);
         },
         {true, noHint, "Continue", true, true, Action::next}},
        {"settings", Step::settings, none, {true, noHint, "Continue", true, true, Action::next}},
        {"try it, one display",
         Step::tryIt,
         [](OnboardingFlowTest& t) { t.state.displays.set({OnboardingFixture::twoDisplays()[0]}); },
         {true, noHint, "Continue", true, true, Action::next}},
        {"try it, two displays, one change",
         Step::tryIt,
         [&](OnboardingFlowTest& t) {
             twoDisplays(t);
             // With two displays, one change gives a non-primary Skip; two changes give a primary
             // Continue.
             t.model->screenChanges = 1;
         },
         {true, noHint, "Skip", false, true, Action::next}},
        {"try it, two displays, two changes",
         Step::tryIt,
         [&](OnboardingFlowTest& t) {
             twoDisplays(t);
             t.model->screenChanges = 2;
         },
         {true, noHint, "Continue", true, true, Action::next}},
        {"done",
         Step::done,
         none,
         {false, noHint, "Start Using Orvanti", true, true, Action::finish}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture persists across the loop, so every input the cases touch is reset to a
        // baseline: no displays, pose or error, an empty calibration table, and both permissions
        // granted.
        state.displays.set({});
        state.pose = std::nullopt;
        state.cameraError = std::nullopt;
        settings->calibration.set({});
        trust.trusted = true;
        cameraAccess.status = CameraAuthorization::authorized;
        open();
        goTo(c.step);
        c.arrange(*this);
        EXPECT_EQ(flow().footer(), c.footer);
        // Destroys the model before the next case so that none of its subscriptions or timers run
        // during it.
        model.reset();
    }
}

TEST_F(OnboardingFlowTest, GoMovesWithinTheSixStepsOnly) {
    open();
    // go() takes an offset from the current step. From welcome, -1 is refused and the step stays;
    // +5 lands on done, the last of the six; a further +1 is refused.
    EXPECT_FALSE(flow().go(-1));
    EXPECT_EQ(model->step(), Step::welcome);
    EXPECT_TRUE(flow().go(5));
    EXPECT_EQ(model->step(), Step::done);
    EXPECT_FALSE(flow().go(1));
    EXPECT_EQ(model->step(), Step::done);
}

TEST_F(OnboardingFlowTest, SidebarJumpsOnlyBackward) {
    open();
    goTo(Step::done);
    // The jump is the offset from the current step to an earlier one: from done (5) to welcome (0)
    // is -5, to tryIt (4) is -1. The same step or a later one gives nullopt.
    EXPECT_EQ(flow().sidebarJump(Step::welcome), -5);
    EXPECT_EQ(flow().sidebarJump(Step::tryIt), -1);
    EXPECT_EQ(flow().sidebarJump(Step::done), std::nullopt);
    goTo(Step::permissions);
    EXPECT_EQ(flow().sidebarJump(Step::calibration), std::nullopt);
    // A jump's offset is meant to be fed straight to go().
    EXPECT_TRUE(flow().go(*flow().sidebarJump(Step::welcome)));
    EXPECT_EQ(model->step(), Step::welcome);
}

TEST_F(OnboardingFlowTest, SidebarStatusAndTitles) {
    // status compares a step with the current one: earlier is done, equal is current, later is
    // upcoming.
    EXPECT_EQ(OnboardingFlow::status(Step::welcome, Step::calibration), StepStatus::done);
    EXPECT_EQ(OnboardingFlow::status(Step::calibration, Step::calibration), StepStatus::current);
    EXPECT_EQ(OnboardingFlow::status(Step::done, Step::calibration), StepStatus::upcoming);
    std::vector<std::string> titles;
    for (int raw = 0; raw < OnboardingModel::stepCount; ++raw) {
        // Dereferenced without a check because every raw value below stepCount maps to a step.
        titles.push_back(OnboardingFlow::sidebarTitle(*OnboardingModel::stepFromRaw(raw)));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Welcome", "Permissions", "Calibrate",
                                                "Preferences", "Try it", "Done"}));
}

// Tracking is on and both counters are clear before the step changes, whoever looks at them
// while it is announced.
TEST_F(OnboardingFlowTest, EnteringTryItTurnsTrackingOnAndClearsTheCountersFirst) {
    open();
    goTo(Step::done);
    settings->enabled = false;
    model->screenChanges = 3;
    model->pauseToggles = 3;
    bool enabledSeen = false;
    std::int64_t changesSeen = -1;
    std::int64_t togglesSeen = -1;
    // The subscriber reads the values at the moment the new step is announced, which proves that
    // they were set before the announcement.
    auto sub = model->step.subscribe([&](Step) {
        enabledSeen = settings->enabled();
        changesSeen = model->screenChanges();
        togglesSeen = model->pauseToggles();
    });
    // -1 from done enters tryIt, which turns tracking back on and zeroes both counters.
    EXPECT_TRUE(flow().go(-1));
    EXPECT_EQ(model->step(), Step::tryIt);
    EXPECT_TRUE(enabledSeen);
    EXPECT_EQ(changesSeen, 0);
    EXPECT_EQ(togglesSeen, 0);
}

TEST_F(OnboardingFlowTest, CalibrationConditions) {
    open();
    goTo(Step::calibration);
    EXPECT_FALSE(flow().isCalibrated());  // no display: nothing to calibrate, yet not calibrated
    EXPECT_FALSE(flow().needsCalibration());
    state.displays = twoDisplays();
    // Only uuid-a of the connected pair is covered, and uuid-x matches no connected display.
    calibrate({"uuid-a", "uuid-x"});  // a display not connected counts for nothing
    EXPECT_FALSE(flow().isCalibrated());
    EXPECT_TRUE(flow().needsCalibration());
    // calibrate() merges, so the table now covers both uuid-a and uuid-b.
    calibrate({"uuid-b"});
    EXPECT_TRUE(flow().isCalibrated());
    EXPECT_FALSE(flow().needsCalibration());
    settings->calibration.set({});
    // With an empty table on another step, needsCalibration stays false.
    goTo(Step::settings);
    EXPECT_FALSE(flow().needsCalibration());  // only on the calibration page
}

}  // namespace
}  // namespace orvanti
