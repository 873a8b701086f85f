/*
 * Covers two simulations run by a ManualClock. The hot-key service keeps only the latest accepted
 * combination and posts its action to the main executor rather than running it during the key
 * press. System events record the time of the last input of each type, so ages follow the clock.
 * They deliver notifications to observers until each observer's subscription ends.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/clock.h"
#include "core/manual_executor.h"
#include "platform/sim/hot_key_service.h"
#include "platform/sim/system_events.h"

namespace orvanti {
namespace {

using platform::hot_key_modifier::command;
using platform::hot_key_modifier::shift;

TEST(HotKeySimTest, OnlyTheLatestAcceptedCombinationTriggersThroughTheMainQueue) {
    ManualClock clock;
    ManualExecutor main(clock);
    sim::HotKeyService hotKey(main);
    int first = 0, second = 0;
    // The extra 0x1 bit does not survive: registered() reports only shift | command.
    ASSERT_TRUE(hotKey.registerHotKey(5, shift | command | 0x1, [&] { ++first; }));
    EXPECT_EQ(hotKey.registered(), (sim::HotKeyService::Combination{5, shift | command}));
    // Replaces the first registration, so pressing the old combination below returns false.
    ASSERT_TRUE(hotKey.registerHotKey(40, command, [&] { ++second; }));

    EXPECT_FALSE(hotKey.press({5, shift | command}));
    EXPECT_TRUE(hotKey.press({40, command}));
    EXPECT_EQ(second, 0) << "the action is posted, not run inside the key event";
    // Runs the posted action; only the second counter moves.
    clock.runDue();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    // markTaken makes the combination unavailable. The registration below therefore fails, and it
    // also drops the hot key registered before.
    hotKey.markTaken({11, command});
    EXPECT_FALSE(hotKey.registerHotKey(11, command, [&] { ++first; }));
    EXPECT_EQ(hotKey.registered(), std::nullopt) << "a refused combination leaves no hot key";
    // With nothing registered, the earlier combination no longer triggers.
    EXPECT_FALSE(hotKey.press({40, command}));
}

TEST(SystemEventsSimTest, AgesFollowTheClockAndEndedSubscriptionsHearNothing) {
    ManualClock clock;
    sim::SystemEvents events(clock);
    // No keyDown has been seen yet, so there is no age.
    EXPECT_EQ(events.secondsSinceLastEvent(platform::InputEventType::keyDown), std::nullopt);
    events.input(platform::InputEventType::keyDown);
    clock.advance(1.5);
    // The age is the clock's advance since the input, here 1.5 seconds.
    EXPECT_EQ(events.secondsSinceLastEvent(platform::InputEventType::keyDown), 1.5);

    std::vector<std::optional<Point>> clicks;
    std::vector<platform::SystemEvent> seen;
    auto clickSub =
        events.observeLeftMouseDown([&](std::optional<Point> p) { clicks.push_back(p); });
    Subscription eventSub;
    // The observer cancels itself on its first event, so screenUnlocked is never seen.
    eventSub = events.observe([&](platform::SystemEvent e) {
        seen.push_back(e);
        eventSub.cancel();
    });
    events.fire(platform::SystemEvent::screenLocked);
    events.fire(platform::SystemEvent::screenUnlocked);
    events.fireLeftMouseDown(Point{3, 4});
    EXPECT_EQ(seen, std::vector{platform::SystemEvent::screenLocked});
    EXPECT_EQ(clicks, (std::vector<std::optional<Point>>{Point{3, 4}}));
    // fireLeftMouseDown also records an input at the current time; the clock did not move, so the
    // age is 0.0.
    EXPECT_EQ(events.secondsSinceLastEvent(platform::InputEventType::leftMouseDown), 0.0);
}

}  // namespace
}  // namespace orvanti
