#pragma once

#include <vector>

namespace orvanti {

class ManualExecutor;

// Two time lines: media() is monotonic seconds (the pipeline, filters, classifier, frame pacing and
// permission cache use it), wall() is seconds since the Unix epoch (dates in the tracking log and
// the calibration's dot timing).
class Clock {
public:
    virtual ~Clock() = default;
    virtual double media() const = 0;
    virtual double wall() const = 0;
};

// steady_clock and system_clock.
class SystemClock final : public Clock {
public:
    double media() const override;
    double wall() const override;
};

// Virtual time for tests. advance() moves both time lines together and runs, in time order, every
// task of the attached ManualExecutors that falls due on the way, with the clock showing each
// task's due time while it runs.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double media = 1000.0, double wall = 1.8e9) : media_(media), wall_(wall) {}
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    double media() const override { return media_; }
    double wall() const override { return wall_; }

    void advance(double seconds);
    // Runs what is due now without moving time.
    void runDue() { advance(0.0); }

private:
    friend class ManualExecutor;
    void attach(ManualExecutor* executor);
    void detach(ManualExecutor* executor);
    unsigned long long nextSequence() { return sequence_++; }

    double media_;
    double wall_;
    unsigned long long sequence_ = 0;
    std::vector<ManualExecutor*> executors_;
};

}  // namespace orvanti
