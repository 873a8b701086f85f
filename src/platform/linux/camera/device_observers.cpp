#include "platform/linux/camera/device_observers.h"

#include <utility>

namespace orvanti::v4l2 {

Subscription DeviceObservers::add(std::function<void(platform::CameraEvent)> fn) {
    std::lock_guard lock(mutex_);
    const auto id = next_++;
    list_.emplace(id, std::make_shared<Handler>(std::move(fn)));
    return Subscription([weak = weak_from_this(), id] {
        if (const auto self = weak.lock()) {
            std::lock_guard lock(self->mutex_);
            self->list_.erase(id);
        }
    });
}

void DeviceObservers::notify(const platform::CameraEvent& event) {
    std::lock_guard lock(mutex_);
    // Observers added by a call hear the next event, not this one.
    const auto end = next_;
    for (auto it = list_.begin(); it != list_.end() && it->first < end;) {
        const auto id = it->first;
        // Held, and the next one looked up afresh: the call may end any subscription, this
        // one included.
        const auto handler = it->second;
        (*handler)(event);
        it = list_.upper_bound(id);
    }
}

}  // namespace orvanti::v4l2
