#pragma once

#include <optional>
#include <vector>

#include "core/clock.h"
#include "core/executor.h"

namespace orvanti {

// A test executor on virtual time: nothing runs until the ManualClock it is attached to advances
// (or runDue() is called). Due tasks run in time order, FIFO among equal times; tasks posted while
// running run in the same advance when they fall due.
class ManualExecutor final : public Executor {
public:
    explicit ManualExecutor(ManualClock& clock);
    ~ManualExecutor() override;
    ManualExecutor(const ManualExecutor&) = delete;
    ManualExecutor& operator=(const ManualExecutor&) = delete;

    void post(Task fn) override;
    [[nodiscard]] TaskHandle after(double seconds, Task fn) override;
    [[nodiscard]] TaskHandle every(double seconds, Task fn) override;

    // Runs everything due now, without moving time.
    void runDue() { clock_.runDue(); }
    // Tasks waiting, cancelled ones not counted.
    std::size_t pending() const;

private:
    friend class ManualClock;
    struct Entry {
        double time;
        unsigned long long sequence;
        double interval;  // 0 for a one-shot task
        std::shared_ptr<Task> fn;
        std::shared_ptr<CancelToken> token;
    };
    struct Due {
        double time;
        unsigned long long sequence;
    };
    void schedule(double time, double interval, std::shared_ptr<Task> fn,
                  std::shared_ptr<CancelToken> token);
    std::optional<Due> earliest();
    void runEarliest();

    ManualClock& clock_;
    std::vector<Entry> entries_;
};

}  // namespace orvanti
