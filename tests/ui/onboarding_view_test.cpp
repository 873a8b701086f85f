/*
 * Drives the whole onboarding view through the fixture: its size, the footer buttons, the Return
 * key, starting calibration, sidebar jumps, the page slide and screenshots of every page. Each
 * test changes the simulated system or the model, then calls settle so that the main executor,
 * Qt's queue and the animations catch up before anything is read. The core's callbacks are only
 * counted, so a test checks that the view asked for an action, not what the core then did.
 */
#include <gtest/gtest.h>

#include <QIcon>
#include <QTest>

#include "onboarding_view_fixture.h"
#include "ui/onboarding_rows.h"
#include "widget_testing.h"
#include "widgets/styled_button.h"
#include "widgets/symbol.h"

namespace orvanti {
namespace {

using platform::CameraAuthorization;
using testing::OnboardingViewFixture;

// An empty subclass, so each test gets a fresh fixture.
struct OnboardingViewTest : OnboardingViewFixture {};

TEST_F(OnboardingViewTest, IsAFixed900By620Layout) {
    auto& v = show();
    EXPECT_EQ(v.size(), QSize(900, 620));
    EXPECT_EQ(v.minimumSize(), v.maximumSize());
    // The page gets what is left of the 900-pixel width after 221 pixels beside it.
    EXPECT_EQ(v.page()->width(), 900 - 220 - 1);
}

// The footer's buttons as the user sees them, for the steps where they differ most.
TEST_F(OnboardingViewTest, FooterWidgetsFollowTheStepAndState) {
    auto& v = show();
    // On welcome, Back is hidden and disabled but keeps its space, so the forward button does not
    // shift between steps.
    EXPECT_TRUE(v.backButton()->isHidden());
    EXPECT_FALSE(v.backButton()->isEnabled());
    EXPECT_TRUE(v.backButton()->sizePolicy().retainSizeWhenHidden());  // keeps its place
    EXPECT_EQ(v.forwardButton()->text(), "Get Started");
    EXPECT_EQ(v.footerHint(), std::nullopt);

    // Without trust the permissions step blocks Continue; moving the manual clock on lets the
    // permission poll run before the step is opened.
    trust.trusted = false;
    clock.advance(1);
    v.go(1);
    settle();
    EXPECT_FALSE(v.backButton()->isHidden());
    EXPECT_EQ(v.forwardButton()->text(), "Continue");
    EXPECT_FALSE(v.forwardButton()->isEnabled());
    EXPECT_EQ(v.footerHint(), QStringLiteral("Allow both to continue"));

    // The step is set on the model directly, and the view follows it on the next settle.
    model->step = Step::tryIt;
    state.displays = twoDisplays();
    settle();
    // On try-it, the forward button becomes an optional skip, drawn in the secondary style and
    // left enabled.
    EXPECT_EQ(v.forwardButton()->text(), "Skip");
    EXPECT_EQ(v.forwardButton()->buttonStyle(), ButtonStyle::secondary);
    EXPECT_TRUE(v.forwardButton()->isEnabled());

    v.go(1);
    settle();
    EXPECT_TRUE(v.backButton()->isHidden());
    EXPECT_EQ(v.forwardButton()->text(), "Start Using Orvanti");
    EXPECT_EQ(v.forwardButton()->buttonStyle(), ButtonStyle::primary);
    v.forwardButton()->click();
    EXPECT_EQ(finishes, 0);  // handed to the event loop: closing may release the view
    QCoreApplication::processEvents();
    EXPECT_EQ(finishes, 1);
}

TEST_F(OnboardingViewTest, ReturnMovesOnFromPermissionsOnlyOnceBothAreGranted) {
    trust.trusted = false;
    auto& v = show(Step::permissions);
    QTest::keyClick(&v, Qt::Key_Return);
    settle();
    // Return does nothing while the forward button is disabled.
    EXPECT_EQ(model->step(), Step::permissions);
    trust.trusted = true;  // granted elsewhere: the poll shows it within a second
    clock.advance(1);
    settle();
    EXPECT_TRUE(v.forwardButton()->isEnabled());
    QTest::keyClick(&v, Qt::Key_Return);
    settle();
    EXPECT_EQ(model->step(), Step::calibration);
}

TEST_F(OnboardingViewTest, StartCalibrationCallsTheCoreOnceTheCameraIsReady) {
    state.displays = twoDisplays();
    auto& v = show(Step::calibration);
    EXPECT_EQ(v.forwardButton()->text(), "Start Calibration");
    // Calibration can't start until a face pose is seen.
    EXPECT_FALSE(v.forwardButton()->isEnabled());
    state.pose = face();
    settle();
    EXPECT_TRUE(v.forwardButton()->isEnabled());
    QTest::keyClick(&v, Qt::Key_Return);
    // Return calls the calibration callback at once; the step stays where it is until the core
    // moves it.
    EXPECT_EQ(calibrations, 1);
    EXPECT_EQ(model->step(), Step::calibration);
}

TEST_F(OnboardingViewTest, SidebarJumpsBackOnlyAndShowsTheStepStates) {
    auto& v = show(Step::done);
    // Opened at done, the earlier steps read as done.
    EXPECT_EQ(v.stepItem(Step::welcome)->status(), StepStatus::done);
    EXPECT_EQ(v.stepItem(Step::done)->status(), StepStatus::current);
    // Clicking the current step changes nothing, clicking an earlier one goes back and marks the
    // later steps upcoming, and clicking a later one is ignored.
    QTest::mouseClick(v.stepItem(Step::done), Qt::LeftButton);
    settle();
    EXPECT_EQ(model->step(), Step::done);
    QTest::mouseClick(v.stepItem(Step::welcome), Qt::LeftButton);
    settle();
    EXPECT_EQ(model->step(), Step::welcome);
    EXPECT_EQ(v.stepItem(Step::welcome)->status(), StepStatus::current);
    EXPECT_EQ(v.stepItem(Step::permissions)->status(), StepStatus::upcoming);
    QTest::mouseClick(v.stepItem(Step::calibration), Qt::LeftButton);
    settle();
    EXPECT_EQ(model->step(), Step::welcome);
}

TEST_F(OnboardingViewTest, BackFromDoneTurnsTrackingOnAndClearsTheChecklist) {
    auto& v = show(Step::done);
    // Tracking is switched off and the checklist counts made non-zero, so the reset on jumping
    // back is visible.
    settings->enabled = false;
    model->screenChanges = 2;
    model->pauseToggles = 2;
    v.backButton()->click();  // no Back on the last page
    settle();
    EXPECT_EQ(model->step(), Step::done);
    // Going back to try-it through the sidebar turns tracking on and zeroes both checklist
    // counters.
    QTest::mouseClick(v.stepItem(Step::tryIt), Qt::LeftButton);
    settle();
    EXPECT_EQ(model->step(), Step::tryIt);
    EXPECT_TRUE(settings->enabled());
    EXPECT_EQ(model->screenChanges(), 0);
    EXPECT_EQ(model->pauseToggles(), 0);
}

// Forward or back, the new page comes in from the trailing edge and the old one leaves toward
// the leading edge.
TEST_F(OnboardingViewTest, PagesSlideInFromTheTrailingEdgeBothWays) {
    auto& v = show(Step::settings);
    // From settings, +1 goes to try-it and -1 then returns to settings, so both directions are
    // exercised.
    for (int delta : {1, -1}) {
        SCOPED_TRACE(delta);
        auto* before = v.page();
        v.go(delta);
        ASSERT_TRUE(v.transitioning());
        auto* incoming = v.page();
        ASSERT_NE(incoming, before);
        // The incoming page starts one page width to the right.
        EXPECT_EQ(incoming->x(), incoming->width());
        // At 20% of the way, the new page is partly in and the old one has moved left past 0.
        v.seekTransition(0.2);
        EXPECT_GT(incoming->x(), 0);
        EXPECT_LT(incoming->x(), incoming->width());
        EXPECT_LT(before->x(), 0);
        v.finishAnimations();
        EXPECT_FALSE(v.transitioning());
        EXPECT_EQ(incoming->x(), 0);
    }
}

// Renders of the six pages in their main states, for review.
TEST_F(OnboardingViewTest, Screenshots) {
    (void)hasSymbol(QStringLiteral("eye"));  // registers the compiled-in resources
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/orvanti-128.png")));
    const auto shoot = [&](const char* name) {
        settle();
        // saveScreenshot's result is checked to be non-empty.
        EXPECT_FALSE(testing::saveScreenshot(*view, QString::fromLatin1(name)).isEmpty());
    };

    show();
    shoot("onboarding-1-welcome");

    // Both permissions are first missing, then both granted; each change is made visible by moving
    // the clock on for the poll.
    trust.trusted = false;
    cameraAccess.status = CameraAuthorization::notDetermined;
    clock.advance(1);
    view->go(1);
    shoot("onboarding-2-permissions-missing");
    trust.trusted = true;
    cameraAccess.status = CameraAuthorization::authorized;
    clock.advance(1);
    shoot("onboarding-2-permissions-granted");

    cameraSystem.connect({"usb-1", "USB Camera", "m", platform::CameraKind::external, true});
    state.displays.set({display(1, "uuid-a", "Built-in Display", {0, 0, 1440, 900}),
                        display(2, "uuid-b", "DELL U2720Q", {1440, 0, 1920, 1080})});
    // Only the first display is calibrated, so the calibration page shows one still needed.
    calibrate({"uuid-a"});
    view->go(1);
    shoot("onboarding-3-calibration-needed");

    view->go(1);
    shoot("onboarding-4-settings");

    calibrate({"uuid-b"});
    view->go(1);
    // Pose, facing, gaze and tracking are set after arriving on try-it, so its screenshot shows
    // them.
    state.pose = face();
    state.facingUUID = "uuid-a";
    state.facingUUID = "uuid-b";
    state.gazeDisplay = "DELL U2720Q";
    state.gazePoint = Point{2200, 400};
    settings->enabled = false;
    settings->enabled = true;
    shoot("onboarding-5-try-it");

    view->go(1);
    shoot("onboarding-6-done");
}

}  // namespace
}  // namespace orvanti
