/*
 * Tests the process-wide TrackingLog. record() stamps each line with the clock's seconds, to three
 * decimals, and keeps it in a ring of capacity lines. It also copies the line to the system log
 * under the tag tracking, but only while the defaults key trackingLog holds the bool true. f()
 * formats optional numbers, and frame() and gaze() build their lines with it. The fixture points
 * the static log at a manual clock, simulated defaults and a simulated system log before each
 * test, then resets it afterwards so no lines carry over.
 */
#include "tracking/tracking_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <string>
#include <thread>

#include "core/clock.h"
#include "platform/sim/defaults.h"
#include "platform/sim/system_log.h"

namespace orvanti {
namespace {

class TrackingLogTest : public ::testing::Test {
protected:
    void SetUp() override { TrackingLog::setUp(clock, &defaults, &systemLog); }
    void TearDown() override { TrackingLog::reset(); }

    ManualClock clock;
    sim::Defaults defaults;
    sim::SystemLog systemLog;
};

TEST_F(TrackingLogTest, LinesCarrySecondsSinceStartUp) {
    TrackingLog::record("noface");
    clock.advance(1.2344);
    TrackingLog::record("a b");
    clock.advance(100.0);
    // 1.2344 s prints as 1.234 and 101.2344 s as 101.234. An empty message still gets its time and
    // the space.
    TrackingLog::record("");
    EXPECT_EQ(TrackingLog::recent(),
              (std::vector<std::string>{"0.000 noface", "1.234 a b", "101.234 "}));
}

TEST_F(TrackingLogTest, RingKeepsTheNewestLinesOldestFirst) {
    for (std::size_t i = 1; i <= TrackingLog::capacity; ++i) TrackingLog::record(std::to_string(i));
    EXPECT_EQ(TrackingLog::recent().front(), "0.000 1");

    // With the ring full, one more line evicts the oldest. The literals here assume a capacity of
    // 8000.
    TrackingLog::record("8001");
    auto lines = TrackingLog::recent();
    ASSERT_EQ(lines.size(), TrackingLog::capacity);
    EXPECT_EQ(lines.front(), "0.000 2");
    EXPECT_EQ(lines.back(), "0.000 8001");

    // Well past one wrap the order still holds.
    for (int i = 8002; i <= 20000; ++i) TrackingLog::record(std::to_string(i));
    lines = TrackingLog::recent();
    ASSERT_EQ(lines.size(), TrackingLog::capacity);
    // After 20000 lines the newest 8000 remain, 12001 through 20000, with 16001 at index 4000.
    EXPECT_EQ(lines.front(), "0.000 12001");
    EXPECT_EQ(lines[4000], "0.000 16001");
    EXPECT_EQ(lines.back(), "0.000 20000");
}

TEST_F(TrackingLogTest, NumberFormat) {
    struct Case {
        std::optional<double> value;
        int decimals;
        const char* text;
    };
    // Missing and non-finite values print as a dash. Others round to the given number of decimals
    // with a '.' and no grouping, and a negative value that rounds to zero keeps its sign.
    const Case cases[] = {
        {std::nullopt, 3, "-"},
        {std::numeric_limits<double>::infinity(), 2, "-"},
        {-std::numeric_limits<double>::infinity(), 2, "-"},
        {std::numeric_limits<double>::quiet_NaN(), 3, "-"},
        {0.12345, 3, "0.123"},
        {812.6, 0, "813"},
        {-1.5, 2, "-1.50"},
        {-0.0001, 3, "-0.000"},
        {2.0, 3, "2.000"},
        {1234567.891, 2, "1234567.89"},
    };
    // A decimal-comma locale for the whole process must not reach the log.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    for (bool comma : {false, true}) {
        // std::locale::global returns the locale it replaced, which is restored after the cases.
        // The locale owns the new facet.
        const std::locale previous =
            comma ? std::locale::global(std::locale(std::locale::classic(), new Comma))
                  : std::locale();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(TrackingLog::f(c.value, c.decimals), c.text);
        }
        if (comma) std::locale::global(previous);
    }
}

