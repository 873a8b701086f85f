/*
 * Keeps one id-keyed handler table per event kind, held by shared pointer so subscriptions can
 * outlive this object. The test fires events and records input times, which the core reads back as
 * ages on the clock.
 */
#include "platform/sim/system_events.h"

namespace orvanti::sim {

template <class Fn>
Subscription SystemEvents::add(const std::shared_ptr<Handlers<Fn>>& handlers, Fn fn) {
    // Ids only grow, so an ended id is never reused and a late cancel cannot remove a newer
    // handler.
    const auto id = handlers->nextId++;
    handlers->list.emplace(id, std::make_shared<Fn>(std::move(fn)));
    // The subscription holds only a weak pointer, so cancelling after SystemEvents is gone does
    // nothing.
    std::weak_ptr<Handlers<Fn>> weak = handlers;
    return Subscription([weak, id] {
        if (auto h = weak.lock()) h->list.erase(id);
    });
}

template <class Fn, class... Args>
void SystemEvents::call(const std::shared_ptr<Handlers<Fn>>& handlers, const Args&... args) {
    // A handler may end subscriptions while it runs: walk a snapshot, skip the ended ones.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, fn] : handlers->list) ids.push_back(id);
    for (auto id : ids) {
        auto it = handlers->list.find(id);
        if (it == handlers->list.end()) continue;
        // Copying the shared pointer keeps the handler alive while it runs, even if it ends its
        // own subscription.
        auto fn = it->second;
        (*fn)(args...);
    }
}

Subscription SystemEvents::observe(std::function<void(platform::SystemEvent)> handler) {
    return add(events_, std::move(handler));
}

Subscription SystemEvents::observeLeftMouseDown(std::function<void(std::optional<Point>)> handler) {
    return add(clicks_, std::move(handler));
}

std::optional<double> SystemEvents::secondsSinceLastEvent(platform::InputEventType type) const {
    auto it = last_.find(type);
    if (it == last_.end()) return std::nullopt;
    // The age is media time now minus the stamp of the last input() of that type, e.g. 12.5 − 10 =
    // 2.5 seconds.
    return clock_.media() - it->second;
}

void SystemEvents::fire(platform::SystemEvent event) {
    call(events_, event);
}

void SystemEvents::fireLeftMouseDown(std::optional<Point> location) {
    // Stamped before the observers run, so a handler asking for the age of left-mouse-down input
    // already sees this click.
    input(platform::InputEventType::leftMouseDown);
    call(clicks_, location);
}

}  // namespace orvanti::sim
