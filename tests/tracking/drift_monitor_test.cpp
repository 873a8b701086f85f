/*
 * Tests DriftMonitor, which keeps a bounded window of click outcomes for each display, reports
 * through record() the step at which a display becomes drifted, and answers isDrifted and
 * checksOut for it. The scripts show that watched displays are judged after fewer outcomes. They
 * also show that watchClosely and reset clear what a display has collected.
 */
#include "tracking/drift_monitor.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orvanti {
namespace {

// One display's history as a script. Steps: 'M' a missed click, 'h' a hit, 'W' watchClosely,
// 'R' reset. Per step, what record() gave ('T' true, '.' false, '-' for W and R) and the state
// after it ('d' drifted, 'c' checks out, '.' neither).
struct Script {
    const char* what;
    std::string steps;
    std::string results;
    std::string states;
};

// Each script starts a fresh monitor on the single display "D"; results and states must be as long
// as steps.
const Script scripts[] = {
    {"unwatched: the 8th miss reports, later misses do not", "MMMMMMMMMM", ".......T..",
     ".......ddd"},
    {"watched: 2 misses and 2 hits are exactly half", "WMMhh", "-...T", "....d"},
    {"the 17th outcome pushes the oldest out", "MMMMMMMMhhhhhhhhh", ".......T.........",
     ".......ddddddddd."},
    {"only the last 16 count", "MMMMMMMMMMMMhhhhhhhhh", ".......T.............",
     ".......ddddddddddddd."},
    {"checks out from 8 hits, not 7", "hhhhhhhh", "........", ".......c"},
    {"2 misses in 8 do not check out, in 9 they do", "MMhhhhhhh", ".........", "........c"},
    {"reset of a watched display needs 8 outcomes again", "WMMMMRMMMMMMMM", "-...T-.......T",
     "....d........d"},
    {"watchClosely drops the outcomes a display has", "MMMMMMMMWhMhM", ".......T-...T",
     ".......d....d"},
    {"watchClosely of a watched display starts it afresh", "WMMMWMMMM", "-...-...T", "........d"},
};

TEST(DriftMonitorTest, Scripts) {
    for (const auto& script : scripts) {
        SCOPED_TRACE(script.what);
        ASSERT_EQ(script.steps.size(), script.results.size());
        ASSERT_EQ(script.steps.size(), script.states.size());
        DriftMonitor monitor;
        for (std::size_t i = 0; i < script.steps.size(); ++i) {
            char result = '-';
            switch (script.steps[i]) {
                case 'M':
                    // The second argument is true for a miss.
                    result = monitor.record("D", true) ? 'T' : '.';
                    break;
                case 'h':
                    result = monitor.record("D", false) ? 'T' : '.';
                    break;
                case 'W':
                    monitor.watchClosely({"D"});
                    break;
                case 'R':
                    monitor.reset({"D"});
                    break;
            }
            // Drifted is tested first, so a drifted display is never also tested for checksOut.
            const char state = monitor.isDrifted("D") ? 'd' : monitor.checksOut("D") ? 'c' : '.';
            EXPECT_EQ(result, script.results[i]) << "step " << i;
            EXPECT_EQ(state, script.states[i]) << "step " << i;
        }
        // However long a script runs, the outcomes kept never exceed the window.
        EXPECT_LE(monitor.outcomes["D"].size(), DriftMonitor::window);
    }
}

// Three displays with four misses each, then only the listed ones are touched.
TEST(DriftMonitorTest, WatchAndResetTakeAnySequenceAndLeaveOthersAlone) {
    DriftMonitor monitor;
    for (const char* display : {"A", "B", "C"}) {
        for (int i = 0; i < 4; ++i) monitor.record(display, true);
    }
    const std::set<std::string> calibrated = {"A", "B"};
    monitor.watchClosely(calibrated);
    // watched uses the transparent std::less<> comparator, so the expected set must have that
    // exact type to compare equal.
    EXPECT_EQ(monitor.watched, (std::set<std::string, std::less<>>{"A", "B"}));
    EXPECT_FALSE(monitor.outcomes.contains("A"));
    EXPECT_FALSE(monitor.outcomes.contains("B"));
    EXPECT_EQ(monitor.outcomes.at("C").size(), 4u);

    // Resetting a display that was never seen is harmless and leaves the others' outcomes alone.
    monitor.reset(std::vector<std::string>{"B", "unknown"});
    EXPECT_EQ(monitor.watched, (std::set<std::string, std::less<>>{"A"}));
    EXPECT_EQ(monitor.outcomes.at("C").size(), 4u);
    // A display with no outcomes is neither drifted nor checks out.
    EXPECT_FALSE(monitor.isDrifted("unknown"));
    EXPECT_FALSE(monitor.checksOut("unknown"));
}

}  // namespace
}  // namespace orvanti
