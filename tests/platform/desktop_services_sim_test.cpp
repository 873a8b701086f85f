/*
 * Checks the simulated desktop services by driving each one directly and reading back what it
 * recorded. Covered are notifications (authorization, replacement by identifier, responses),
 * status-item menus, menu-item equality, alerts, the file saver, the services bundle with its
 * shared clock, the gaze dot and screen insets. Each test builds its own simulations, so no state
 * carries from one test to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/services.h"

namespace orvanti {
namespace {

using platform::MenuItem;
using platform::MenuModel;
using platform::NotificationResponse;

// Two requests wait side by side. One answer of false settles both, in request order. Once
// auto-answer is on, a third request is answered true at once, and authorizationRequests counts
// all three.
TEST(NotificationsSimTest, AuthorisationWaitsForTheAnswerUnlessAutomatic) {
    sim::Notifications notifications;
    std::vector<bool> answers;
    notifications.requestAuthorization([&](bool granted) { answers.push_back(granted); });
    notifications.requestAuthorization([&](bool granted) { answers.push_back(granted); });
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(notifications.pendingAuthorizations(), 2);
    // A single answer reaches every request still pending, not just the oldest.
    notifications.answerAuthorization(false);
    EXPECT_EQ(answers, (std::vector{false, false}));

    notifications.setAutoAnswer(true);
    notifications.requestAuthorization([&](bool granted) { answers.push_back(granted); });
    EXPECT_EQ(answers, (std::vector{false, false, true}));
    EXPECT_EQ(notifications.authorizationRequests(), 3);
    EXPECT_EQ(notifications.pendingAuthorizations(), 0);
}

// added() keeps every post, so three here. shown() keeps only the latest per identifier: "drift-A"
// second replaces first yet stays ahead of "new-B".
TEST(NotificationsSimTest, SameIdentifierReplacesAndResponsesCarryTheCategory) {
    sim::Notifications notifications;
    std::vector<NotificationResponse> responses;
    notifications.setResponseHandler(
        [&](const NotificationResponse& r) { responses.push_back(r); });
    notifications.add("drift-A", "first", "body 1", "drift");
    notifications.add("new-B", "new", "body", "newDisplay");
    notifications.add("drift-A", "second", "body 2", "drift");

    EXPECT_EQ(notifications.added().size(), 3u);
    const auto shown = notifications.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], (sim::Notifications::Posted{"drift-A", "second", "body 2", "drift"}));
    EXPECT_EQ(shown[1].identifier, "new-B");

    // A response carries the category given at add. Without an action identifier it carries
    // NotificationResponse::defaultActionIdentifier, as the expected list at the end shows.
    EXPECT_TRUE(notifications.respond("new-B", "calibrate"));
    EXPECT_TRUE(notifications.respond("drift-A"));
    EXPECT_FALSE(notifications.respond("drift-A")) << "a response dismisses the notification";
    // A notification closed before any response can no longer be responded to.
    notifications.add("gone", "t", "b", "drift");
    notifications.close("gone");
    EXPECT_FALSE(notifications.respond("gone"));
    EXPECT_EQ(responses, (std::vector<NotificationResponse>{
                             {"new-B", "newDisplay", "calibrate"},
                             {"drift-A", "drift", NotificationResponse::defaultActionIdentifier}}));
}

// While the item announces, opening calls the menuWillOpen callback to rebuild the menu.
// Separators list as "-" in titles().
TEST(StatusItemSimTest, OpeningRebuildsWhereAnnouncedAndChoosingRunsEnabledItems) {
    sim::StatusItem item;
    int opened = 0, paused = 0;
    auto build = [&] {
        ++opened;
        item.setMenu(MenuModel{{MenuItem::makeLabel("Status " + std::to_string(opened)),
                                MenuItem::makeSeparator(),
                                MenuItem::makeItem("Pause Tracking",
                                                   [&] {
                                                       // The action runs from inside choose, on the very
                                                       // menu it is replacing.
                                                       ++paused;
                                                       // The action replaces the menu it is in.
                                                       item.setMenu({});
                                                   }),
                                MenuItem::makeItem("Broken", nullptr)}});
    };
    item.setMenuWillOpen(build);
    EXPECT_EQ(item.openMenu().titles(),
              (std::vector<std::string>{"Status 1", "-", "Pause Tracking", "Broken"}));
    // A label cannot be chosen, and neither can an item whose action is null. Only "Pause
    // Tracking" runs.
    EXPECT_FALSE(item.choose("Status 1")) << "disabled";
    EXPECT_FALSE(item.choose("Broken")) << "no action";
    EXPECT_TRUE(item.choose("Pause Tracking"));
    EXPECT_EQ(paused, 1);
    EXPECT_TRUE(item.menu().items.empty());

    // Without announcing, openMenu does not call build: opened stays 1 and the empty menu the
    // action left is what opens.
    item.announces = false;
    EXPECT_TRUE(item.openMenu().items.empty()) << "the last menu given opens unchanged";
    EXPECT_EQ(opened, 1);

    // After two calls, icon() reads "eye.slash" and iconHistory holds one entry per call.
    item.setIcon(platform::status_symbol::eye);
    item.setIcon(platform::status_symbol::slash);
    EXPECT_EQ(item.icon(), "eye.slash");
    EXPECT_EQ(item.iconHistory().size(), 2u);
}

// Two distinct non-null lambdas compare equal, so the action counts only as present or absent. The
// key equivalent counts in full.
TEST(MenuModelTest, ItemsCompareByWhatTheUserSees) {
    auto a = MenuItem::makeItem("Settings…", [] {}, {",", platform::hot_key_modifier::command});
    auto b = MenuItem::makeItem("Settings…", [] {}, {",", platform::hot_key_modifier::command});
    EXPECT_EQ(a, b);
    b.action = nullptr;
    EXPECT_NE(a, b);
    b = a;
    b.keyEquivalent = {};
    EXPECT_NE(a, b);
    EXPECT_TRUE(MenuItem::makeLabel("x").keyEquivalent.empty());
}

// dismiss closes the oldest open alert and runs its callback if one was given; the null one on
// "Two" is simply skipped. It returns false once none are open. shown() still lists all three.
TEST(AlertsSimTest, AlertsStayOpenUntilDismissedOldestFirst) {
    sim::Alerts alerts;
    std::vector<int> dismissed;
    alerts.show({"One", "first", "OK"}, [&] { dismissed.push_back(1); });
    alerts.show({"Two", "second", "OK"}, nullptr);
    alerts.show({"Three", "third", "OK"}, [&] { dismissed.push_back(3); });
    EXPECT_EQ(alerts.open().size(), 3u);
    EXPECT_TRUE(alerts.dismiss());
    EXPECT_TRUE(alerts.dismiss());
    EXPECT_EQ(dismissed, std::vector{1});
    EXPECT_TRUE(alerts.dismiss());
    EXPECT_FALSE(alerts.dismiss());
    EXPECT_EQ(dismissed, (std::vector{1, 3}));
    EXPECT_EQ(alerts.shown().size(), 3u);
}

// choice is set before each choose and scripts the panel's answer: nullopt stands for a cancelled
// panel. panels() records each request in order.
TEST(FileSaverSimTest, ScriptedPanelAnswersAndWriteFailuresReachTheUser) {
    sim::Alerts alerts;
    sim::FileSaver saver(alerts);
    std::vector<std::optional<std::string>> answers;
    saver.choice = std::nullopt;
    saver.choose({"Orvanti diagnostics.txt", "Send it"},
                 [&](const std::optional<std::string>& p) { answers.push_back(p); });
    saver.choice = "/tmp/d.txt";
    saver.choose({"Orvanti diagnostics.txt", ""},
                 [&](const std::optional<std::string>& p) { answers.push_back(p); });
    EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{std::nullopt, "/tmp/d.txt"}));
    EXPECT_EQ(saver.panels().front(), (platform::SavePanel{"Orvanti diagnostics.txt", "Send it"}));

    // Writes succeed until writeFailure is set. The failing write keeps "old" and opens one
    // warning alert: the caller's title, the failure text as message, and "OK".
    EXPECT_TRUE(saver.write("/tmp/d.txt", "old", "Couldn't save diagnostics"));
    saver.writeFailure = "No space left on device";
    EXPECT_FALSE(saver.write("/tmp/d.txt", "new", "Couldn't save diagnostics"));
    EXPECT_EQ(saver.file("/tmp/d.txt"), "old") << "a failed write leaves the file as it was";
    ASSERT_EQ(alerts.open().size(), 1u);
    EXPECT_EQ(alerts.open()[0],
              (platform::Alert{"Couldn't save diagnostics", "No space left on device", "OK",
                               platform::Alert::Style::warning}));
    saver.reveal("/tmp/d.txt");
    EXPECT_EQ(saver.reveals(), std::vector<std::string>{"/tmp/d.txt"});
}

// The bundle's members are references to the simulations sims owns. Each makeEyeNetwork call is
// recorded, so the pointer handed out is the one in eyeNetworks.
TEST(ServicesSimTest, TheBundleRefersToTheOwnedSimulations) {
    sim::Services sims;
    auto& s = sims.services;
    EXPECT_EQ(&s.clock, &sims.clock);
    EXPECT_EQ(&s.windowServer, static_cast<platform::WindowServer*>(&sims.desktop));
    EXPECT_EQ(&s.notifications, &sims.notifications);
    EXPECT_EQ(&s.gazeDot, &sims.gazeDot);
    auto network = s.makeEyeNetwork();
    ASSERT_EQ(sims.eyeNetworks.size(), 1u);
    EXPECT_EQ(network.get(), sims.eyeNetworks[0]);

    // Both queues run on the one clock, in time order.
    std::vector<std::string> ran;
    // main fires at 0.2 and camera at 0.1. One advance to 0.3 runs both by due time, not by queue.
    // The returned handles are held to the end of the test.
    auto late = s.main.after(0.2, [&] { ran.push_back("main"); });
    auto early = s.cameraQueue.after(0.1, [&] { ran.push_back("camera"); });
    sims.clock.advance(0.3);
    EXPECT_EQ(ran, (std::vector<std::string>{"camera", "main"}));
}

// A point beyond the 3840-wide layout is still taken: visible, at that position, counted in shows.
// hide keeps the last position.
TEST(GazeDotSimTest, PointsOffEveryScreenAreOutOfSightAndNoScreenChangesNothing) {
    sim::Services sims;  // two screens side by side, 3840 × 1080 together
    auto& dot = sims.gazeDot;
    dot.show({100, 100});
    dot.show({5000, 100});
    EXPECT_TRUE(dot.visible());
    EXPECT_EQ(dot.position(), (Point{5000, 100})) << "there, out of sight; not frozen";
    EXPECT_EQ(dot.shows(), 2);
    dot.hide();
    EXPECT_FALSE(dot.visible());
    EXPECT_EQ(dot.position(), (Point{5000, 100}));

    // With no screens, show neither shows the dot nor counts.
    sims.displaySource.setScreens({});
    dot.show({100, 100});
    EXPECT_FALSE(dot.visible()) << "without a screen nothing changes";
    EXPECT_EQ(dot.shows(), 2);
}

// An inset is set for display 9, which the source does not have. hasScreen is false for it, and
// topInset answers 0 rather than 27.
TEST(ScreenLookupSimTest, InsetsOfScreensThatExist) {
    sim::Services sims;
    Display left{1, "uuid-left", "LEFT", Rect(0, 0, 1920, 1080)};
    Display gone{9, "uuid-gone", "GONE", Rect(0, 0, 1920, 1080)};
    sims.screenLookup.setTopInset(1, 27);
    sims.screenLookup.setTopInset(9, 27);
    EXPECT_TRUE(sims.screenLookup.hasScreen(left));
    EXPECT_FALSE(sims.screenLookup.hasScreen(gone));
    EXPECT_EQ(sims.screenLookup.topInset(left), 27);
    EXPECT_EQ(sims.screenLookup.topInset(gone), 0);
}

}  // namespace
}  // namespace orvanti
