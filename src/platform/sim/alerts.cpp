/*
 * Keeps every shown alert in shown_, and pairs each open one with its callback in open_ until
 * dismiss() removes the oldest.
 */
#include "platform/sim/alerts.h"

namespace orvanti::sim {

void Alerts::show(platform::Alert alert, std::function<void()> dismissed) {
    shown_.push_back(alert);
    open_.push_back({std::move(alert), std::move(dismissed)});
}

std::vector<platform::Alert> Alerts::open() const {
    std::vector<platform::Alert> list;
    for (const auto& o : open_) list.push_back(o.alert);
    return list;
}

bool Alerts::dismiss() {
    if (open_.empty()) return false;
    // The callback is taken out and its entry erased before it runs, so the callback may itself
    // show another alert.
    auto dismissed = std::move(open_.front().dismissed);
    open_.erase(open_.begin());
    if (dismissed) dismissed();
    return true;
}

}  // namespace orvanti::sim
