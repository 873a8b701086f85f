/*
 * Drives ManualExecutor with a ManualClock. Posted, delayed and repeating tasks run only when the
 * clock is advanced or runDue is called, in due-time order with ties first in, first out, and each
 * task sees the clock at its own due time. after and every return TaskHandles, and cancelling,
 * destroying or assigning over one stops its task. Several executors on one clock interleave by
 * time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/manual_executor.h"

namespace orvanti {
namespace {

struct ManualExecutorTest : ::testing::Test {
    // Media time starts at 100 and wall time at 5000, as the due-time test shows.
    ManualClock clock{100.0, 5000.0};
    ManualExecutor executor{clock};
    std::vector<std::string> ran;
    auto note(const std::string& what) {
        return [this, what] { ran.push_back(what); };
    }
};

TEST_F(ManualExecutorTest, DueTasksRunInTimeOrderAndFifoAmongEqualTimes) {
    // Each handle is kept in a variable, since a destroyed handle cancels its task.
    auto late = executor.after(2.0, note("late"));
    auto firstAt1 = executor.after(1.0, note("a@1"));
    auto secondAt1 = executor.after(1.0, note("b@1"));
    executor.post(note("posted"));
    // Advancing 1.5 runs everything due by then: the post first, then the two 1.0 tasks in
    // scheduling order; late waits until 2.0.
    clock.advance(1.5);
    EXPECT_EQ(ran, (std::vector<std::string>{"posted", "a@1", "b@1"}));
    clock.advance(0.5);
    EXPECT_EQ(ran.back(), "late");
}

TEST_F(ManualExecutorTest, ClockShowsEachTaskItsDueTime) {
    std::vector<double> seen;
    auto a = executor.after(0.25, [&] { seen.push_back(clock.media()); });
    auto b = executor.after(0.75, [&] { seen.push_back(clock.wall()); });
    clock.advance(1.0);
    EXPECT_EQ(seen, (std::vector<double>{100.25, 5000.75}));
    EXPECT_EQ(clock.media(), 101.0);
}

TEST_F(ManualExecutorTest, TasksPostedWhileRunningRunInTheSameAdvanceWhenDue) {
    TaskHandle inner;
    auto outer = executor.after(1.0, [&] {
        ran.push_back("outer");
        executor.post(note("posted-inside"));
        // Scheduled from a task at 1.0, so it is due at 1.5 and not reached by the advance to 1.4.
        inner = executor.after(0.5, note("after-inside"));
    });
    clock.advance(1.4);
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "posted-inside"}));
    clock.advance(0.1);
    EXPECT_EQ(ran.back(), "after-inside");
}

TEST_F(ManualExecutorTest, NothingRunsBeforeTimeMoves) {
    executor.post(note("posted"));
    EXPECT_TRUE(ran.empty());
    executor.runDue();
    EXPECT_EQ(ran.size(), 1u);
}

TEST_F(ManualExecutorTest, CancelledAndDestroyedHandlesStopTheirTasks) {
    auto cancelled = executor.after(1.0, note("cancelled"));
    cancelled.cancel();
    { auto dropped = executor.after(1.0, note("dropped")); }
    auto kept = executor.after(1.0, note("kept"));
    clock.advance(2.0);
    EXPECT_EQ(ran, (std::vector<std::string>{"kept"}));
}

TEST_F(ManualExecutorTest, HandleDestroyedByTheTaskItCancels) {
    int runs = 0;
    std::optional<TaskHandle> handle;
    handle = executor.every(1.0, [&] {
        ++runs;
        handle.reset();  // the repeating task ends itself by destroying its own handle
    });
    clock.advance(5.0);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(executor.pending(), 0u);
}

TEST_F(ManualExecutorTest, RepeatingTimerFiresOncePerIntervalAcrossOneLargeAdvance) {
    std::vector<double> times;
    auto timer = executor.every(0.25, [&] { times.push_back(clock.media() - 100.0); });
    clock.advance(1.1);
    // Multiples of 0.25 are exact in binary, so the offsets compare exactly.
    EXPECT_EQ(times, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
    timer.cancel();
    clock.advance(1.0);
    EXPECT_EQ(times.size(), 4u);
}

TEST_F(ManualExecutorTest, MovingAHandleKeepsTheTaskAndAssigningOverOneCancelsIt) {
    auto first = executor.after(1.0, note("first"));
    TaskHandle moved = std::move(first);
    EXPECT_FALSE(first.active());  // NOLINT(bugprone-use-after-move): the moved-from state
    EXPECT_TRUE(moved.active());
    // Assigning over the handle cancels first's task.
    moved = executor.after(1.0, note("second"));
    clock.advance(1.0);
    EXPECT_EQ(ran, (std::vector<std::string>{"second"}));
}

TEST(ManualClockTest, TwoExecutorsInterleaveByTime) {
    ManualClock clock;
    ManualExecutor main(clock);
    ManualExecutor camera(clock);
    std::vector<std::string> ran;
    auto a = camera.after(0.2, [&] { ran.push_back("camera@0.2"); });
    auto b = main.after(0.1, [&] { ran.push_back("main@0.1"); });
    auto c = main.after(0.3, [&] { ran.push_back("main@0.3"); });
    clock.advance(1.0);
    EXPECT_EQ(ran, (std::vector<std::string>{"main@0.1", "camera@0.2", "main@0.3"}));
}

}  // namespace
}  // namespace orvanti
