/*
 * Implements the Linux save flow. choose shows Qt's own save dialog in the Desktop or home folder
 * and hands the picked path, or none, to its callback exactly once. write stores the contents
 * through QSaveFile and shows a warning alert if any step fails. reveal asks the session bus's
 * FileManager1 service to show the file; on an error or with no bus it opens the file's folder
 * with the injected opener, and if that fails too it shows an alert naming the path. The D-Bus
 * reply handler captures this.
 */
#include "platform/linux/desktop/desktop_file_saver.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <memory>

namespace orvanti::desktop {

// An empty openFolder is replaced by QDesktopServices::openUrl, whose result tells whether
// anything opened the folder.
DesktopFileSaver::DesktopFileSaver(platform::Alerts& alerts, QDBusConnection bus,
                                   std::function<bool(const QUrl&)> openFolder)
    : alerts_(alerts),
      bus_(std::move(bus)),
      openFolder_(openFolder ? std::move(openFolder)
                             : [](const QUrl& url) { return QDesktopServices::openUrl(url); }) {}

QString DesktopFileSaver::startFolder() {
    QString home = QDir::homePath();
    // The desktop folder as the user's XDG directories name it (~/Desktop unless renamed).
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // An empty location, one equal to the home folder, or one that is not an existing directory
    // all fall back to home.
    if (!desktop.isEmpty() && QDir(desktop) != QDir(home) && QFileInfo(desktop).isDir()) {
        return desktop;
    }
    return home;
}

void DesktopFileSaver::choose(platform::SavePanel panel,
                              std::function<void(std::optional<std::string> path)> chosen) {
    // The dialog has no parent and is deleted on close, so it owns itself. open() below does not
    // block, so choose returns before the user answers.
    auto* dialog = new QFileDialog(nullptr, "Save");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDirectory(startFolder());
    dialog->selectFile(QString::fromStdString(panel.suggestedName));
    if (!panel.message.empty()) {
        // The message goes into the dialog's grid layout; if the layout is not a QGridLayout, the
        // message is not shown.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
            auto* label = new QLabel(QString::fromStdString(panel.message), dialog);
            label->setObjectName("orvanti_save_message");
            // The message is shown as plain text, never read as markup.
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            // The label is appended as a new last row spanning every column: in a grid of 4 rows
            // and 3 columns it lands at row 4, columns 0 to 2.
            grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    // Exactly one answer, whichever way the dialog ends.
    auto answer =
        std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(chosen));
    // Accepting emits fileSelected before finished. std::exchange empties the shared slot on first
    // use, so the later finished call finds it null. Cancelling emits only finished, which gives
    // nullopt.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answer](const QString& file) {
        if (auto fn = std::exchange(*answer, nullptr)) fn(file.toStdString());
    });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [answer](int) {
        if (auto fn = std::exchange(*answer, nullptr)) fn(std::nullopt);
    });
    dialog->open();
    // raise and activateWindow bring the parentless dialog to the front.
    dialog->raise();
    dialog->activateWindow();
}

bool DesktopFileSaver::write(const std::string& path, std::string_view contents,
                             const std::string& failureTitle) {
    QSaveFile file(QString::fromStdString(path));
    // Each step short-circuits: a failed open skips the write, and a short write skips commit. The
    // target is replaced only when every byte was written and commit succeeded.
    const bool ok = file.open(QIODevice::WriteOnly) &&
                    file.write(contents.data(), static_cast<qint64>(contents.size())) ==
                        static_cast<qint64>(contents.size()) &&
                    file.commit();
    if (ok) return true;
    QString reason = file.errorString();
    // errorString can be empty, for example after a short write with no device error, so a generic
    // reason is shown instead.
    if (reason.isEmpty()) reason = "The file could not be written.";
    // Drops the temporary file so that a partial write never replaces the target.
    file.cancelWriting();
    // No dismissal callback is given; write returns false at once, without waiting for the alert.
    alerts_.show({failureTitle, reason.toStdString(), "OK", platform::Alert::Style::warning},
                 nullptr);
    return false;
}

platform::Alert DesktopFileSaver::savedAlert(const std::string& path) {
    return {"File Saved",
            "The file was saved as " + path + ". No file manager could be opened to show it.",
            "OK"};
}

void DesktopFileSaver::openFolderOf(const QString& file) {
    // Qt finds no launcher (xdg-open) on a desktop without one: then at least say where it is.
    if (!openFolder_(QUrl::fromLocalFile(QFileInfo(file).absolutePath()))) {
        alerts_.show(savedAlert(file.toStdString()), nullptr);
    }
}

void DesktopFileSaver::reveal(const std::string& path) {
    const QString file = QString::fromStdString(path);
    auto call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1",
                                               "/org/freedesktop/FileManager1",
                                               "org.freedesktop.FileManager1", "ShowItems");
    // ShowItems takes a list of file URIs and a startup id, sent here as an empty string.
    call << QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)} << QString();
    // Without a session bus, the folder opener is tried directly.
    if (!bus_.isConnected()) {
        openFolderOf(file);
        return;
    }
    // The saver lives as long as the program's event loop, which runs this.
    auto* watch = new QDBusPendingCallWatcher(bus_.asyncCall(call, 5000));
    QObject::connect(watch, &QDBusPendingCallWatcher::finished, watch,
                     [this, file](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         // A successful reply ends here; only an error or a timeout falls back to
                         // opening the folder.
                         if (w->isError()) openFolderOf(file);
                     });
}

}  // namespace orvanti::desktop
