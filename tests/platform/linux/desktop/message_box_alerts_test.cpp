/*
 * Checks the desktop alert path on the offscreen widget platform: MessageBoxAlerts::show opens a
 * QMessageBox and returns at once, and the dismissal callback runs only when the box's one button
 * is clicked. The title, informative text and button label must reach the box unchanged, with
 * markup-like text shown as plain text. A second test passes PackageManagerUpdater::alert
 * executable paths built inside a temporary tree and checks which title and wording it picks. It
 * then runs checkForUpdates against real MessageBoxAlerts to see that alert on screen. Each test
 * ends by clicking the button and flushing deferred deletes so no box outlives it.
 */
#include "platform/linux/desktop/message_box_alerts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "platform/linux/desktop/package_manager_updater.h"
#include "scratch.h"
#include "widget_application.h"

namespace orvanti {
namespace {

// Returns the first visible top-level QMessageBox, or null, so a test can tell whether show() left
// a box open and whether dismissal closed it.
QMessageBox* openBox() {
    for (auto* w : QApplication::topLevelWidgets()) {
        // The visibility check leaves out a box that is hidden but not yet deleted.
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    }
    return nullptr;
}

TEST(MessageBoxAlertsTest, ShowsWithoutBlockingAndReportsTheDismissal) {
    // Makes the process's single QApplication if none exists yet, since no widget can be built
    // without it.
    testing::widgetApplication();
    desktop::MessageBoxAlerts alerts;
    int dismissed = 0;
    // The informative text holds markup and an ampersand so that a rich-text or mnemonic reading
    // would show up as a changed string below.
    alerts.show({"Couldn't save diagnostics", "<b>Disk</b> full & more", "OK",
                 platform::Alert::Style::warning},
                [&] { ++dismissed; });
    auto* box = openBox();
    ASSERT_NE(box, nullptr) << "show() returns with the box open";
    EXPECT_EQ(box->text(), "Couldn't save diagnostics");
    EXPECT_EQ(box->icon(), QMessageBox::Warning) << "a failure warns";
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // QMessageBox has no accessor for the informative label's text format, so the test finds the
    // label by Qt's object name.
    auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->text(), "<b>Disk</b> full & more");
    EXPECT_EQ(informative->textFormat(), Qt::PlainText) << "never read as markup";
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons()[0]->text(), "OK");
    // No call yet: showing the box must neither block nor count as a dismissal.
    EXPECT_EQ(dismissed, 0);

    box->buttons()[0]->click();
    EXPECT_EQ(dismissed, 1);
    // Delivers pending DeferredDelete events without running an event loop, so a box scheduled for
    // deletion on close no longer counts as open.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(openBox(), nullptr);
}

TEST(MessageBoxAlertsTest, TheUpdaterSaysWhereUpdatesComeFrom) {
    testing::widgetApplication();
    // A source checkout: no package owns a program built in it.
    testing::TempDir tree;
    // A tree that looks like a checkout: scripts/run and CMakeLists.txt at its root, with the
    // executable under build/release.
    const auto checkout = tree.path() / "orvanti";
    std::filesystem::create_directories(checkout / "scripts");
    std::filesystem::create_directories(checkout / "build" / "release");
    std::ofstream(checkout / "scripts" / "run") << "#!/bin/sh\n";
    std::ofstream(checkout / "CMakeLists.txt") << "\n";
    // A look-alike folder with scripts/run but no CMakeLists.txt, which must not count as a
    // checkout.
    std::filesystem::create_directories(tree.path() / "elsewhere" / "scripts");
    std::ofstream(tree.path() / "elsewhere" / "scripts" / "run") << "\n";  // no CMakeLists.txt

    struct Case {
        std::string executable;
        const char* title;
        std::string says;
    };
    // The plain build path, the same path through a '..' detour that must still resolve to the
    // checkout, the look-alike folder, a system path and an empty path; the last three all get the
    // system wording.
    const Case cases[] = {
        {(checkout / "build" / "release" / "orvanti").string(),
         "Updates Come with Your Source Checkout", "source checkout in " + checkout.string()},
        {(checkout / "build" / "release" / ".." / "release" / "orvanti").string(),
         "Updates Come with Your Source Checkout", "rebuild and start it with scripts/run"},
        {(tree.path() / "elsewhere" / "orvanti").string(), "Updates Come with Your System",
         "package manager"},
        {"/usr/bin/orvanti", "Updates Come with Your System", "package manager"},
        {"", "Updates Come with Your System", "package manager"},
    };
    for (const auto& c : cases) {
        const auto alert = desktop::PackageManagerUpdater::alert(c.executable);
        EXPECT_EQ(alert.title, c.title) << c.executable;
        // Only a substring is checked, so the wording around it may change without breaking the
        // test.
        EXPECT_NE(alert.informativeText.find(c.says), std::string::npos)
            << c.executable << ": " << alert.informativeText;
    }

    desktop::MessageBoxAlerts alerts;
    // Built with the first case's executable, so the alert on screen must carry that case's
    // checkout title.
    desktop::PackageManagerUpdater updater(alerts, cases[0].executable);
    updater.checkForUpdates();
    auto* box = openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Updates Come with Your Source Checkout");
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_NE(box->informativeText().indexOf("scripts/run"), -1);
    // Closes the box and flushes its deletion so it does not carry over into later tests.
    box->buttons()[0]->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace orvanti
