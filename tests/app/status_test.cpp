/*
 * Table-driven check of how the core turns settings, permissions, screens, calibrations, screen
 * lock, camera errors and live tracking state into one status: its kind, its text and the status
 * item's icon, with the menu's first line matching the text. Each StatusCase starts from the
 * defaults of a ready two-display setup and overrides only what its case is about. The
 * parameterised test applies every field to a launched core, refreshes once and compares. Several
 * cases combine two conditions to pin down which one wins; for example, an untrusted app with the
 * camera denied reports the Accessibility need.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.h"
#include "platform/permissions.h"

namespace orvanti {
namespace {

using platform::CameraAuthorization;
namespace symbol = platform::status_symbol;

// One row of the table: inputs whose defaults describe a setup ready to track, then the expected
// kind, text and icon, which every case sets.
struct StatusCase {
    std::string name;
    bool enabled = true;
    bool trusted = true;
    CameraAuthorization camera = CameraAuthorization::authorized;
    int displays = 2;  // LEFT, then RIGHT
    bool withinScreen = false;
    // Display uuids that get a stored calibration; a uuid that no screen has, such as
    // "uuid-elsewhere", matches nothing.
    std::vector<std::string> calibrated = {"uuid-left", "uuid-right"};
    bool locked = false;
    // When set, it is passed to the camera's error handler as if capture had failed.
    std::optional<std::string> cameraError;
    // Live state that only the tracking line reads.
    std::vector<std::string> drifted;
    bool layoutChanged = false;
    // The name of the display the gaze is on, as the status text shows it.
    std::optional<std::string> facing;
    // Adds a face pose; with facing set this gives the facing line, without it plain "Tracking",
    // and with neither "looking for your face".
    bool face = false;

    AppDelegate::Status::Kind kind;
    std::string text;
    std::string icon;
};

using Kind = AppDelegate::Status::Kind;

// Lets gtest print a failing parameter by its case name instead of its raw bytes.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<StatusCase> statusCases() {
    std::vector<StatusCase> cases;
    auto add = [&](StatusCase c) { cases.push_back(std::move(c)); };
    StatusCase c;

    // c is reset to defaults before every case, so no override leaks into the next one.
    c = {};
    c.name = "paused with the camera denied is paused";
    c.enabled = false;
    c.camera = CameraAuthorization::denied;
    c.kind = Kind::paused, c.text = "Paused", c.icon = symbol::slash;
    add(c);

    c = {};
    c.name = "paused while locked and failing is paused";
    // Pausing beats both the lock and a camera error.
    c.enabled = false, c.locked = true, c.cameraError = "gone";
    c.kind = Kind::paused, c.text = "Paused", c.icon = symbol::slash;
    add(c);

    c = {};
    c.name = "untrusted";
    // Untrusted with the camera denied as well: the Accessibility need is reported first.
    c.trusted = false, c.camera = CameraAuthorization::denied;
    c.kind = Kind::needsAccessibility, c.text = "Needs Accessibility permission";
    c.icon = symbol::warning;
    add(c);

    c = {};
    c.name = "camera denied";
    // No displays as well, to show that the camera check comes before the display check.
    c.camera = CameraAuthorization::denied, c.displays = 0;
    c.kind = Kind::needsCamera, c.text = "Needs Camera permission", c.icon = symbol::warning;
    add(c);

    c = {};
    c.name = "camera restricted";
    c.camera = CameraAuthorization::restricted;
    c.kind = Kind::needsCamera, c.text = "Needs Camera permission", c.icon = symbol::warning;
    add(c);

    c = {};
    c.name = "camera not yet asked passes";
    // Among these cases only denied and restricted give the camera warning; notDetermined still
    // tracks.
    c.camera = CameraAuthorization::notDetermined;
    c.kind = Kind::tracking, c.text = "Tracking — looking for your face", c.icon = symbol::eye;
    add(c);

    c = {};
    c.name = "no display";
    // Locked too, yet the missing display wins.
    c.displays = 0, c.locked = true;
    c.kind = Kind::noDisplay, c.text = "Idle — no display", c.icon = symbol::slash;
    add(c);

    c = {};
    c.name = "one display, calibrated, focus within a screen off";
    c.displays = 1, c.calibrated = {"uuid-left"};
    // One display with window focus off leaves nothing to switch between, so the core idles and
    // points to the setting.
    c.kind = Kind::oneDisplay, c.text = "Idle — one display; turn on window focus in Settings";
    c.icon = symbol::slash;
    add(c);

    c = {};
    c.name = "one display, uncalibrated, focus within a screen on";
    // With focus within a screen on, even a lone display must be calibrated.
    c.displays = 1, c.withinScreen = true, c.calibrated = {};
    c.kind = Kind::calibrationNeeded, c.text = "Needs calibration", c.icon = symbol::warning;
    add(c);

    c = {};
    c.name = "one display calibrated, focus within a screen on";
    c.displays = 1, c.withinScreen = true, c.calibrated = {"uuid-left"};
    c.kind = Kind::tracking, c.text = "Tracking — looking for your face", c.icon = symbol::eye;
    add(c);

    c = {};
    c.name = "two displays, none calibrated";
    c.calibrated = {"uuid-elsewhere"};
    c.kind = Kind::calibrationNeeded, c.text = "Needs calibration", c.icon = symbol::warning;
    add(c);

    c = {};
    c.name = "two displays, one calibrated, focus within a screen off";
    c.calibrated = {"uuid-left"};
    // With focus off, every display is needed, so the missing one is named.
    c.kind = Kind::calibrationNeeded, c.text = "Needs calibration — RIGHT";
    c.icon = symbol::warning;
    add(c);

    c = {};
    c.name = "two displays, one calibrated, focus within a screen on";
    c.calibrated = {"uuid-right"}, c.withinScreen = true;
    // With focus on, the core tracks with the calibrated display: the kind stays tracking, but the
    // icon warns and names LEFT.
    c.kind = Kind::tracking, c.text = "LEFT not calibrated yet — calibrate it to include it";
    c.icon = symbol::warning;
    add(c);

    c = {};
    c.name = "locked";
    // The lock beats a camera error.
    c.locked = true, c.cameraError = "gone";
    c.kind = Kind::locked, c.text = "Idle — screen locked", c.icon = symbol::slash;
    add(c);

    c = {};
    c.name = "camera error";
    c.cameraError = "No usable camera found";
    c.kind = Kind::cameraFailed, c.text = "Camera error: No usable camera found";
    c.icon = symbol::warning;
    add(c);

    c = {};
    c.name = "tracking with a drifted display";
    // "uuid-gone" has no screen and is passed over, so only RIGHT is named; drift wins over the
    // layout change.
    c.drifted = {"uuid-gone", "uuid-right"}, c.layoutChanged = true, c.facing = "LEFT";
    c.kind = Kind::tracking, c.text = "Accuracy dropped on RIGHT — recalibrate";
    c.icon = symbol::warning;
    add(c);

    c = {};
    c.name = "tracking after the layout changed";
    // With no face pose, the facing display isn't shown and the layout note is.
    c.layoutChanged = true, c.facing = "LEFT";
    c.kind = Kind::tracking, c.text = "Screen layout changed — recalibrate if focus misses";
    c.icon = symbol::eye;
    add(c);

    c = {};
    c.name = "tracking, facing a display";
    c.facing = "LEFT", c.face = true;
    c.kind = Kind::tracking, c.text = "Tracking — facing LEFT", c.icon = symbol::eye;
    add(c);

    c = {};
    c.name = "tracking, a face but no display faced";
    c.face = true;
    c.kind = Kind::tracking, c.text = "Tracking", c.icon = symbol::eye;
    add(c);

    return cases;
}

class StatusTable : public testing::AppFixture, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusTable, StatusTextAndIcon) {
    const auto& c = GetParam();
    // Launched first, so every setting below changes a running core.
    launch();

    settings().enabled = c.enabled;
    settings().focusWithinScreen = c.withinScreen;
    sim.accessibilityTrust.trusted = c.trusted;
    sim.cameraAccess.status = c.camera;
    CalibrationTable table;
    double yaw = 0;
    // Each calibrated display gets its own head direction 20 apart: the first at 20, the second at
    // 40.
    for (const auto& uuid : c.calibrated) table[uuid] = calibrationAt(yaw += 20);
    settings().calibration = table;
    std::vector<platform::Screen> screens;
    // Displays are added in order, so one display is always LEFT and two are LEFT then RIGHT.
    if (c.displays > 0) screens.push_back(leftScreen());
    if (c.displays > 1) screens.push_back(rightScreen());
    setScreens(screens);
    // Only the lock goes through a system event; the other inputs are set directly.
    if (c.locked) sim.systemEvents.fire(platform::SystemEvent::screenLocked);
    if (c.cameraError) app().camera().handleCameraError(c.cameraError);
    app().state().driftedDisplays = c.drifted;
    app().state().layoutChanged = c.layoutChanged;
    app().state().gazeDisplay = c.facing;
    if (c.face) app().state().pose = Pose{};
    // Clears previous permission answers so that the trust and camera values set above are read.
    platform::Permissions::reset();
    // One refresh after every input, so the status is computed once from the full state.
    app().refresh();

    EXPECT_EQ(app().status().kind, c.kind);
    EXPECT_EQ(app().state().statusText(), c.text);
    EXPECT_EQ(sim.statusItem.icon(), c.icon);
    // The menu's first line is the status line.
    EXPECT_EQ(sim.statusItem.openMenu().items.at(0).title, c.text);
}

// Builds each test name from the case name, replacing every character that isn't a letter or digit
// with an underscore, e.g. "camera denied" becomes camera_denied.
INSTANTIATE_TEST_SUITE_P(Cases, StatusTable, ::testing::ValuesIn(statusCases()),
                         [](const auto& info) {
                             std::string name;
                             for (char ch : info.param.name) {
                                 // The cast to unsigned char keeps isalnum defined for bytes that
                                 // would be negative as char.
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace orvanti
