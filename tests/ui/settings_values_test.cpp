/*
 * Checks the plain helpers behind the settings window without any widgets: the slider value
 * formats, the live pose reading, the status pills and "Screens" buttons derived from calibration,
 * drift and layout, and the hot-key recorder's decision for each key press. Each test passes plain
 * values and compares the returned strings or structs, so the widget tests can rely on these
 * rules.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "ui/hot_key_recorder.h"
#include "ui/settings_values.h"

namespace orvanti {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// The em dash that each formatter returns when a value can't be shown; liveReading also uses it
// for a missing display or pitch.
const std::string dash = "\u2014";

TEST(SettingsFormats, ShowEachSliderValue) {
    EXPECT_EQ(formatMilliseconds(300), "300 ms");
    EXPECT_EQ(formatMilliseconds(200), "200 ms");
    EXPECT_EQ(formatMilliseconds(249.9), "249 ms");  // the fraction is dropped, not rounded
    EXPECT_EQ(formatPercent(0.55), "55%");
    EXPECT_EQ(formatPercent(0.3), "30%");
    EXPECT_EQ(formatPercent(0.7), "70%");
    EXPECT_EQ(formatPercent(0.005), "1%");  // halves away from zero
    // Seconds keep one decimal even for a whole number, so 2 shows as "2.0 s", unlike milliseconds
    // and percent.
    EXPECT_EQ(formatSeconds(2), "2.0 s");
    EXPECT_EQ(formatSeconds(9.5), "9.5 s");
}

TEST(SettingsFormats, ValuesWithoutAWholeNumberShowADash) {
    // ±1e19 are finite but lie outside a 64-bit integer's range (about 9.22e18), so they get the
    // dash just like NaN and the infinities.
    for (double bad : {nan, inf, -inf, 1e19, -1e19}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(formatMilliseconds(bad), dash);
        EXPECT_EQ(formatPercent(bad), dash);
        EXPECT_EQ(formatSeconds(bad), dash);
    }
    // The largest value below 2^63 still converts.
    EXPECT_EQ(formatMilliseconds(9223372036854774784.0), "9223372036854774784 ms");
}

TEST(SettingsLiveReading, DropsFractionsAndNamesTheFacedDisplay) {
    Pose pose;
    pose.yaw = -12.7;
    pose.pitch = 3.9;
    // Yaw -12.7 becomes -12 and pitch 3.9 becomes 3, truncated toward zero as in the millisecond
    // format, followed by an arrow to the faced display.
    EXPECT_EQ(liveReading(pose, "Studio"), "yaw -12\u00B0  pitch 3\u00B0  \u2192 Studio");
    // A missing display still gives a reading, with the arrow pointing at the dash.
    EXPECT_EQ(liveReading(pose, std::nullopt), "yaw -12\u00B0  pitch 3\u00B0  \u2192 " + dash);
    pose.yaw = -0.6;  // no "-0"
    pose.pitch = nan;
    // -0.6 truncates to zero and is printed without a sign; a NaN pitch shows the dash but keeps
    // its degree sign.
    EXPECT_EQ(liveReading(pose, "A"), "yaw 0\u00B0  pitch " + dash + "\u00B0  \u2192 A");
    // Without a pose there is no reading at all, whatever display is named.
    EXPECT_EQ(liveReading(std::nullopt, "Studio"), std::nullopt);
}

// Every display made here has id 1 and an empty frame, so the cases differ only by uuid and name.
Display display(std::string uuid, std::string name = "Screen") {
    return Display{1, std::move(uuid), std::move(name), {}};
}

// The status card's pill, the display rows' pills and the "Screens" buttons in the situations
// that tell them apart.
TEST(SettingsStatus, CardRowsAndButtonsFollowCalibrationDriftAndLayout) {
    using Kind = StatusChoice::Kind;
    using Action = ScreensButton::Action;
    // Only "A" has an entry, so with the two displays below "B" stays uncalibrated.
    const CalibrationTable calibratedA{{"A", ScreenCalibration{}}};
    const std::vector<Display> two{display("A"), display("B")};
    const std::vector<std::string> none;

    // Each case fixes the inputs (enabled flag, displays, calibration, drifted uuids, layout flag)
    // and the expected card pill, one row pill per display in order, and the buttons in order.
    struct Case {
        const char* name;
        bool enabled;
        std::vector<Display> displays;
        CalibrationTable calibration;
        std::vector<std::string> drifted;
        bool layoutChanged;
        StatusChoice card;
        std::vector<StatusChoice> rows;
        std::vector<ScreensButton> buttons;
    };
    // A button is title, primary flag and action: "Recalibrate…" is primary on drift or a changed
    // layout, even while paused, and secondary otherwise; a mix of calibrated and uncalibrated
    // displays splits it into a secondary "Recalibrate All…" and a primary "Calibrate New…".
    const std::vector<Case> cases{
        {"paused whatever the calibrations",
         false,
         two,
         {},
         {"A"},
         true,
         {"Paused", Kind::neutral},
         {{"Recalibrate suggested", Kind::attention}, {"Not calibrated", Kind::attention}},
         {{"Recalibrate\u2026", true, Action::recalibrate}}},
        {"one of two calibrated",
         true,
         two,
         calibratedA,
         none,
         false,
         {"Needs calibration", Kind::attention},
         {{"Calibrated", Kind::good}, {"Not calibrated", Kind::attention}},
         {{"Recalibrate All\u2026", false, Action::recalibrate},
          {"Calibrate New\u2026", true, Action::calibrateMissing}}},
        {"none calibrated",
         true,
         two,
         {},
         none,
         false,
         {"Needs calibration", Kind::attention},
         {{"Not calibrated", Kind::attention}, {"Not calibrated", Kind::attention}},
         {{"Recalibrate\u2026", false, Action::recalibrate}}},
        {"none calibrated, layout changed",
         true,
         two,
         {},
         none,
         true,
         {"Needs calibration", Kind::attention},
         {{"Not calibrated", Kind::attention}, {"Not calibrated", Kind::attention}},
         {{"Recalibrate\u2026", true, Action::recalibrate}}},
        {"drift with a changed layout",
         true,
         two,
         {{"A", ScreenCalibration{}}, {"B", ScreenCalibration{}}},
         {"B"},
         true,
         {"Accuracy dropped", Kind::attention},
         {{"Check calibration", Kind::attention}, {"Recalibrate suggested", Kind::attention}},
         {{"Recalibrate\u2026", true, Action::recalibrate}}},
        {"layout changed only",
         true,
         {display("A")},
         calibratedA,
         none,
         true,
         {"Layout changed", Kind::attention},
         {{"Check calibration", Kind::attention}},
         {{"Recalibrate\u2026", true, Action::recalibrate}}},
        {"all calibrated",
         true,
         {display("A")},
         calibratedA,
         none,
         false,
         {"Active", Kind::good},
         {{"Calibrated", Kind::good}},
         {{"Recalibrate\u2026", false, Action::recalibrate}}},
        {"an empty list",
         true,
         {},
         calibratedA,
         none,
         false,
         {"Active", Kind::good},
         {},
         {{"Recalibrate\u2026", false, Action::recalibrate}}},
    };
    // needs and has are derived from the displays and table once, so the card and button helpers
    // see the same flags, while the row pills read the table directly.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool needs = needsCalibration(c.displays, c.calibration);
        const bool has = hasCalibration(c.displays, c.calibration);
        EXPECT_EQ(statusCardPill(c.enabled, needs, c.drifted, c.layoutChanged), c.card);
        std::vector<StatusChoice> rows;
        for (const auto& d : c.displays) {
            rows.push_back(displayPill(d, c.calibration, c.drifted, c.layoutChanged));
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(screensButtons(needs, has, c.drifted, c.layoutChanged), c.buttons);
    }
    // With no displays nothing needs calibration and nothing has it, which is why "an empty list"
    // shows "Active" and a secondary button.
    EXPECT_FALSE(needsCalibration({}, calibratedA));
    EXPECT_FALSE(hasCalibration({}, calibratedA));
}

// 0x110000 | 0x800000 is 0x910000; only 0x100000 survives in the accepted combo, which keeps the
// key code and the shown "J".
TEST(SettingsRecorderStep, KeepsOnlyShiftControlOptionAndCommand) {
    using Kind = RecorderStep::Kind;
    // Caps lock (0x10000) and the function key (0x800000) are dropped.
    EXPECT_EQ(recorderStep(38, 0x110000 | 0x800000, "J"),
              (RecorderStep{Kind::accept, HotKeyCombo{38, 0x100000, "J"}}));
    // Shift and caps lock alone do not make a shortcut; Escape cancels before modifiers count.
    EXPECT_EQ(recorderStep(40, 0x30000, "K").kind, Kind::reject);
    EXPECT_EQ(recorderStep(53, 0x100000, "Esc").kind, Kind::cancel);
    // With no modifiers at all, cancel still wins over reject.
    EXPECT_EQ(recorderStep(53, 0, "Esc").kind, Kind::cancel);
}

}  // namespace
}  // namespace orvanti
