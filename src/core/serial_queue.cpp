#include "core/serial_queue.h"

#include <pthread.h>

#include <algorithm>

namespace orvanti {

SerialQueue::SerialQueue(std::string name)
    : name_(std::move(name)), worker_([this] {
          // The system's tools (top, perf, /proc) tell the queue's thread by its name; the
          // kernel keeps 15 characters of it.
          pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
          run();
      }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void SerialQueue::post(Task fn) {
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(fn));
    }
    wake_.notify_one();
}

TaskHandle SerialQueue::after(double seconds, Task fn) {
    return schedule(seconds, false, std::move(fn));
}

TaskHandle SerialQueue::every(double seconds, Task fn) {
    return schedule(seconds, true, std::move(fn));
}

TaskHandle SerialQueue::schedule(double seconds, bool repeat, Task fn) {
    using namespace std::chrono;
    auto delay = duration_cast<nanoseconds>(duration<double>(std::max(0.0, seconds)));
    if (repeat) delay = std::max(delay, nanoseconds(1000));
    auto token = std::make_shared<CancelToken>();
    {
        std::lock_guard lock(mutex_);
        timers_.push_back(Timer{steady_clock::now() + delay, sequence_++,
                                repeat ? delay : nanoseconds::zero(),
                                std::make_shared<Task>(std::move(fn)), token});
    }
    wake_.notify_one();
    return TaskHandle(token);
}

void SerialQueue::run() {
    // Named for top, debuggers and /proc, which keep 15 characters.
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    std::unique_lock lock(mutex_);
    for (;;) {
        std::erase_if(timers_, [](const Timer& t) { return t.token->cancelled.load(); });
        // Move due timers onto the ready queue in due order.
        const auto now = std::chrono::steady_clock::now();
        std::sort(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
            return a.due < b.due || (a.due == b.due && a.sequence < b.sequence);
        });
        while (!stopping_ && !timers_.empty() && timers_.front().due <= now) {
            Timer timer = std::move(timers_.front());
            timers_.erase(timers_.begin());
            auto fn = timer.fn;
            auto token = timer.token;
            ready_.push_back([fn, token] {
                if (!token->cancelled) (*fn)();
            });
            if (timer.interval.count() > 0) {
                // A timer that fell behind skips the missed ticks, as run-loop timers do.
                timer.due += timer.interval;
                if (timer.due <= now) timer.due = now + timer.interval;
                timer.sequence = sequence_++;
                timers_.push_back(std::move(timer));
            }
        }
        if (!ready_.empty()) {
            Task task = std::move(ready_.front());
            ready_.pop_front();
            lock.unlock();
            task();
            task = nullptr;  // destroy captures outside the lock
            lock.lock();
            continue;
        }
        if (stopping_) return;
        if (timers_.empty()) {
            wake_.wait(lock);
        } else {
            // A copy: while waiting the lock is released and a new timer may move the vector.
            const auto due = timers_.front().due;
            wake_.wait_until(lock, due);
        }
    }
}

}  // namespace orvanti
