// The status item in a real XEmbed tray (trayer) under the test X server: availability follows
// the tray, the icon docks, a click opens the menu built at that moment, the gaze dot does not
// close it, and a click on an item runs its action; the icon docks again when the tray restarts.
// And in a StatusNotifierItem host that comes after the item was made.
#include "platform/linux/desktop/tray_status_item.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDBusConnection>
#include <QMenu>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <optional>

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

// A StatusNotifierItem watcher with a host, as a desktop's panel registers it on the session bus.
// It answers on a thread of its own: Qt asks it with calls that block the main thread.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return {}; }
    int registered() const { return registered_; }

public slots:
    void RegisterStatusNotifierItem(const QString&) { ++registered_; }
    void RegisterStatusNotifierHost(const QString&) {}

private:
    std::atomic<int> registered_{0};
};

void click(QPoint p) {
    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", QString::number(p.x()),
                                            QString::number(p.y()), "click", "1"}),
              0);
}

TEST_F(Tray, TheMenuIsBuiltWhenItOpensAndItsItemsRun) {
    desktop::TrayStatusItem item;
    EXPECT_FALSE(item.trayAvailable()) << "no tray host yet";
    std::optional<TrayHost> host;
    host.emplace();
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
    // The program's own menu, as the tray shows it, is shot by the end-to-end test.

    QAction* pause = actions[2];
    ASSERT_TRUE(waitUntil([&] { return !item.menu().actionGeometry(pause).isEmpty(); }));
    click(item.menu().mapToGlobal(item.menu().actionGeometry(pause).center()));
    ASSERT_TRUE(waitUntil([&] { return paused == 1; }));
    EXPECT_TRUE(waitUntil([&] { return !item.menu().isVisible(); }));

    item.setIcon(platform::status_symbol::slash);
    EXPECT_FALSE(item.trayIcon().icon().isNull());

    // The tray restarts: it goes, comes back, and the icon docks in it again.
    int changes = 0;
    item.setTrayChanged([&] { ++changes; });
    host.reset();
    ASSERT_TRUE(waitUntil([&] { return !item.trayAvailable(); }));
    EXPECT_EQ(changes, 1);
    host.emplace();
    ASSERT_TRUE(waitUntil([&] { return item.trayAvailable(); }));
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(waitUntil([&] {
        const QRect g = item.trayIcon().geometry();
        return g.width() > 0 && g.y() >= 0 && g.y() < 32;
    })) << "docks in the restarted tray";
}

// Qt settles on StatusNotifierItem or XEmbed once, when the first tray icon is made: the item
// makes it only once a status area is there, so a StatusNotifierItem host that comes later still
// gets it.
TEST_F(Tray, AStatusNotifierHostThatComesLaterGetsTheItem) {
    desktop::TrayStatusItem item;
    int changes = 0;
    item.setTrayChanged([&] { ++changes; });
    item.setIcon(platform::status_symbol::eye);
    EXPECT_FALSE(item.trayAvailable());

    // The panel on a connection of its own to the test's session bus.
    auto panel =
        QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), "panel");
    QThread thread;
    Watcher watcher;
    watcher.moveToThread(&thread);
    thread.start();
    ASSERT_TRUE(panel.registerObject("/StatusNotifierWatcher", &watcher,
                                     QDBusConnection::ExportAllContents));
    ASSERT_TRUE(panel.registerService("org.kde.StatusNotifierWatcher"));
    ASSERT_TRUE(waitUntil([&] { return item.trayAvailable(); }));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(item.announcesMenuOpening()) << "such hosts open the menu without asking";
    EXPECT_TRUE(waitUntil([&] { return watcher.registered() > 0; }))
        << "the item registers with the host's watcher";
    panel.unregisterObject("/StatusNotifierWatcher");
    panel.unregisterService("org.kde.StatusNotifierWatcher");
    QDBusConnection::disconnectFromBus("panel");
    thread.quit();
    thread.wait();
}

}  // namespace
}  // namespace orvanti::testing

#include "tray_status_item_test.moc"
