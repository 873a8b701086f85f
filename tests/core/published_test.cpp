/*
 * Exercises Published, which announces each set or assignment to its subscribers before storing
 * the value. Its Subscriptions end on cancel or destruction, may outlive the publisher, and may be
 * cancelled or added while an announcement is running.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/published.h"

namespace orvanti {
namespace {

TEST(PublishedTest, AnnouncesBeforeStoring) {
    Published<int> value(1);
    std::vector<std::pair<int, int>> seen;  // (announced, stored while announcing)
    // Records the announced value with the stored one; the pair (2, 1) shows the value is stored
    // only after the call.
    auto sub = value.subscribe([&](const int& v) { seen.push_back({v, value.value()}); });
    value.set(2);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{2, 1}}));
    EXPECT_EQ(value.value(), 2);
}

TEST(PublishedTest, AnnouncesEveryAssignmentEqualOrNot) {
    Published<std::string> value("a");
    int calls = 0;
    auto sub = value.subscribe([&](const std::string&) { ++calls; });
    // Assigning the same value still announces: three assignments give three calls.
    value = "a";
    value = "a";
    value = "b";
    EXPECT_EQ(calls, 3);
}

TEST(PublishedTest, SubscribeSkipsTheCurrentValueAndSubscribeNowDeliversIt) {
    Published<int> value(7);
    std::vector<int> skipping, delivering;
    auto a = value.subscribe([&](const int& v) { skipping.push_back(v); });
    auto b = value.subscribeNow([&](const int& v) { delivering.push_back(v); });
    value.set(8);
    EXPECT_EQ(skipping, (std::vector<int>{8}));
    EXPECT_EQ(delivering, (std::vector<int>{7, 8}));
}

TEST(PublishedTest, SubscriptionEndsOnDestructionAndMayOutliveThePublisher) {
    std::vector<int> seen;
    Subscription outliving;
    {
        Published<int> value;
        {
            auto sub = value.subscribe([&](const int& v) { seen.push_back(v); });
            value.set(1);
        }
        // No one hears 2, because the first subscription ended with its scope.
        value.set(2);
        outliving = value.subscribe([&](const int& v) { seen.push_back(v); });
    }
    // Cancelled after its publisher went out of scope, and seen stays {1}.
    outliving.cancel();
    EXPECT_EQ(seen, (std::vector<int>{1}));
}

TEST(PublishedTest, SubscriberMayEndItselfOrAnotherWhileCalled) {
    Published<int> value;
    std::vector<std::string> calls;
    Subscription first, second, third;
    first = value.subscribe([&](const int&) {
        calls.push_back("first");
        first.cancel();  // ends itself
        third.cancel();  // and one that has not been called yet
    });
    second = value.subscribe([&](const int&) { calls.push_back("second"); });
    third = value.subscribe([&](const int&) { calls.push_back("third"); });
    value.set(1);
    value.set(2);
    // third was cancelled before its turn and never runs, while second still runs both times.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "second"}));
}

TEST(PublishedTest, SubscriberAddedWhileCalledHearsTheNextAnnouncement) {
    Published<int> value;
    std::vector<int> late;
    Subscription added;
    auto adder = value.subscribe([&](const int&) {
        // The check keeps the second announcement from adding another; the added one is not called
        // during the announcement that added it.
        if (!added) added = value.subscribe([&](const int& v) { late.push_back(v); });
    });
    value.set(1);
    value.set(2);
    EXPECT_EQ(late, (std::vector<int>{2}));
}

}  // namespace
}  // namespace orvanti
