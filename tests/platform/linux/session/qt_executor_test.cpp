/*
 * Checks that QtExecutor runs its work on the Qt event loop: a repeating timer that cancels itself
 * on its third tick, a one-shot after a delay, a one-shot cancelled before it fires, and a post
 * from another thread. A watcher timer quits the loop once three entries have run. The sorted list
 * then shows that the cancelled task never ran.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/session/qt_executor.h"
#include "qt_application.h"

namespace orvanti {
namespace {

TEST(QtExecutorTest, RunsPostsFromAnyThreadAndTimersOnTheEventLoop) {
    testing::application();
    session::QtExecutor executor;
    QEventLoop loop;
    std::vector<std::string> ran;
    int ticks = 0;
    // The handle is captured by reference so the task can cancel its own timer from inside.
    TaskHandle repeating = executor.every(0.001, [&] {
        if (++ticks == 3) {
            repeating.cancel();
            ran.push_back("ticked");
        }
    });
    TaskHandle cancelled = executor.after(0.0, [&] { ran.push_back("cancelled"); });
    cancelled.cancel();
    TaskHandle finish = executor.after(0.02, [&] { ran.push_back("after"); });
    std::thread other([&] { executor.post([&] { ran.push_back("from-thread"); }); });
    // Joined before the loop starts, so the post is queued and can only run once the loop runs.
    other.join();
    // Quit once everything has run, whatever order the event loop chose among the sources.
    TaskHandle watch = executor.every(0.001, [&] {
        if (ran.size() >= 3) loop.quit();
    });
    loop.exec();
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<std::string>{"after", "from-thread", "ticked"}));
    // Exactly three ticks, because the cancel inside the third one stops the rest.
    EXPECT_EQ(ticks, 3);
}

}  // namespace
}  // namespace orvanti
