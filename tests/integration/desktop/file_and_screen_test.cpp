// Revealing a saved file through the desktop's file manager (a stand-in on the private session
// bus), the folder when there is none; and the screens of the RandR monitors with the panels on
// them.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDesktopServices>
#include <QProcess>
#include <QScreen>
#include <QUrl>

#include "desktop_session.h"
#include "platform/linux/desktop/desktop_file_saver.h"
#include "platform/linux/desktop/qt_screen_lookup.h"
#include "platform/linux/x11/x11_display_source.h"
#include "platform/sim/alerts.h"

namespace orvanti::testing {

// Serves the FileManager1 D-Bus interface on the private bus and records every URI it is asked to
// show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public slots:
    // The second argument is ignored. Every call appends its URIs.
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

namespace {

using Files = DesktopSession;

TEST_F(Files, RevealAsksTheFileManagerElseOpensTheFolderElseSaysWhere) {
    sim::Alerts alerts;
    QList<QUrl> opened;
    bool opens = true;
    // The opener returns `opens`, so the test decides whether opening the folder succeeds.
    desktop::DesktopFileSaver saver(alerts, QDBusConnection::sessionBus(), [&](const QUrl& url) {
        opened.push_back(url);
        return opens;
    });

    // With no file manager on the bus, the saver falls back to opening the file's parent folder.
    saver.reveal("/tmp/no manager/Orvanti diagnostics.txt");
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened[0], QUrl::fromLocalFile("/tmp/no manager"));
    // A successful fallback shows no alert.
    EXPECT_TRUE(alerts.shown().empty());

    // Nothing opens the folder either: the user is told where the file is.
    opens = false;
    saver.reveal("/tmp/no manager/Orvanti diagnostics.txt");
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return alerts.shown().size() == 1; }));
    // After both routes fail, exactly one alert appears, and its text names the full path.
    EXPECT_EQ(alerts.shown()[0],
              desktop::DesktopFileSaver::savedAlert("/tmp/no manager/Orvanti diagnostics.txt"));
    EXPECT_NE(alerts.shown()[0].informativeText.find("/tmp/no manager/Orvanti diagnostics.txt"),
              std::string::npos);
    // Restored so a later attempt to open the folder would succeed, which makes the count check at
    // the end meaningful.
    opens = true;

    FakeFileManager manager;
    // A separately named connection owns the service, so the saver's own session connection calls
    // it as another client.
    auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "file-manager");
    ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", &manager,
                                   QDBusConnection::ExportAllSlots));
    saver.reveal("/tmp/some folder/Orvanti diagnostics.txt");
    ASSERT_TRUE(waitUntil([&] { return manager.shown.size() == 1; }));
    // The file is shown as a file URL with its spaces percent-encoded.
    EXPECT_EQ(manager.shown[0], "file:///tmp/some%20folder/Orvanti%20diagnostics.txt");
    // When the manager answers, the opener is not called and no new alert appears.
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(alerts.shown().size(), 1u);

    // Unregistered so later tests on the same private bus find no file manager.
    bus.unregisterService("org.freedesktop.FileManager1");
    QDBusConnection::disconnectFromBus("file-manager");
}

TEST_F(Files, EveryMonitorHasAScreenAndAPanelInsetsItsTop) {
    x11::X11DisplaySource source(*x11);
    desktop::QtScreenLookup lookup(source);
    const auto screens = source.screens();
    // The fixture's X session is expected to have two RandR monitors.
    ASSERT_EQ(screens.size(), 2u);
    for (const auto& s : screens) {
        const Display display{s.id, s.uuid.value_or(""), s.name, s.bounds};
        ASSERT_TRUE(lookup.hasScreen(display)) << s.name;
        // Each screen found for a monitor is the Qt screen with the output's name.
        EXPECT_EQ(lookup.screen(display)->name().toStdString(), s.handle.name);
        // With no panel running, no monitor has a top inset.
        EXPECT_EQ(lookup.topInset(display), 0);
    }
    // A 32-pixel panel along the top of the left monitor.
    QProcess panel;
    // A dock with a partial strut is what reserves space at the top of the screen.
    panel.start("trayer",
                {"--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "200",
                 "--height", "32", "--SetDockType", "true", "--SetPartialStrut", "true"});
    ASSERT_TRUE(panel.waitForStarted(5000));
    const auto& left = screens.front();
    const Display leftDisplay{left.id, left.uuid.value_or(""), left.name, left.bounds};
    // Polled, because the strut reaches the lookup only once the window manager has handled the
    // dock.
    EXPECT_TRUE(waitUntil([&] { return lookup.topInset(leftDisplay) == 32; }));
    panel.terminate();
    panel.waitForFinished(5000);

    // An unknown display yields no screen and an inset of 0 rather than an error.
    const Display gone{999, "gone", "GONE", Rect(0, 0, 10, 10)};
    EXPECT_FALSE(lookup.hasScreen(gone));
    EXPECT_EQ(lookup.topInset(gone), 0);
}

}  // namespace
}  // namespace orvanti::testing

#include "file_and_screen_test.moc"
