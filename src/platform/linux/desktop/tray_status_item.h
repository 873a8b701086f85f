#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <string>

#include "platform/linux/desktop/tray_hosts.h"
#include "platform/status_item.h"

class QMenu;

namespace orvanti::desktop {

// The status item as an icon in the desktop's tray, with a menu built from the model. Status
// areas that speak StatusNotifierItem over D-Bus may open the menu without announcing it, so
// there the item says it does not announce the opening. The icon shows with its first symbol; a
// left click opens the menu as a right click does. Main thread only; needs a QApplication.
//
// The tray icon is made only once a status area is there (TrayHosts follows both kinds), since
// Qt chooses between StatusNotifierItem and XEmbed once per process, when the first icon is
// made: made earlier, an icon would never show in a StatusNotifierItem host that starts later.
// Once made, Qt docks it again in a status area that restarts.
class TrayStatusItem final : public QObject, public platform::StatusItem {
    Q_OBJECT

public:
    explicit TrayStatusItem(QObject* parent = nullptr);
    // Shows `symbol` at once, as setIcon() does: the icon docks while the program goes on starting.
    explicit TrayStatusItem(const std::string& symbol, QObject* parent = nullptr);
    ~TrayStatusItem() override;

    void setIcon(const std::string& symbol) override;
    void setMenu(platform::MenuModel model) override;
    void setMenuWillOpen(std::function<void()> handler) override;
    bool trayAvailable() const override;
    void setTrayChanged(std::function<void()> handler) override;
    bool announcesMenuOpening() const override;

    // Only once a status area came (trayAvailable()).
    QSystemTrayIcon& trayIcon() { return *tray_; }
    QMenu& menu() { return *menu_; }

    // The icon of a status symbol, drawn from its SVG at the usual tray sizes; null when the
    // symbol is unknown.
    static QIcon icon(const std::string& symbol);
    // The key sequence of a key equivalent, command as Meta; none for an empty key or one that is
    // not a single character.
    static QKeySequence keySequence(const platform::KeyEquivalent& key);
    // What a key equivalent reads as in the menu, the way running text writes it
    // ("Shift+Super+G", "Super+,"); empty when it has no key sequence.
    static QString shortcutText(const platform::KeyEquivalent& key);
    // Replaces the menu's entries with the model's; actions run when their entry is triggered.
    // A menu that Qt draws shows each key equivalent as shortcutText() (Qt itself would write
    // "Meta+Shift+G"); one exported to a StatusNotifierItem host carries only the key sequence,
    // which the host writes in its own words.
    static void fill(QMenu& menu, const platform::MenuModel& model, bool drawnByQt = true);

private:
    void hostsChanged();
    void makeTrayIcon();

    std::unique_ptr<QMenu> menu_;  // the tray icon does not own its menu
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<TrayHosts> hosts_;
    std::function<void()> willOpen_;
    std::function<void()> trayChanged_;
    std::string symbol_;           // the latest, shown once the icon is made
    bool statusNotifier_ = false;  // the icon was made for a StatusNotifierItem host
    bool available_ = false;       // as last reported
};

}  // namespace orvanti::desktop
