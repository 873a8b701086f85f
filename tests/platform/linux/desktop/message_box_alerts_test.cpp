#include "platform/linux/desktop/message_box_alerts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "platform/linux/desktop/package_manager_updater.h"
#include "widget_application.h"

namespace orvanti {
namespace {

QMessageBox* openBox() {
    for (auto* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    }
    return nullptr;
}

TEST(MessageBoxAlertsTest, ShowsWithoutBlockingAndReportsTheDismissal) {
    testing::widgetApplication();
    desktop::MessageBoxAlerts alerts;
    int dismissed = 0;
    alerts.show({"Couldn't save diagnostics", "<b>Disk</b> full & more", "OK"},
                [&] { ++dismissed; });
    auto* box = openBox();
    ASSERT_NE(box, nullptr) << "show() returns with the box open";
    EXPECT_EQ(box->text(), "Couldn't save diagnostics");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->text(), "<b>Disk</b> full & more");
    EXPECT_EQ(informative->textFormat(), Qt::PlainText) << "never read as markup";
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons()[0]->text(), "OK");
    EXPECT_EQ(dismissed, 0);

    box->buttons()[0]->click();
    EXPECT_EQ(dismissed, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(openBox(), nullptr);
}

TEST(MessageBoxAlertsTest, TheUpdaterSaysWhereUpdatesComeFrom) {
    testing::widgetApplication();
    desktop::MessageBoxAlerts alerts;
    desktop::PackageManagerUpdater updater(alerts);
    updater.checkForUpdates();
    auto* box = openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_NE(box->informativeText().indexOf("package manager"), -1);
    box->buttons()[0]->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace orvanti