TEST_F(TrackingLogTest, FrameAndGazeLines) {
    const Pose raw{1.234, -5.678, 0.1234, -0.0456, 0.3, 0.41234, 0.5, 0.6};
    const Pose filtered{1.0, -5.0, 0.12, -0.04, 0.31, 0.4, 0.49, 0.61};
    // Yaw and pitch print with two decimals and eye values with three, each followed by its
    // smoothed f= value. face, fx and fy come from the raw pose, and the last two arguments print
    // as open and typical.
    TrackingLog::frame(raw, filtered, 0.3, 0.29);
    // Without a raw eye reading the smoothed eye values may still be held from an earlier frame.
    Pose noEyes = raw;
    noEyes.eyeX = noEyes.eyeY = noEyes.eyeOpen = std::nullopt;
    TrackingLog::frame(noEyes, filtered, std::nullopt, std::nullopt);
    // Gaze positions round to whole numbers (812.6 → 813, 1079.5 → 1080), and the flag chooses
    // model=eyes or model=head.
    TrackingLog::gaze("UUID-1", {812.6, -3.4}, true);
    TrackingLog::gaze("UUID-2", {0.4, 1079.5}, false);

    EXPECT_EQ(TrackingLog::recent(),
              (std::vector<std::string>{
                  "0.000 frame yaw=1.23 f=1.00 pitch=-5.68 f=-5.00 eyeX=0.123 f=0.120 "
                  "eyeY=-0.046 f=-0.040 face=0.412 fx=0.500 fy=0.600 open=0.300 typical=0.290",
                  "0.000 frame yaw=1.23 f=1.00 pitch=-5.68 f=-5.00 eyeX=- f=0.120 eyeY=- "
                  "f=-0.040 face=0.412 fx=0.500 fy=0.600 open=- typical=-",
                  "0.000 gaze display=UUID-1 x=813 y=-3 model=eyes",
                  "0.000 gaze display=UUID-2 x=0 y=1080 model=head",
              }));
}

TEST_F(TrackingLogTest, SystemLogCopyFollowsTheDefault) {
    TrackingLog::record("before");  // absent counts as off
    defaults.setBool("trackingLog", true);
    TrackingLog::record("on 1");
    clock.advance(2);
    TrackingLog::record("on 2");
    // Only a stored bool true turns copying on; an absent key, a string or false do not. The ring
    // still keeps all five lines.
    defaults.setString("trackingLog", "yes");  // wrong kind counts as off
    TrackingLog::record("wrong kind");
    defaults.setBool("trackingLog", false);
    TrackingLog::record("off");

    // System log copies carry the bare message, with no time prefix.
    EXPECT_EQ(systemLog.lines(),
              (std::vector<sim::SystemLog::Line>{{"tracking", "on 1"}, {"tracking", "on 2"}}));
    EXPECT_EQ(TrackingLog::recent().size(), 5u);
}

TEST_F(TrackingLogTest, TwoThreadsRecordingTogetherLoseNothing) {
    defaults.setBool("trackingLog", true);
    constexpr int perThread = 3000;
    auto writer = [](const char* who) {
        for (int i = 0; i < perThread; ++i) TrackingLog::record(who);
    };
    std::thread camera(writer, "camera");
    writer("main");
    camera.join();

    const auto lines = TrackingLog::recent();
    // 6000 lines fit in the 8000-line ring, so nothing is evicted and every record must appear
    // both in the ring and in the system log.
    ASSERT_EQ(lines.size(), 2u * perThread);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "0.000 camera"), perThread);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "0.000 main"), perThread);
    EXPECT_EQ(systemLog.lines().size(), 2u * perThread);
}

}  // namespace
}  // namespace orvanti
