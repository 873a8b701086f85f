#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "core/published.h"
#include "platform/camera.h"

namespace orvanti::v4l2 {

// The observers of camera connections, called on the udev monitor thread. An observer may end
// any subscription while being called, its own included; ending one from another thread waits
// for a call in progress, and no call starts after it.
class DeviceObservers : public std::enable_shared_from_this<DeviceObservers> {
public:
    [[nodiscard]] Subscription add(std::function<void(platform::CameraEvent)> fn);
    void notify(const platform::CameraEvent& event);

private:
    using Handler = std::function<void(platform::CameraEvent)>;
    std::recursive_mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<Handler>> list_;
    std::uint64_t next_ = 0;
};

}  // namespace orvanti::v4l2
