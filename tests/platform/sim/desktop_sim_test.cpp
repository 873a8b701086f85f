#include <gtest/gtest.h>

#include "platform/sim/desktop.h"

namespace orvanti::sim {
namespace {

using platform::Action;
using platform::Attribute;

TEST(SimDesktop, BehavesLikeAWindowManager) {
    Desktop desktop;
    desktop.addApplication(100, "org.example.Browser");
    desktop.addApplication(200, "org.example.Mail");
    desktop.addWindow(1, 100, Rect(0, 0, 400, 300));
    desktop.addWindow(2, 200, Rect(100, 100, 400, 300));
    desktop.focus(2);
    const auto text = desktop.addElement(desktop.windowElement(1), platform::role::textArea.data(),
                                         Rect(10, 10, 100, 100), true);

    // Handles made separately compare equal through their element.
    EXPECT_EQ(desktop.windowElement(1), desktop.windowElement(1));
    EXPECT_NE(desktop.windowElement(1), desktop.windowElement(2));
    EXPECT_EQ(desktop.elementValue(text, Attribute::parent), desktop.windowElement(1));

    // A raise reorders the stack and brings the application to the front.
    EXPECT_TRUE(desktop.perform(desktop.windowElement(1), Action::raise));
    EXPECT_EQ(desktop.stack().front(), 1);
    EXPECT_EQ(desktop.raises(), std::vector<platform::WindowNumber>{1});
    EXPECT_EQ(desktop.onScreenWindows().front().number, 1);
    EXPECT_EQ(desktop.frontmostApplication(), 100);

    // A click posts both halves or nothing; one that lands focuses what lies under it.
    desktop.focus(2);
    desktop.clicksFail = true;
    EXPECT_FALSE(desktop.postLeftClick({20, 20}));
    EXPECT_TRUE(desktop.clicks().empty());
    desktop.clicksFail = false;
    EXPECT_TRUE(desktop.postLeftClick({20, 20}));
    EXPECT_EQ(desktop.frontmostApplication(), 100);
    EXPECT_EQ(desktop.boolValue(text, Attribute::focused), true);

    // An application that does not answer reads as no value everywhere.
    desktop.app(100).unresponsive = true;
    EXPECT_EQ(desktop.attribute(text, Attribute::role), std::nullopt);
    EXPECT_EQ(desktop.isSettable(text, Attribute::focused), std::nullopt);
    EXPECT_FALSE(desktop.setAttribute(text, Attribute::focused, true));
}

}  // namespace
}  // namespace orvanti::sim
