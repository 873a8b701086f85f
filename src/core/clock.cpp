#include "core/clock.h"

#include <algorithm>
#include <chrono>

#include "core/manual_executor.h"

namespace orvanti {

double SystemClock::media() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double SystemClock::wall() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void ManualClock::attach(ManualExecutor* executor) {
    executors_.push_back(executor);
}

void ManualClock::detach(ManualExecutor* executor) {
    std::erase(executors_, executor);
}

void ManualClock::advance(double seconds) {
    const double target = media_ + std::max(0.0, seconds);
    for (;;) {
        // The earliest due task over all executors; ties go to the one scheduled first.
        ManualExecutor* next = nullptr;
        ManualExecutor::Due best{};
        for (ManualExecutor* executor : executors_) {
            auto due = executor->earliest();
            if (due && due->time <= target &&
                (!next || due->time < best.time ||
                 (due->time == best.time && due->sequence < best.sequence))) {
                next = executor;
                best = *due;
            }
        }
        if (!next) break;
        wall_ += best.time - media_;
        media_ = best.time;
        next->runEarliest();
    }
    wall_ += target - media_;
    media_ = target;
}

}  // namespace orvanti
