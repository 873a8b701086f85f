#pragma once

#include <string_view>

namespace orvanti::platform {

// The operating system's log. Each facility of the platform is one small interface like this one,
// with a real implementation in platform/linux and a simulation in platform/sim.
class SystemLog {
public:
    virtual ~SystemLog() = default;
    // One line under a category; safe to call from any thread.
    virtual void write(std::string_view category, std::string_view line) = 0;
};

}  // namespace orvanti::platform
