/*
 * Checks that QuitSignals turns SIGTERM and SIGINT into a callback run on the Qt event loop rather
 * than inside the signal handler. It also checks that the destructor puts back whatever handlers
 * were there before. A later instance works again from scratch, and a death test shows that a
 * second signal while quitting kills the process with that signal.
 */
#include "platform/linux/session/quit_signals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <csignal>
#include <vector>

#include "qt_application.h"

namespace orvanti {
namespace {

// Reads a signal's current handler without changing it, by passing a null new action to sigaction.
void (*handlerOf(int signal))(int) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

TEST(QuitSignalsTest, ASignalBecomesACallOnTheEventLoopAndTheHandlersGoBackAfter) {
    testing::application();
    const auto termBefore = handlerOf(SIGTERM);
    const auto intBefore = handlerOf(SIGINT);
    std::vector<int> heard;
    {
        session::QuitSignals quitSignals([&](int signal) { heard.push_back(signal); });
        ASSERT_TRUE(quitSignals.installed());
        ASSERT_EQ(std::raise(SIGTERM), 0);
        EXPECT_TRUE(heard.empty());  // not inside the handler
        // Processes events until the callback has run, giving up after 100 rounds.
        for (int i = 0; i < 100 && heard.empty(); ++i) QCoreApplication::processEvents();
        EXPECT_EQ(heard, std::vector<int>{SIGTERM});
    }
    // Once the instance is gone, both handlers match what was installed before it.
    EXPECT_EQ(handlerOf(SIGTERM), termBefore);
    EXPECT_EQ(handlerOf(SIGINT), intBefore);

    // A new instance hears its first signal again.
    session::QuitSignals again([&](int signal) { heard.push_back(signal); });
    ASSERT_EQ(std::raise(SIGINT), 0);
    for (int i = 0; i < 100 && heard.size() < 2; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(heard, (std::vector<int>{SIGTERM, SIGINT}));
}

TEST(QuitSignalsDeathTest, ASecondSignalWhileQuittingEndsTheProcessAtOnce) {
    testing::application();
    // No events are processed here, so the callback never runs, and the second raise must end the
    // process with SIGTERM before _Exit(0) is reached.
    EXPECT_EXIT(
        {
            session::QuitSignals quitSignals([](int) {});
            std::raise(SIGTERM);
            std::raise(SIGTERM);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
}  // namespace orvanti
