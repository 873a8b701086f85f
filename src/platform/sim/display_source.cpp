/*
 * Holds a scripted screen list for tests. setScreens replaces the list and bumps a counter, whose
 * subscribers are the change listeners.
 */
#include "platform/sim/display_source.h"

#include <fmt/format.h>

namespace orvanti::sim {

Subscription DisplaySource::subscribeChanges(std::function<void()> onChange) {
    return changes_.subscribe([fn = std::move(onChange)](int) { fn(); });
}

void DisplaySource::setScreens(std::vector<platform::Screen> screens) {
    screens_ = std::move(screens);
    // The counter gets a new value on every call, so listeners hear of it even when the list is
    // unchanged.
    changes_.set(changes_.value() + 1);
}

platform::Screen DisplaySource::screen(std::uint32_t id, std::string uuid, std::string name,
                                       Rect bounds) {
    return {id, std::move(uuid), std::move(name), bounds, {fmt::format("SIM-{}", id)}};
}

}  // namespace orvanti::sim
