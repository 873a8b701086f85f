#include "platform/sim/status_item.h"

namespace orvanti::sim {

const platform::MenuModel& StatusItem::openMenu() {
    if (announces && willOpen_) {
        auto handler = willOpen_;  // it may replace itself
        handler();
    }
    return menu_;
}

void StatusItem::setAvailable(bool value) {
    if (value == available) return;
    available = value;
    if (auto handler = trayChanged_) handler();
}

bool StatusItem::choose(const std::string& title) {
    const auto* item = menu_.find(title);
    if (!item || !item->enabled || !item->action) return false;
    auto action = item->action;  // the action may replace the menu that holds it
    action();
    return true;
}

}  // namespace orvanti::sim
