/*
 * Tests the desktop file saver against a temporary home folder, recording alerts through the sim
 * alert sink instead of showing them. SetUp points HOME and XDG_CONFIG_HOME into the temporary
 * folder and TearDown restores them. The saver is given a D-Bus connection that was never opened.
 * The tests check that writes replace the whole file, that failures raise a warning with a reason,
 * where the save panel starts, and that the panel answers once with a path or nothing.
 */
#include "platform/linux/desktop/desktop_file_saver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <optional>
#include <string>

#include "platform/sim/alerts.h"
#include "widget_application.h"

namespace orvanti {
namespace {

using desktop::DesktopFileSaver;

QString read(const QString& path) {
    QFile f(path);
    // An unreadable file yields a marker text, so a missing file fails the comparison instead of
    // matching an empty string.
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return QString::fromUtf8(f.readAll());
}

class DesktopFileSaverTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::widgetApplication();
        ASSERT_TRUE(dir.isValid());
        oldHome = qgetenv("HOME");
        oldConfig = qgetenv("XDG_CONFIG_HOME");
        // startFolder and the panel read these variables, so each test sees an empty home until it
        // creates Desktop.
        qputenv("HOME", dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/.config").toUtf8());
    }
    void TearDown() override {
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
    }

    QTemporaryDir dir;
    QByteArray oldHome, oldConfig;
    sim::Alerts alerts;
    // The name refers to a D-Bus connection that was never opened, so it is not connected.
    DesktopFileSaver saver{alerts, QDBusConnection(QStringLiteral("no bus"))};
};

TEST_F(DesktopFileSaverTest, WritesReplaceWholeAndFailuresSayWhy) {
    const QString path = dir.path() + "/Orvanti diagnostics.txt";
    ASSERT_TRUE(saver.write(path.toStdString(), "first version, longer", "Couldn't save"));
    ASSERT_TRUE(saver.write(path.toStdString(), "second", "Couldn't save"));
    // The shorter second write leaves no tail of the longer first one.
    EXPECT_EQ(read(path), "second");
    EXPECT_TRUE(alerts.shown().empty());

    const QString nowhere = dir.path() + "/no such folder/file.txt";
    EXPECT_FALSE(saver.write(nowhere.toStdString(), "x", "Couldn't save diagnostics"));
    ASSERT_EQ(alerts.open().size(), 1u);
    EXPECT_EQ(alerts.open()[0].title, "Couldn't save diagnostics");
    EXPECT_FALSE(alerts.open()[0].informativeText.empty()) << "the reason is shown";
    EXPECT_EQ(alerts.open()[0].style, platform::Alert::Style::warning) << "a failure warns";
    // The Hidden filter would also list leftover dot-files from a failed or replaced write.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"Orvanti diagnostics.txt"})
        << "no temporary file is left behind";
}

TEST_F(DesktopFileSaverTest, ThePanelOpensOnTheDesktopElseAtHome) {
    // With no Desktop folder yet, the start folder is the home folder.
    EXPECT_EQ(QDir(DesktopFileSaver::startFolder()), QDir(dir.path()));
    ASSERT_TRUE(QDir(dir.path()).mkdir("Desktop"));
    EXPECT_EQ(QDir(DesktopFileSaver::startFolder()), QDir(dir.path() + "/Desktop"));
}

TEST_F(DesktopFileSaverTest, ThePanelAnswersOnceWithThePathOrNothing) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("Desktop"));
    std::vector<std::optional<std::string>> answers;
    auto find = [] {
        for (auto* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
        }
        return static_cast<QFileDialog*>(nullptr);
    };

    saver.choose({"Orvanti diagnostics.txt", "Email this file."},
                 [&](const std::optional<std::string>& p) { answers.push_back(p); });
    auto* dialog = find();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QDir(dialog->directory()), QDir(dir.path() + "/Desktop"));
    auto* message = dialog->findChild<QLabel*>("orvanti_save_message");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "Email this file.");
    dialog->reject();
    // Runs pending deferred deletions so a closed dialog is destroyed before the next choose opens
    // another.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    saver.choose({"Orvanti diagnostics.txt", ""},
                 [&](const std::optional<std::string>& p) { answers.push_back(p); });
    dialog = find();
    ASSERT_NE(dialog, nullptr);
    // The panel starts with the suggested name already selected in the Desktop folder.
    EXPECT_EQ(dialog->selectedFiles().value(0), dir.path() + "/Desktop/Orvanti diagnostics.txt");
    static_cast<QDialog*>(dialog)->accept();  // the dialog's own accept, as its Save button
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_EQ(answers.size(), 2u);
    // The rejected panel answered with no path; the accepted one answered with the full path.
    EXPECT_EQ(answers[0], std::nullopt);
    ASSERT_TRUE(answers[1]);
    EXPECT_EQ(QString::fromStdString(*answers[1]),
              QDir(dir.path() + "/Desktop").filePath("Orvanti diagnostics.txt"));
}

}  // namespace
}  // namespace orvanti
