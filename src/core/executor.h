#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace orvanti {

using Task = std::function<void()>;

// Shared between a scheduled task and its handle; the task checks it before every run.
struct CancelToken {
    std::atomic<bool> cancelled{false};
};

// Owns a delayed or repeating task: destroying or resetting the handle cancels it. A component
// that schedules work on itself keeps the handle in a field, so the work dies with the component.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<CancelToken> token) : token_(std::move(token)) {}
    TaskHandle(TaskHandle&&) noexcept = default;
    TaskHandle& operator=(TaskHandle&& other) noexcept {
        if (this != &other) {
            cancel();
            token_ = std::move(other.token_);
        }
        return *this;
    }
    TaskHandle(const TaskHandle&) = delete;
    TaskHandle& operator=(const TaskHandle&) = delete;
    ~TaskHandle() { cancel(); }

    void cancel() {
        // Move out first: the cancelled task may be the one destroying this handle.
        auto token = std::move(token_);
        if (token) token->cancelled = true;
    }
    // True while the handle holds a task that was not cancelled. A one-shot task that already ran
    // still counts as held.
    bool active() const { return token_ && !token_->cancelled; }

private:
    std::shared_ptr<CancelToken> token_;
};

// A queue of work: the main loop, the camera's serial queue, or a test's manual executor.
class Executor {
public:
    virtual ~Executor() = default;
    // Runs fn soon, after the tasks posted before it.
    virtual void post(Task fn) = 0;
    // Runs fn once after the delay, unless the handle is cancelled first.
    [[nodiscard]] virtual TaskHandle after(double seconds, Task fn) = 0;
    // Runs fn every interval, the first time one interval from now, until cancelled.
    [[nodiscard]] virtual TaskHandle every(double seconds, Task fn) = 0;
};

}  // namespace orvanti
