/*
 * Checks that sim::SystemLog keeps every line when two threads write at once: 500 writes from each
 * thread must give exactly 1000 lines.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/sim/system_log.h"

namespace orvanti {
namespace {

TEST(SimSystemLogTest, KeepsLinesFromSeveralThreads) {
    sim::SystemLog log;
    std::thread other([&] {
        for (int i = 0; i < 500; ++i) log.write("tracking", "other");
    });
    for (int i = 0; i < 500; ++i) log.write("tracking", "main");
    other.join();
    EXPECT_EQ(log.lines().size(), 1000u);
    EXPECT_EQ(log.lines().front().category, "tracking");
}

}  // namespace
}  // namespace orvanti
