/*
 * Checks OneEuroFilter against hand-computed values and against its edge rules. The first sample
 * passes through with derivative 0. A time that is not later than the last one (equal, earlier or
 * NaN) restarts from the sample but keeps the derivative. reset() returns the filter to its
 * freshly constructed state. A non-finite sample changes nothing. value and derivative are read as
 * public fields, and whole filters are compared with ==.
 */
#include "tracking/one_euro_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvanti {
namespace {

TEST(OneEuroFilterTest, FollowsTheHandComputedSequence) {
    OneEuroFilter filter(1.0, 0.5, 1.0);
    struct Step {
        double x, value, derivative;
    };
    // Worked out by hand from the filter's equations, dt = 1/15 s.
    const Step steps[] = {
        {0.0, 0.0, 0.0},
        {1.0, 0.5738033257391886, 4.428274163261672},
        {1.0, 0.8272977008952485, 5.00828241335815},
        {1.0, 0.9255054410896502, 4.294519034860163},
        {0.5, 0.7566142734479102, 1.1424437713751567},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Timestamps are i / 15 s, so every step after the first has dt = 1/15 s.
        EXPECT_NEAR(filter.filter(steps[i].x, i / 15.0), steps[i].value, 1e-12);
        EXPECT_NEAR(filter.derivative, steps[i].derivative, 1e-12);
    }
}

TEST(OneEuroFilterTest, TimeThatDoesNotMoveForwardRestartsFromTheSample) {
    struct Case {
        const char* name;
        double secondTime;
    };
    const Case cases[] = {{"same time", 0.2}, {"earlier time", 0.1}, {"time not a number", NAN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OneEuroFilter filter(1.0, 0.5, 1.0);
        filter.filter(0.0, 0.0);
        filter.filter(3.0, 0.2);
        const double derivative = filter.derivative;
        ASSERT_NE(derivative, 0.0);
        // Output and value equal the sample exactly, with no smoothing, while derivative keeps
        // what the two earlier samples left.
        EXPECT_EQ(filter.filter(7.0, c.secondTime), 7.0);
        EXPECT_EQ(filter.value, 7.0);
        EXPECT_EQ(filter.derivative, derivative);
    }
}

TEST(OneEuroFilterTest, ResetForgetsStateButKeepsParameters) {
    OneEuroFilter filter(0.25, 0.03, 1.0);
    filter.filter(1.0, 0.0);
    filter.filter(2.0, 0.1);
    filter.reset();
    EXPECT_EQ(filter, OneEuroFilter(0.25, 0.03, 1.0));
    EXPECT_EQ(filter.filter(5.0, 0.2), 5.0);
}

TEST(OneEuroFilterTest, NonFiniteSampleLeavesTheStateUntouched) {
    OneEuroFilter filter(1.0, 0.5, 1.0);
    filter.filter(1.0, 0.0);
    filter.filter(2.0, 1 / 15.0);
    const OneEuroFilter before = filter;
    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        filter.filter(bad, 2 / 15.0);
        EXPECT_EQ(filter, before);
    }
    // A finite sample at the next step still yields a finite output after the ignored ones.
    EXPECT_TRUE(std::isfinite(filter.filter(2.0, 3 / 15.0)));
}

}  // namespace
}  // namespace orvanti
