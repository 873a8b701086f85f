#pragma once

#include <functional>
#include <string>

#include "platform/menu_model.h"

namespace orvanti::platform {

// The symbols the status item shows.
namespace status_symbol {
inline constexpr const char* eye = "eye";
inline constexpr const char* warning = "eye.trianglebadge.exclamationmark";
inline constexpr const char* slash = "eye.slash";
}  // namespace status_symbol

// The program's icon in the desktop's status area (tray) and its menu. Main thread only.
class StatusItem {
public:
    virtual ~StatusItem() = default;

    // Shows the named symbol (status_symbol); the item appears with its first one.
    virtual void setIcon(const std::string& symbol) = 0;
    // Replaces the whole menu.
    virtual void setMenu(MenuModel model) = 0;
    // Called just before the menu opens, where the desktop says so; the handler may call
    // setMenu() and the menu then opens with the new model.
    virtual void setMenuWillOpen(std::function<void()> handler) = 0;

    // Whether the desktop has a status area that shows the item now.
    virtual bool trayAvailable() const = 0;
    // Called on the main thread each time trayAvailable() changes: a status area came (the item
    // shows there with its latest symbol and menu) or went.
    virtual void setTrayChanged(std::function<void()> handler) = 0;
    // Whether the menu's opening is announced through setMenuWillOpen(). Some status areas open
    // the menu they were last given without asking; the menu must then be kept current whenever
    // what it shows changes.
    virtual bool announcesMenuOpening() const = 0;
};

}  // namespace orvanti::platform
