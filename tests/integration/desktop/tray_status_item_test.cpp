// The status item in a real XEmbed tray (trayer) under the test X server: availability follows
// the tray, the icon docks, a click opens the menu built at that moment, the gaze dot does not
// close it, and a click on an item runs its action.
#include "platform/linux/desktop/tray_status_item.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <cstdlib>

#include "desktop_session.h"
#include "platform/linux/desktop/gaze_dot.h"

namespace orvanti::testing {
namespace {

using platform::MenuItem;
using platform::MenuModel;
using Tray = DesktopSession;

class TrayHost {
public:
    TrayHost() {
        process_.start("trayer", {"--edge", "top", "--align", "left", "--widthtype", "pixel",
                                  "--width", "200", "--height", "32", "--SetDockType", "true",
                                  "--SetPartialStrut", "true", "--transparent", "false"});
        EXPECT_TRUE(process_.waitForStarted(5000));
    }
    ~TrayHost() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
    }

private:
    QProcess process_;
};

void click(QPoint p) {
    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", QString::number(p.x()),
                                            QString::number(p.y()), "click", "1"}),
              0);
}

TEST_F(Tray, TheMenuIsBuiltWhenItOpensAndItsItemsRun) {
    desktop::TrayStatusItem item;
    EXPECT_FALSE(item.trayAvailable()) << "no tray host yet";
    TrayHost host;
    ASSERT_TRUE(waitUntil([&] { return item.trayAvailable(); }));
    EXPECT_TRUE(item.announcesMenuOpening()) << "an XEmbed tray: the menu is Qt's own";

    int opened = 0, paused = 0;
    item.setMenuWillOpen([&] {
        ++opened;
        item.setMenu(MenuModel{{MenuItem::makeLabel("Tracking"), MenuItem::makeSeparator(),
                                MenuItem::makeItem("Pause Tracking", [&] { ++paused; }),
                                MenuItem::makeItem("Quit Orvanti", [] {})}});
    });
    item.setMenu({{MenuItem::makeLabel("stale")}});
    item.setIcon(platform::status_symbol::eye);
    EXPECT_EQ(item.trayIcon().toolTip(), "Orvanti");
    ASSERT_TRUE(waitUntil([&] {
        const QRect g = item.trayIcon().geometry();
        return item.trayIcon().isVisible() && g.width() > 0 && g.y() >= 0 && g.y() < 32;
    })) << "the icon docks in the tray at the top";

    click(item.trayIcon().geometry().center());
    ASSERT_TRUE(waitUntil([&] { return item.menu().isVisible(); }));
    EXPECT_EQ(opened, 1);
    const auto actions = item.menu().actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "Tracking");

    // The gaze dot follows the eyes while the menu is open; it must not close the menu.
    desktop::GazeDot dot(QColor(10, 132, 255));
    dot.show({300, 60});
    settle();
    dot.show({320, 80});
    settle();
    settle();
    EXPECT_TRUE(item.menu().isVisible()) << "showing or moving the dot closes no menu";
    // For a look at the tray, the menu and the dot.
    QGuiApplication::primaryScreen()
        ->grabWindow(0, 0, 0, 400, 200)
        .save(QString(std::getenv("ORVANTI_X11_SESSION")) + "/tray_menu.png");

    QAction* pause = actions[2];
    ASSERT_TRUE(waitUntil([&] { return !item.menu().actionGeometry(pause).isEmpty(); }));
    click(item.menu().mapToGlobal(item.menu().actionGeometry(pause).center()));
    ASSERT_TRUE(waitUntil([&] { return paused == 1; }));
    EXPECT_TRUE(waitUntil([&] { return !item.menu().isVisible(); }));

    item.setIcon(platform::status_symbol::slash);
    EXPECT_FALSE(item.trayIcon().icon().isNull());
}

}  // namespace
}  // namespace orvanti::testing
