#include "core/manual_executor.h"

#include <algorithm>

namespace orvanti {

ManualExecutor::ManualExecutor(ManualClock& clock) : clock_(clock) {
    clock_.attach(this);
}

ManualExecutor::~ManualExecutor() {
    clock_.detach(this);
}

void ManualExecutor::schedule(double time, double interval, std::shared_ptr<Task> fn,
                              std::shared_ptr<CancelToken> token) {
    entries_.push_back(
        Entry{time, clock_.nextSequence(), interval, std::move(fn), std::move(token)});
}

void ManualExecutor::post(Task fn) {
    schedule(clock_.media(), 0.0, std::make_shared<Task>(std::move(fn)), nullptr);
}

TaskHandle ManualExecutor::after(double seconds, Task fn) {
    auto token = std::make_shared<CancelToken>();
    schedule(clock_.media() + std::max(0.0, seconds), 0.0, std::make_shared<Task>(std::move(fn)),
             token);
    return TaskHandle(token);
}

TaskHandle ManualExecutor::every(double seconds, Task fn) {
    auto token = std::make_shared<CancelToken>();
    const double interval = std::max(seconds, 1e-9);
    schedule(clock_.media() + interval, interval, std::make_shared<Task>(std::move(fn)), token);
    return TaskHandle(token);
}

std::size_t ManualExecutor::pending() const {
    return static_cast<std::size_t>(std::count_if(
        entries_.begin(), entries_.end(), [](auto& e) { return !e.token || !e.token->cancelled; }));
}

std::optional<ManualExecutor::Due> ManualExecutor::earliest() {
    std::erase_if(entries_, [](const Entry& e) { return e.token && e.token->cancelled; });
    if (entries_.empty()) return std::nullopt;
    auto it = std::min_element(entries_.begin(), entries_.end(), [](auto& a, auto& b) {
        return a.time < b.time || (a.time == b.time && a.sequence < b.sequence);
    });
    return Due{it->time, it->sequence};
}

void ManualExecutor::runEarliest() {
    auto it = std::min_element(entries_.begin(), entries_.end(), [](auto& a, auto& b) {
        return a.time < b.time || (a.time == b.time && a.sequence < b.sequence);
    });
    Entry entry = std::move(*it);
    entries_.erase(it);
    if (entry.interval > 0.0) {
        // Rescheduled before running, so the task may cancel itself through its handle.
        schedule(entry.time + entry.interval, entry.interval, entry.fn, entry.token);
    }
    (*entry.fn)();
}

}  // namespace orvanti
