#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/status_item.h"

namespace orvanti::sim {

// Records the symbols and the menu it is given; openMenu() and choose() play the user.
class StatusItem final : public platform::StatusItem {
public:
    void setIcon(const std::string& symbol) override { icons_.push_back(symbol); }
    void setMenu(platform::MenuModel model) override {
        menu_ = std::move(model);
        ++menuSets_;
    }
    void setMenuWillOpen(std::function<void()> handler) override { willOpen_ = std::move(handler); }
    bool trayAvailable() const override { return available; }
    void setTrayChanged(std::function<void()> handler) override {
        trayChanged_ = std::move(handler);
    }
    bool announcesMenuOpening() const override { return announces; }

    // The current symbol; empty before the first.
    std::string icon() const { return icons_.empty() ? std::string() : icons_.back(); }
    const std::vector<std::string>& iconHistory() const { return icons_; }
    const platform::MenuModel& menu() const { return menu_; }
    int menuSets() const { return menuSets_; }

    // The user opens the menu: the will-open handler runs first where the desktop announces the
    // opening. Gives the menu as then shown.
    const platform::MenuModel& openMenu();
    // The user chooses the enabled item with that title from the open menu: its action runs.
    // False when there is no such enabled item with an action.
    bool choose(const std::string& title);
    // A status area comes or goes, and the item says so.
    void setAvailable(bool value);

    bool available = true;
    bool announces = true;

private:
    std::vector<std::string> icons_;
    platform::MenuModel menu_;
    int menuSets_ = 0;
    std::function<void()> willOpen_;
    std::function<void()> trayChanged_;
};

}  // namespace orvanti::sim
