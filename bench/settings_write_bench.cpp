// What a settings write costs the main thread while the store holds some 300 KB of calibrations
// and saves run in the background: a slider step (one Double) and a learned click (the whole
// calibration table as Data). Also prints how long one full save takes on the saving thread.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "calibration_blob.h"
#include "core/clock.h"
#include "core/manual_executor.h"
#include "platform/linux/session/settings_file.h"
#include "scratch.h"

namespace {

using orvanti::platform::Data;
using Micros = std::chrono::duration<double, std::micro>;

constexpr double kBudgetMicroseconds = 100;

class NoLog final : public orvanti::platform::SystemLog {
public:
    void write(std::string_view, std::string_view) override {}
};

// Calibration-like JSON of about 300 KB.
Data calibrations(double seed) {
    return orvanti::testing::calibrationBlob(seed, 4, 640);
}

struct Fixture {
    Fixture() {
        store = std::make_unique<orvanti::session::SettingsFile>(directory.path() / "settings.json",
                                                                 clock, main, log);
        store->setData("calibrationsByCamera.v1", calibrations(0));
        store->flush();
    }

    orvanti::testing::TempDir directory;
    orvanti::ManualClock clock;
    orvanti::ManualExecutor main{clock};
    NoLog log;
    std::unique_ptr<orvanti::session::SettingsFile> store;
};

std::vector<double>& sliderTimes() {
    static std::vector<double> times;
    return times;
}
std::vector<double>& clickTimes() {
    static std::vector<double> times;
    return times;
}
std::vector<double>& saveTimes() {
    static std::vector<double> times;
    return times;
}

template <class Call>
double timed(Call call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return Micros(std::chrono::steady_clock::now() - start).count();
}

// Another thread saves over and over meanwhile: the worst case for the main thread's lock.
// `write` returns the microseconds its store call took.
template <class Write>
void whileSaving(benchmark::State& state, Fixture& f, std::vector<double>& times, Write write) {
    std::atomic<bool> done{false};
    std::thread saver([&] {
        while (!done) f.store->flush();
    });
    int i = 0;
    for (auto _ : state) times.push_back(write(i++));
    done = true;
    saver.join();
}

void sliderStep(benchmark::State& state) {
    Fixture f;
    whileSaving(state, f, sliderTimes(), [&](int i) {
        return timed([&] { f.store->setDouble("dwellMs", 300 + (i % 100)); });
    });
}

void learnedClick(benchmark::State& state) {
    Fixture f;
    const Data table = calibrations(1);
    whileSaving(state, f, clickTimes(), [&](int) {
        // The settings hand over a table they made: its copy is not the store's cost.
        Data copy = table;
        return timed([&] { f.store->setData("calibrationsByCamera.v1", std::move(copy)); });
    });
}

void fullSave(benchmark::State& state) {
    Fixture f;
    int i = 0;
    for (auto _ : state) {
        f.store->setDouble("dwellMs", 300 + (i++ % 100));
        saveTimes().push_back(timed([&] { f.store->flush(); }));
    }
}

BENCHMARK(sliderStep)->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(learnedClick)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(fullSave)->Iterations(50)->Unit(benchmark::kMillisecond);

struct Summary {
    double median = 0;
    double p99 = 0;
};
Summary summarize(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[times.size() * 99 / 100]};
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    bool met = true;
    auto check = [&](const char* what, const std::vector<double>& times) {
        if (times.empty()) return;  // a filter left it out
        const auto s = summarize(times);
        fmt::print("{}: main thread median {:.2f} us, 99th percentile {:.2f} us\n", what, s.median,
                   s.p99);
        met = met && s.median <= kBudgetMicroseconds;
    };
    check("slider step (one Double)", sliderTimes());
    check("learned click (300 KB table)", clickTimes());
    if (!saveTimes().empty()) {
        const auto s = summarize(saveTimes());
        fmt::print("one save on the saving thread: median {:.2f} ms\n", s.median / 1000);
    }
    fmt::print("stored calibrations: {} KB\n", calibrations(0).size() / 1000);
    fmt::print("budget (median <= {:.1f} ms): {}\n", kBudgetMicroseconds / 1000,
               met ? "met" : "missed");
    return met ? 0 : 1;
}
