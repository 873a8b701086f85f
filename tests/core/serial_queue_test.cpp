#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include "core/serial_queue.h"

namespace orvanti {
namespace {

// These tests wait on events the queue signals; none sleeps.

TEST(SerialQueueTest, RunsPostedTasksInOrderOnItsOwnThread) {
    SerialQueue queue("test.queue");
    std::vector<int> order;
    std::promise<void> done;
    bool onQueue = true;
    for (int i = 0; i < 100; ++i) {
        queue.post([&, i] {
            onQueue = onQueue && queue.isCurrent();
            order.push_back(i);
        });
    }
    queue.post([&] { done.set_value(); });
    done.get_future().wait();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueueTest, DelayedTasksRunInDueOrderAndCancelledOnesNever) {
    SerialQueue queue("test.queue");
    std::mutex mutex;
    std::vector<int> order;
    std::promise<void> done;
    auto record = [&](int v) {
        std::lock_guard lock(mutex);
        order.push_back(v);
    };
    // Due times are far apart so that a preempted test thread cannot reorder them.
    auto last = queue.after(0.3, [&] {
        record(3);
        done.set_value();
    });
    auto first = queue.after(0.05, [&] { record(1); });
    auto cancelled = queue.after(0.15, [&] { record(99); });
    cancelled.cancel();
    queue.post([&] { record(0); });
    done.get_future().wait();
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 3}));
}

TEST(SerialQueueTest, RepeatingTaskRunsUntilItsHandleIsCancelled) {
    SerialQueue queue("test.queue");
    std::atomic<int> runs = 0;
    std::promise<void> third;
    TaskHandle handle;
    std::promise<void> started;
    queue.post([&] {
        handle = queue.every(0.001, [&] {
            if (++runs == 3) {
                handle.cancel();
                third.set_value();
            }
        });
        started.set_value();
    });
    started.get_future().wait();
    third.get_future().wait();
    // A task posted after the cancel runs after any tick that was already queued.
    std::promise<void> flushed;
    queue.post([&] { flushed.set_value(); });
    flushed.get_future().wait();
    EXPECT_EQ(runs.load(), 3);
}

TEST(SerialQueueTest, ShutdownRunsPostedWorkDropsTimersAndJoins) {
    std::atomic<int> posted = 0;
    std::atomic<bool> timerRan = false;
    TaskHandle far;
    std::promise<void> gate;
    auto gateFuture = gate.get_future();
    {
        SerialQueue queue("test.queue");
        queue.post([&] { gateFuture.wait(); });  // holds the worker while work piles up
        for (int i = 0; i < 10; ++i) queue.post([&] { ++posted; });
        far = queue.after(3600.0, [&] { timerRan = true; });
        gate.set_value();
    }
    EXPECT_EQ(posted.load(), 10);
    EXPECT_FALSE(timerRan.load());
    far.cancel();  // a handle outliving its queue is harmless
}

}  // namespace
}  // namespace orvanti
