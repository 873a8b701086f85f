/*
 * Checks that Permissions keeps each answer from the trust and camera sources for less than one
 * second, as measured on the configured clock. Each value ages separately, reset() drops both, and
 * without a configuration the cautious answers come back. The fixture's PermissionsScope connects
 * a manual clock and fake sources whose query counts show when a real query was made.
 */
#include <gtest/gtest.h>

#include "core/clock.h"
#include "platform/permissions.h"
#include "platform/sim/permissions.h"

namespace orvanti {
namespace {

using platform::CameraAuthorization;
using platform::Permissions;

// For the fixture's life, the scope ties the static Permissions calls to this clock and these
// fakes.
struct PermissionsTest : ::testing::Test {
    ManualClock clock;
    sim::AccessibilityTrust trust;
    sim::CameraAccess camera;
    sim::PermissionsScope scope{clock, trust, camera};
};

TEST_F(PermissionsTest, AnswerIsKeptForLessThanOneSecond) {
    struct Case {
        double age;
        bool asksAgain;
    };
    // Ages below 1.0 s use the kept answer; at exactly 1.0 s and above a new query is made.
    for (const Case c : {Case{0.0, false}, Case{0.5, false}, Case{0.999, false}, Case{1.0, true},
                         Case{2.5, true}}) {
        SCOPED_TRACE(c.age);
        // The clock and the kept answers carry over from one iteration to the next, so each case
        // starts from a reset.
        Permissions::reset();
        trust.trusted = true;
        camera.status = CameraAuthorization::authorized;
        trust.queries = camera.queries = 0;

        ASSERT_TRUE(Permissions::isTrusted());
        ASSERT_EQ(Permissions::cameraStatus(), CameraAuthorization::authorized);
        // Withdrawn in the system meanwhile: only a fresh query sees it.
        trust.trusted = false;
        camera.status = CameraAuthorization::denied;
        clock.advance(c.age);

        EXPECT_EQ(Permissions::isTrusted(), !c.asksAgain);
        EXPECT_EQ(Permissions::cameraStatus(),
                  c.asksAgain ? CameraAuthorization::denied : CameraAuthorization::authorized);
        // One query means the second read used the kept answer; two means it asked again.
        EXPECT_EQ(trust.queries, c.asksAgain ? 2 : 1);
        EXPECT_EQ(camera.queries, c.asksAgain ? 2 : 1);
    }
}

TEST_F(PermissionsTest, ResetForgetsBothAndEachValueAgesOnItsOwn) {
    EXPECT_TRUE(Permissions::isTrusted());  // first read asks
    EXPECT_EQ(trust.queries, 1);
    EXPECT_EQ(camera.queries, 0);  // ... and leaves the other value alone

    clock.advance(0.6);
    EXPECT_EQ(Permissions::cameraStatus(), CameraAuthorization::authorized);
    clock.advance(0.6);  // trust is 1.2 s old, the camera answer 0.6 s
    Permissions::isTrusted();
    Permissions::cameraStatus();
    // Only trust is asked again, since it is 1.2 s old against 0.6 s for the camera answer.
    EXPECT_EQ(trust.queries, 2);
    EXPECT_EQ(camera.queries, 1);

    Permissions::reset();  // read a moment ago, asked again all the same
    trust.trusted = false;
    camera.status = CameraAuthorization::restricted;
    EXPECT_FALSE(Permissions::isTrusted());
    EXPECT_EQ(Permissions::cameraStatus(), CameraAuthorization::restricted);
    EXPECT_EQ(trust.queries, 3);
    EXPECT_EQ(camera.queries, 2);
}

// With no scope in place, trust reads false and the camera status reads notDetermined.
TEST(PermissionsUnconfiguredTest, AnswersTheCautiousValueAndForgetsAcrossConfigurations) {
    EXPECT_FALSE(Permissions::isTrusted());
    EXPECT_EQ(Permissions::cameraStatus(), CameraAuthorization::notDetermined);

    ManualClock clock;
    sim::AccessibilityTrust trust;
    sim::CameraAccess camera;
    {
        sim::PermissionsScope scope(clock, trust, camera);
        EXPECT_TRUE(Permissions::isTrusted());
    }
    trust.trusted = false;
    sim::PermissionsScope again(clock, trust, camera);
    EXPECT_FALSE(Permissions::isTrusted());  // a new configuration starts without answers
    // One query in each scope: the second scope did not reuse the first scope's answer.
    EXPECT_EQ(trust.queries, 2);
}

}  // namespace
}  // namespace orvanti
