/*
 * Checks the status item's menu as the core builds it: the order of its titles, which items are
 * enabled and carry actions, their key equivalents, and how the lines change with status,
 * permissions, drift, screen lock and failed settings saves. Each test seeds the simulated
 * platform through the fixture with stored calibrations, settings, accessibility trust and camera
 * access, then launches the core. It then reads the menu either by opening it, which rebuilds it,
 * or by reading the last menu set without opening. The `with` helper appends the items every
 * status shares, so each expectation lists only the status-dependent head.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.h"
#include "platform/permissions.h"

namespace orvanti {
namespace {

using platform::CameraAuthorization;
using platform::KeyEquivalent;
namespace mod = platform::hot_key_modifier;

class StatusMenuTest : public testing::AppFixture {
protected:
    // Opens the menu the way a user would, so each call rebuilds it (see
    // EveryOpeningRebuildsTheMenu), and returns the titles in order, with separators as "-".
    std::vector<std::string> titles() { return sim.statusItem.openMenu().titles(); }
    // Finds an item by title in the current menu without reopening it; a missing title records a
    // failure and returns a default-built item, so the caller's checks fail instead of
    // dereferencing null.
    const platform::MenuItem& item(const std::string& title) {
        const auto* found = sim.statusItem.menu().find(title);
        EXPECT_NE(found, nullptr) << title;
        // Function-local static, so the reference returned for a missing title stays valid after
        // the call.
        static const platform::MenuItem none;
        return found ? *found : none;
    }
    // The items after every status-specific head; within them, a separator comes only before the
    // quit item.
    std::vector<std::string> tail{
        "Settings…", "Welcome Guide…", "Check for Updates…", "Save Diagnostics…",
        "-",         "Quit Orvanti"};
    // Takes the head by value and appends the tail, e.g. with({"Paused"}) gives "Paused" followed
    // by the six tail entries.
    std::vector<std::string> with(std::vector<std::string> head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    }
};

TEST_F(StatusMenuTest, TrackingMenuInOrderWithItsKeys) {
    storeCalibrations({"uuid-left", "uuid-right"});
    launch();
    EXPECT_EQ(titles(),
              with({"Tracking — looking for your face", "-", "Pause Tracking", "Recalibrate…"}));
    const auto& menu = sim.statusItem.menu();
    // Item 0 is the status line: it is shown but can't be clicked and has no action.
    EXPECT_FALSE(menu.items[0].enabled);
    EXPECT_FALSE(menu.items[0].action);
    // Starts at 2 to skip the status line and the separator after it; later separators are skipped
    // because they carry no action.
    for (std::size_t i = 2; i < menu.items.size(); ++i) {
        if (menu.items[i].separator) continue;
        EXPECT_TRUE(menu.items[i].enabled) << menu.items[i].title;
        EXPECT_TRUE(menu.items[i].action) << menu.items[i].title;
    }
    // The default shortcut ⇧⌘G shows on the pause item.
    EXPECT_EQ(item("Pause Tracking").keyEquivalent,
              (KeyEquivalent{"g", mod::shift | mod::command}));
    EXPECT_EQ(item("Settings…").keyEquivalent, (KeyEquivalent{",", mod::command}));
    EXPECT_EQ(item("Quit Orvanti").keyEquivalent, (KeyEquivalent{"q", mod::command}));
    EXPECT_TRUE(item("Welcome Guide…").keyEquivalent.empty());
    EXPECT_TRUE(item("Recalibrate…").keyEquivalent.empty());
}

// A hot key whose name is longer than one character, here "Space", can't serve as a menu key
// equivalent, so the pause item shows none; a one-character name such as "§" carries over with its
// modifiers.
TEST_F(StatusMenuTest, AShortcutKeyThatIsNotOneCharacterShowsNoKey) {
    settings().hotKey = HotKeyCombo{49, mod::control | mod::option, "Space"};
    launch();
    sim.statusItem.openMenu();
    EXPECT_TRUE(item("Pause Tracking").keyEquivalent.empty());

    // No relaunch is needed: reopening the menu reads the current hot key.
    settings().hotKey = HotKeyCombo{10, mod::option, "§"};
    sim.statusItem.openMenu();
    EXPECT_EQ(item("Pause Tracking").keyEquivalent, (KeyEquivalent{"§", mod::option}));
}

TEST_F(StatusMenuTest, EachStatusOffersItsItems) {
    storeCalibrations({"uuid-left"});
    launch();
    // With only LEFT calibrated and focus within a screen off, RIGHT blocks tracking and the head
    // offers to calibrate just that display.
    settings().focusWithinScreen = false;
    run();
    EXPECT_EQ(titles(), with({"Needs calibration — RIGHT", "-", "Pause Tracking",
                              "Calibrate RIGHT…", "Recalibrate All…"}));

    // With focus within a screen on, the uncalibrated display no longer blocks tracking; the line
    // becomes a hint and the items stay.
    settings().focusWithinScreen = true;
    run();
    EXPECT_EQ(titles(), with({"RIGHT not calibrated yet — calibrate it to include it", "-",
                              "Pause Tracking", "Calibrate RIGHT…", "Recalibrate All…"}));

    // With no calibrations at all, "Calibrate Now…" replaces both the single-display and the
    // recalibrate-all items.
    settings().calibration = CalibrationTable{};
    app().refresh();
    EXPECT_EQ(titles(), with({"Needs calibration", "-", "Pause Tracking", "Calibrate Now…"}));

    settings().enabled = false;
    run();
    EXPECT_EQ(titles(), with({"Paused", "-", "Resume Tracking", "Recalibrate…"}));
    // Restored so that being paused doesn't hide the permission statuses checked next.
    settings().enabled = true;

    sim.accessibilityTrust.trusted = false;
    // Reset before refresh so that the changed simulated trust is read afresh.
    platform::Permissions::reset();
    app().refresh();
    EXPECT_EQ(titles(), with({"Needs Accessibility permission", "-", "Pause Tracking",
                              "Grant Accessibility Access…", "Recalibrate…"}));

    sim.accessibilityTrust.trusted = true;
    sim.cameraAccess.status = CameraAuthorization::denied;
    platform::Permissions::reset();
    app().refresh();
    EXPECT_EQ(titles(), with({"Needs Camera permission", "-", "Pause Tracking",
                              "Grant Camera Access…", "Recalibrate…"}));
}

// Index 3 is the recalibrate item: it follows the status line, the separator and the pause item.
TEST_F(StatusMenuTest, RecalibrationTitles) {
    storeCalibrations({"uuid-left", "uuid-right"});
    launch();
    app().state().driftedDisplays = std::vector<std::string>{"uuid-left"};
    EXPECT_EQ(titles().at(3), "Recalibrate — Accuracy Dropped…");
    // Drift is cleared here so that it doesn't hide the eye-tracking title.
    app().state().driftedDisplays = std::vector<std::string>{};

    // Calibrations made before the eye network was installed.
    IrisTracker::setModelAvailable(true);
    // Turning the model on is enough: the next opening already asks for eye-tracking
    // recalibration.
    EXPECT_EQ(titles().at(3), "Recalibrate for Eye Tracking…");
}

// Calibrations stored under cam-1 with the "iris2" signal count as current, so the plain title
// stays even though the model is available.
TEST_F(StatusMenuTest, CalibrationsWithTheCurrentEyeSignalNeedNoRecalibration) {
    IrisTracker::setModelAvailable(true);
    storeCalibrations("cam-1", {"uuid-left", "uuid-right"}, "iris2");
    launch();
    EXPECT_EQ(titles().at(3), "Recalibrate…");
}

TEST_F(StatusMenuTest, EveryOpeningRebuildsTheMenu) {
    storeCalibrations({"uuid-left", "uuid-right"});
    launch();
    ASSERT_EQ(titles().at(0), "Tracking — looking for your face");
    // Taken after the first opening so that only later menu sets are counted.
    const int sets = sim.statusItem.menuSets();
    sim.systemEvents.fire(platform::SystemEvent::screenLocked);
    EXPECT_EQ(titles().at(0), "Idle — screen locked");
    // With an announcing status area the count rises by exactly one per titles() call, so the lock
    // event sets no extra menu of its own.
    EXPECT_EQ(sim.statusItem.menuSets(), sets + 1);
    titles();
    EXPECT_EQ(sim.statusItem.menuSets(), sets + 2);
}

// A status area that opens the menu without announcing it gets no rebuild on opening, so the core
// must set a fresh menu on each change; menu() reads the last menu set without opening it.
TEST_F(StatusMenuTest, AStatusAreaThatOpensTheMenuUnannouncedSeesEveryChange) {
    sim.statusItem.announces = false;
    storeCalibrations({"uuid-left", "uuid-right"});
    launch();
    EXPECT_EQ(sim.statusItem.menu().items.at(0).title, "Tracking — looking for your face");
    sim.systemEvents.fire(platform::SystemEvent::screenLocked);
    EXPECT_EQ(sim.statusItem.menu().items.at(0).title, "Idle — screen locked");
    settings().enabled = false;
    run();
    EXPECT_EQ(sim.statusItem.menu().items.at(0).title, "Paused");
    EXPECT_EQ(sim.statusItem.menu().items.at(2).title, "Resume Tracking");
}

TEST_F(StatusMenuTest, ASettingsSaveFailureShowsOnlyWhileItLasts) {
    sim.statusItem.announces = false;
    launch();
    // Index 1 is the separator while saves work; the same slot shows the save error while they
    // fail.
    EXPECT_EQ(titles().at(1), "-");
    sim.defaults.failSaves("disk full");
    // Any settings change triggers a save, which now fails with the message given.
    settings().dwellMs = 400;
    run();
    EXPECT_EQ(sim.statusItem.menu().items.at(1).title, "Settings not saved: disk full");
    EXPECT_FALSE(sim.statusItem.menu().items.at(1).enabled);
    // The store's own next try works: the line goes without another change.
    sim.defaults.failSaves(std::nullopt);
    // flush retries the store's pending save, which now succeeds; the run then lets the resulting
    // update reach the menu.
    sim.defaults.flush();
    run();
    EXPECT_TRUE(sim.statusItem.menu().items.at(1).separator);
}

TEST_F(StatusMenuTest, PauseItemTogglesAndUpdatesCheckActivatesFirst) {
    storeCalibrations({"uuid-left", "uuid-right"});
    launch();
    titles();
    // Each choose follows an opening, so the item with that title is in the current menu.
    ASSERT_TRUE(sim.statusItem.choose("Pause Tracking"));
    EXPECT_FALSE(settings().enabled());
    EXPECT_EQ(app().state().statusText(), "Paused");
    titles();
    ASSERT_TRUE(sim.statusItem.choose("Resume Tracking"));
    EXPECT_TRUE(settings().enabled());
    EXPECT_EQ(app().state().statusText(), "Tracking — looking for your face");

    // Cleared so that activations() lists only what the update check caused.
    sim.desktop.clearLog();
    ASSERT_TRUE(sim.statusItem.choose("Check for Updates…"));
    EXPECT_EQ(sim.updater.checks, 1);
    // The core activates itself, its own pid only, when the update check runs.
    EXPECT_EQ(sim.desktop.activations(), std::vector<platform::Pid>{sim.desktop.ownPid()});
}

TEST_F(StatusMenuTest, MenuActionsOfAGoneCoreDoNothing) {
    launch();
    titles();
    // Destroys the core while the menu it built stays in the simulated status item.
    delegate.reset();
    // The item is still found and chosen, but the setting below shows the action had no effect.
    EXPECT_TRUE(sim.statusItem.choose("Pause Tracking"));
    EXPECT_TRUE(settings().enabled());
}

}  // namespace
}  // namespace orvanti
