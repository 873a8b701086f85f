/*
 * Checks SettingsUIState: the start values it takes from the login item and camera services,
 * camera hot-plug updates delivered through the main executor, and the rule that only one info
 * popover is open at a time. The manual clock and executor let each test decide exactly when
 * posted work runs, so a test can look at the state both before and after a queued refresh.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/manual_executor.h"
#include "platform/sim/camera.h"
#include "platform/sim/login_items.h"
#include "ui/settings_ui_state.h"

namespace orvanti {
namespace {

using platform::CameraDevice;
using platform::CameraKind;

struct SettingsUIStateTest : ::testing::Test {
    ManualClock clock;
    ManualExecutor main{clock};
    sim::LoginItems loginItems;
    sim::CameraSystem cameras;

    // Collects the camera uniqueIDs in list order for comparison.
    std::vector<std::string> ids(const SettingsUIState& ui) {
        std::vector<std::string> out;
        for (const auto& c : ui.cameras()) out.push_back(c.uniqueID);
        return out;
    }
};

TEST_F(SettingsUIStateTest, StartsFromTheServicesAsTheyAreNow) {
    using platform::LoginItemStatus;
    // After two cameras are connected and one is removed, only "lid" is connected.
    cameras.connect({"usb-1", "Desk Cam", "m", CameraKind::external, true});
    cameras.connect({"lid", "Lid", "m", CameraKind::builtIn, true});
    cameras.disconnect("usb-1");
    // Only the enabled status counts as launching at login; not registered, needing approval and
    // not found all read as off.
    for (auto [status, enabled] : {std::pair{LoginItemStatus::enabled, true},
                                   {LoginItemStatus::notRegistered, false},
                                   {LoginItemStatus::requiresApproval, false},
                                   {LoginItemStatus::notFound, false}}) {
        loginItems.current = status;
        // The camera list is read during construction, without waiting for the executor.
        SettingsUIState ui(loginItems, cameras, main);
        EXPECT_EQ(ui.launchAtLogin(), enabled);
        EXPECT_EQ(ids(ui), std::vector<std::string>{"lid"});
        EXPECT_FALSE(ui.recordingHotKey());
        EXPECT_EQ(ui.info(), std::nullopt);
        EXPECT_EQ(ui.keyMonitor, nullptr);
    }
}

TEST_F(SettingsUIStateTest, HotPlugUpdatesTheListOnTheMainQueue) {
    SettingsUIState ui(loginItems, cameras, main);
    int announcements = 0;
    auto sub = ui.cameras.subscribe([&](const auto&) { ++announcements; });

    cameras.connect({"usb-1", "Desk Cam", "m", CameraKind::external, true});
    // The hot-plug change is posted to the main executor, so the list stays unchanged until that
    // runs.
    EXPECT_TRUE(ids(ui).empty());  // posted, not yet run
    main.runDue();
    EXPECT_EQ(ids(ui), std::vector<std::string>{"usb-1"});

    cameras.disconnect("usb-1");
    main.runDue();
    EXPECT_TRUE(ids(ui).empty());
    // One announcement for each change: the connect and the disconnect.
    EXPECT_EQ(announcements, 2);
}

TEST_F(SettingsUIStateTest, HotPlugPostedBeforeTheStateWentIsHarmless) {
    auto ui = std::make_unique<SettingsUIState>(loginItems, cameras, main);
    cameras.connect({"usb-1", "Desk Cam", "m", CameraKind::external, true});
    ui.reset();
    main.runDue();  // the posted refresh finds the state gone
    cameras.connect({"usb-2", "Other", "m", CameraKind::external, true});
    // Once the state is gone, a new hot-plug posts nothing, so its camera subscription ended with
    // it.
    EXPECT_EQ(main.pending(), 0u);
}

TEST_F(SettingsUIStateTest, OneInfoPopoverAtATime) {
    SettingsUIState ui(loginItems, cameras, main);
    toggleInfo(ui, "A");
    EXPECT_EQ(ui.info(), "A");
    toggleInfo(ui, "B");  // opening B closes A
    EXPECT_EQ(ui.info(), "B");
    toggleInfo(ui, "B");  // B's button again closes it
    EXPECT_EQ(ui.info(), std::nullopt);

    toggleInfo(ui, "A");
    toggleInfo(ui, "B");
    dismissInfo(ui, "A");  // A's late dismissal leaves B open
    EXPECT_EQ(ui.info(), "B");
    dismissInfo(ui, "B");
    EXPECT_EQ(ui.info(), std::nullopt);
}

TEST(SettingsInfoIds, RowsOfOneTitleWithOtherHintsDiffer) {
    const auto quick = rowInfoId("Delay before switching",
                                 std::string("Quick glances shorter than this are ignored."));
    const auto pane = rowInfoId("Delay before switching",
                                std::string("How long to look at a pane before it gets focus."));
    EXPECT_NE(quick, pane);
    // A row id is the title and hint joined with no separator, a row with no hint uses the title
    // alone, and a section gets a "section:" prefix.
    EXPECT_EQ(quick, "Delay before switchingQuick glances shorter than this are ignored.");
    EXPECT_EQ(rowInfoId("Launch at login", std::nullopt), "Launch at login");
    EXPECT_EQ(sectionInfoId("Switching screens"), "section:Switching screens");
}

}  // namespace
}  // namespace orvanti
