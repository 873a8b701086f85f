#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/executor.h"

namespace orvanti {

// One worker thread running tasks one at a time in the order they were posted; delayed and
// repeating tasks join the queue when due. Destruction runs the tasks already posted, drops the
// timers that are not yet due, and joins the thread.
class SerialQueue final : public Executor {
public:
    explicit SerialQueue(std::string name);
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(Task fn) override;
    [[nodiscard]] TaskHandle after(double seconds, Task fn) override;
    [[nodiscard]] TaskHandle every(double seconds, Task fn) override;

    const std::string& name() const { return name_; }
    // True on the queue's own thread.
    bool isCurrent() const { return std::this_thread::get_id() == worker_.get_id(); }

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Timer {
        TimePoint due;
        unsigned long long sequence;
        std::chrono::nanoseconds interval;  // zero for a one-shot timer
        std::shared_ptr<Task> fn;
        std::shared_ptr<CancelToken> token;
    };
    TaskHandle schedule(double seconds, bool repeat, Task fn);
    void run();

    std::string name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> ready_;
    std::vector<Timer> timers_;
    unsigned long long sequence_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace orvanti
