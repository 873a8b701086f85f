#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "onboarding_fixture.h"

namespace orvanti {
namespace {

using platform::CameraAuthorization;
using platform::CameraDevice;
using platform::LoginItemStatus;
using testing::OnboardingFixture;

struct OnboardingModelTest : OnboardingFixture {
    // Every assignment of faceDetected with the virtual time it happened at.
    std::vector<std::pair<double, bool>> faceAssignments;
    Subscription faceLog;

    void watchFace() {
        faceLog = model->faceDetected.subscribe(
            [this](bool v) { faceAssignments.emplace_back(clock.media() - start, v); });
    }
    double start = 0;
    OnboardingModel& openAndWatch() {
        start = clock.media();
        open();
        watchFace();
        return *model;
    }
};

TEST_F(OnboardingModelTest, StartsOnWelcomeWithTheSystemsAnswers) {
    trust.trusted = false;
    cameraAccess.status = CameraAuthorization::denied;
    loginItems.current = LoginItemStatus::enabled;
    cameraSystem.connect({"usb-1", "USB Camera", "m", platform::CameraKind::external, true});
    cameraSystem.connect({"usb-2", "Gone Camera", "m", platform::CameraKind::external, true});
    cameraSystem.disconnect("usb-2");
    auto& m = open();
    EXPECT_EQ(m.step(), OnboardingModel::Step::welcome);
    EXPECT_FALSE(m.accessibilityGranted());
    EXPECT_EQ(m.camera(), CameraAuthorization::denied);
    EXPECT_TRUE(m.launchAtLogin());
    ASSERT_EQ(m.cameras().size(), 1u);  // connected cameras only
    EXPECT_EQ(m.cameras()[0].uniqueID, "usb-1");
    EXPECT_EQ(m.screenChanges(), 0);
    EXPECT_EQ(m.pauseToggles(), 0);
}

TEST_F(OnboardingModelTest, StepsFromRawValuesCoverExactlyTheSixPages) {
    for (int raw = 0; raw < 6; ++raw) {
        ASSERT_TRUE(OnboardingModel::stepFromRaw(raw));
        EXPECT_EQ(OnboardingModel::raw(*OnboardingModel::stepFromRaw(raw)), raw);
    }
    EXPECT_EQ(OnboardingModel::stepFromRaw(6), std::nullopt);
    EXPECT_EQ(OnboardingModel::stepFromRaw(-1), std::nullopt);
}

// The face flag turns true on the next pass of the main loop and false only after a full second
// without a face.
TEST_F(OnboardingModelTest, ShortFaceLossKeepsTheFlagAndLongLossClearsItAfterOneSecond) {
    struct Case {
        double lost;
        std::vector<std::pair<double, bool>> expected;  // relative to the construction
    };
    const std::vector<Case> cases = {
        {0.6, {{0.0, true}}},
        {1.2, {{0.0, true}, {1.0, false}, {1.2, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lost);
        faceAssignments.clear();
        state.pose = face();
        openAndWatch();
        main.runDue();
        EXPECT_TRUE(model->faceDetected());
        state.pose = std::nullopt;
        clock.advance(c.lost);
        state.pose = face();
        clock.advance(0);
        clock.advance(3);
        ASSERT_EQ(faceAssignments.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_NEAR(faceAssignments[i].first, c.expected[i].first, 1e-9);
            EXPECT_EQ(faceAssignments[i].second, c.expected[i].second);
        }
        model.reset();
    }
}

TEST_F(OnboardingModelTest, NoPoseAtAllAssignsFalseOnceAfterOneSecond) {
    openAndWatch();
    clock.advance(0.999);
    EXPECT_TRUE(faceAssignments.empty());
    clock.advance(0.001);
    clock.advance(5);
    ASSERT_EQ(faceAssignments.size(), 1u);
    EXPECT_NEAR(faceAssignments[0].first, 1.0, 1e-9);
    EXPECT_FALSE(faceAssignments[0].second);
}

TEST_F(OnboardingModelTest, RepeatedPosesDoNotRestartTheDebounce) {
    state.pose = face();
    openAndWatch();
    main.runDue();
    state.pose = std::nullopt;
    clock.advance(0.5);
    state.pose = std::nullopt;  // still none: the pending loss keeps its time
    clock.advance(0.5);
    EXPECT_FALSE(model->faceDetected());
}

// Facing values on the try-it page: the first display is only recorded, every change after it
// counts, and a none is ignored.
TEST_F(OnboardingModelTest, ScreenChangesCountChangesAfterTheFirstFacedDisplay) {
    struct Case {
        std::vector<std::optional<std::string>> facing;
        std::int64_t changes;
    };
    const std::vector<Case> cases = {
        {{"A", "B", "A"}, 2},
        {{"A", std::nullopt, "B"}, 1},
        {{"A"}, 0},
        {{"A", "A", "B", "B"}, 1},
    };
    for (const auto& c : cases) {
        state.facingUUID = std::nullopt;
        open();
        flow().go(4);
        ASSERT_EQ(model->step(), Step::tryIt);
        for (const auto& f : c.facing) state.facingUUID = f;
        EXPECT_EQ(model->screenChanges(), c.changes) << c.facing.size();
        model.reset();
    }
}

TEST_F(OnboardingModelTest, FacingOnOtherPagesIsNeitherCountedNorRecorded) {
    auto& m = open();
    flow().go(2);  // calibration
    state.facingUUID = "A";
    state.facingUUID = "B";
    EXPECT_EQ(m.screenChanges(), 0);
    flow().go(2);            // try it
    state.facingUUID = "A";  // the first one seen here: recorded only
    EXPECT_EQ(m.screenChanges(), 0);
    flow().go(1);            // done
    state.facingUUID = "B";  // not recorded either
    flow().go(-1);
    state.facingUUID = "A";  // still the display last faced on the page
    EXPECT_EQ(m.screenChanges(), 0);
    state.facingUUID = "B";
    EXPECT_EQ(m.screenChanges(), 1);
}

TEST_F(OnboardingModelTest, ReenteringTryItZeroesTheCountersButKeepsTheLastFacedDisplay) {
    auto& m = open();
    flow().go(4);
    state.facingUUID = "A";
    state.facingUUID = "B";
    settings->enabled = false;
    settings->enabled = true;
    EXPECT_EQ(m.screenChanges(), 1);
    EXPECT_EQ(m.pauseToggles(), 2);
    flow().go(1);
    settings->enabled = false;  // on the done page: not counted
    flow().go(-1);
    EXPECT_TRUE(settings->enabled());
    EXPECT_EQ(m.screenChanges(), 0);
    EXPECT_EQ(m.pauseToggles(), 0);  // turning tracking on while entering is not a toggle
    state.facingUUID = "A";          // measured against B from the earlier visit
    EXPECT_EQ(m.screenChanges(), 1);
}

TEST_F(OnboardingModelTest, EveryAssignmentOfEnabledOnTryItIsAToggle) {
    auto& m = open();
    settings->enabled = false;  // welcome page
    EXPECT_EQ(m.pauseToggles(), 0);
    flow().go(4);
    settings->enabled = true;  // an unchanged value counts too
    settings->enabled = false;
    settings->enabled = true;
    EXPECT_EQ(m.pauseToggles(), 3);
}

TEST_F(OnboardingModelTest, PermissionsArePolledEverySecondStraightFromTheSystem) {
    trust.trusted = false;
    cameraAccess.status = CameraAuthorization::notDetermined;
    auto& m = open();
    int announced = 0;
    auto sub = m.accessibilityGranted.subscribe([&](bool) { ++announced; });
    const int trustQueries = trust.queries;
    trust.trusted = true;  // granted elsewhere
    cameraAccess.status = CameraAuthorization::authorized;
    clock.advance(0.999);
    EXPECT_FALSE(m.accessibilityGranted());
    clock.advance(0.001);
    EXPECT_TRUE(m.accessibilityGranted());
    EXPECT_EQ(m.camera(), CameraAuthorization::authorized);
    clock.advance(3);
    EXPECT_EQ(announced, 4);  // every tick assigns, changed or not
    EXPECT_EQ(trust.queries - trustQueries, 4);
}

TEST_F(OnboardingModelTest, TheTimerAndEveryCallbackEndWithTheModel) {
    open();
    model->timer.cancel();  // the core stops the poll when the window closes
    const int queries = trust.queries;
    clock.advance(3);
    EXPECT_EQ(trust.queries, queries);

    open();
    state.pose = std::nullopt;  // a loss pending
    model.reset();
    EXPECT_EQ(main.pending(), 0u);
    cameraSystem.connect({"usb-1", "USB Camera", "m", platform::CameraKind::external, true});
    state.facingUUID = "A";
    settings->enabled = false;
    clock.advance(3);  // nothing runs on a model that is gone
    EXPECT_EQ(main.pending(), 0u);
}

TEST_F(OnboardingModelTest, CameraHotPlugRefreshesTheListOnTheMainQueue) {
    auto& m = open();
    EXPECT_TRUE(m.cameras().empty());
    cameraSystem.connect({"usb-1", "USB Camera", "m", platform::CameraKind::external, true});
    EXPECT_TRUE(m.cameras().empty());  // heard, handed to the main queue
    main.runDue();
    ASSERT_EQ(m.cameras().size(), 1u);
    cameraSystem.connect({"int-1", "Built-in", "m", platform::CameraKind::builtIn, true});
    main.runDue();
    ASSERT_EQ(m.cameras().size(), 2u);
    EXPECT_EQ(m.cameras()[0].uniqueID, "int-1");  // the system's order: built-in first
    cameraSystem.disconnect("usb-1");
    main.runDue();
    ASSERT_EQ(m.cameras().size(), 1u);
    EXPECT_EQ(m.cameras()[0].uniqueID, "int-1");
}

// The launch switch reads the service's answer back once: a refusal turns the switch back
// without another registration.
TEST_F(OnboardingModelTest, LaunchAtLoginEndsOnWhatTheServiceReports) {
    struct Case {
        bool on;
        bool failRegister;
        bool failUnregister;
        LoginItemStatus before;
        bool shown;
    };
    const std::vector<Case> cases = {
        {true, false, false, LoginItemStatus::notRegistered, true},
        {true, true, false, LoginItemStatus::notRegistered, false},
        {false, false, false, LoginItemStatus::enabled, false},
        {false, false, true, LoginItemStatus::enabled, true},
        {true, false, false, LoginItemStatus::requiresApproval, true},
    };
    for (const auto& c : cases) {
        loginItems = sim::LoginItems{};
        loginItems.current = c.before;
        loginItems.failRegister = c.failRegister;
        loginItems.failUnregister = c.failUnregister;
        open();
        std::vector<bool> heard;
        auto sub = model->launchAtLogin.subscribe([&](bool v) { heard.push_back(v); });
        model->applyLaunchAtLogin(c.on);
        EXPECT_EQ(model->launchAtLogin(), c.shown);
        EXPECT_EQ(heard, std::vector<bool>{c.shown});
        EXPECT_EQ(loginItems.registrations + loginItems.unregistrations, 1);
        model.reset();
    }
}

}  // namespace
}  // namespace orvanti
