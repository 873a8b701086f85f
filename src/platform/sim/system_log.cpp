/*
 * Records each category and line under a mutex; lines() returns a copy, so readers never see a
 * vector mid-append.
 */
#include "platform/sim/system_log.h"

namespace orvanti::sim {

void SystemLog::write(std::string_view category, std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.push_back({std::string(category), std::string(line)});
}

std::vector<SystemLog::Line> SystemLog::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

}  // namespace orvanti::sim
