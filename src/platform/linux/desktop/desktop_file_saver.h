#pragma once

#include <QDBusConnection>
#include <QString>
#include <QUrl>
#include <functional>

#include "platform/alerts.h"
#include "platform/file_saver.h"

namespace orvanti::desktop {

// The save panel is Qt's own file dialog (so the panel's message can be shown in it), opening in
// the user's Desktop folder, else the home folder. Writes go through QSaveFile. Revealing asks the
// desktop's file manager over D-Bus (org.freedesktop.FileManager1) to show the file selected, and
// opens its folder when no file manager answers; when that fails too, an alert says where the
// file is. Main thread only; needs a QApplication.
class DesktopFileSaver final : public platform::FileSaver {
public:
    // openFolder: opens a folder in the desktop's file manager, false when nothing could.
    explicit DesktopFileSaver(platform::Alerts& alerts,
                              QDBusConnection bus = QDBusConnection::sessionBus(),
                              std::function<bool(const QUrl&)> openFolder = {});

    void choose(platform::SavePanel panel,
                std::function<void(std::optional<std::string> path)> chosen) override;
    bool write(const std::string& path, std::string_view contents,
               const std::string& failureTitle) override;
    void reveal(const std::string& path) override;

    // Where the panel opens: the Desktop folder when it exists, else the home folder.
    static QString startFolder();
    // What the user is told when nothing could show the saved file.
    static platform::Alert savedAlert(const std::string& path);

private:
    void openFolderOf(const QString& file);

    platform::Alerts& alerts_;
    QDBusConnection bus_;
    std::function<bool(const QUrl&)> openFolder_;
};

}  // namespace orvanti::desktop
