/*
 * Shows the camera and window access alerts through the simulated alert list and checks their
 * titles and the Linux guidance in their text; the callback given to the camera alert runs when it
 * is dismissed.
 */
#include "platform/permission_help.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sim/alerts.h"

namespace orvanti {
namespace {

TEST(PermissionHelpTest, EachPermissionExplainsWhatToDoOnLinux) {
    sim::Alerts alerts;
    platform::PermissionHelp help(alerts);
    int dismissed = 0;
    help.showCamera([&] { ++dismissed; });
    help.showAccessibility();
    ASSERT_EQ(alerts.open().size(), 2u);

    const auto camera = alerts.open()[0];
    EXPECT_EQ(camera.title, "Allow Camera Access");
    EXPECT_NE(camera.informativeText.find("video"), std::string::npos);
    EXPECT_NE(camera.informativeText.find("log"), std::string::npos);
    const auto windows = alerts.open()[1];
    EXPECT_EQ(windows.title, "Allow Window Access");
    EXPECT_NE(windows.informativeText.find("X11"), std::string::npos);
    EXPECT_NE(windows.informativeText.find("Wayland"), std::string::npos);

    // After both alerts are dismissed the camera callback has run once, and showAccessibility was
    // given no callback.
    alerts.dismiss();
    alerts.dismiss();
    EXPECT_EQ(dismissed, 1);
}

}  // namespace
}  // namespace orvanti
