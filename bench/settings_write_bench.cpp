// What a settings write costs the main thread while the store holds some 300 KB of calibrations
// and saves run in the background: a slider step (one Double) and a learned click (the active
// camera's calibration set assigned to the settings), both through the settings and the real file
// store. Also prints how long one full save takes on the saving thread.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_main.h"
#include "core/clock.h"
#include "core/manual_executor.h"
#include "platform/linux/session/settings_file.h"
#include "scratch.h"
#include "state/settings.h"

namespace {

using orvanti::CalibrationTable;
using orvanti::GazeSample;
using orvanti::ScreenCalibration;
using Micros = std::chrono::duration<double, std::micro>;

constexpr double budgetMicroseconds = 100;

class NoLog final : public orvanti::platform::SystemLog {
public:
    void write(std::string_view, std::string_view) override {}
};

class NoLoginItems final : public orvanti::platform::LoginItems {
public:
    orvanti::platform::LoginItemStatus status() const override {
        return orvanti::platform::LoginItemStatus::notRegistered;
    }
    bool registerApp() override { return true; }
    bool unregisterApp() override { return true; }
};

constexpr int cameras = 2;
constexpr int displays = 2;

GazeSample sample(double seed, int i) {
    const double x = seed + i * 0.173;
    return {.yaw = x,
            .pitch = -x / 3,
            .eyeX = x / 7,
            .eyeY = x / 11,
            .eyeOpen = 0.3 + x / 1000,
            .faceHeight = 0.3 + x / 2000,
            .faceX = 0.5 + x / 3000,
            .faceY = 0.5 - x / 5000,
            .u = (i % 9) / 8.0,
            .v = (i % 7) / 6.0,
            .eyesOnly = i % 2 == 0};
}

orvanti::GazeModel model(double seed) {
    orvanti::GazeModel m;
    for (int i = 0; i < 7; ++i) {
        if (i < 6) m.mean.push_back(seed + i / 3.0);
        m.wx.push_back(seed / (i + 1.7));
        m.wy.push_back(-seed / (i + 2.3));
    }
    return m;
}

// One display's record as a calibration and the most clicks kept leave it.
ScreenCalibration display(double seed) {
    ScreenCalibration c;
    c.referenceFaceHeight = 0.31;
    c.center = {seed, -seed / 2};
    for (int i = 0; i < 9; ++i) c.dots.push_back({seed + i * 1.37, -i * 0.91});
    for (int i = 0; i < 9 * 12; ++i) c.calibrationSamples.push_back(sample(seed, i));
    for (int i = 0; i < static_cast<int>(ScreenCalibration::clickSamplesKept); ++i) {
        c.clickSamples.push_back(sample(seed + 0.5, i));
    }
    c.headOffsets.emplace();
    for (int i = 0; i < static_cast<int>(ScreenCalibration::headOffsetsKept); ++i) {
        c.headOffsets->push_back({seed / (i + 1), -seed / (i + 2), 0.5 + i / 100.0, 0.5});
    }
    c.bounds = orvanti::Rect(0, 0, 2560, 1440);
    c.full = model(seed);
    c.head = model(-seed);
    c.eyeSignal = "vision";
    c.eyesHelp = true;
    return c;
}

CalibrationTable cameraSet(double seed) {
    CalibrationTable set;
    for (int d = 0; d < displays; ++d) {
        set["display-" + std::to_string(d)] = display(seed + d * 0.071);
    }
    return set;
}

std::string cameraName(int camera) {
    return "camera-" + std::to_string(camera);
}

// The settings on the real file store, each camera with its set stored and saved; camera 0 active.
struct Fixture {
    Fixture() {
        store = std::make_unique<orvanti::session::SettingsFile>(
            directory.path() / "settings.json", clock, main, log, orvanti::Settings::storedKinds());
        orvanti::Settings::configure(*store, loginItems);
        settings = &orvanti::Settings::shared();
        for (int camera = cameras - 1; camera >= 0; --camera) {
            settings->setActiveCamera(cameraName(camera));
            settings->calibration = cameraSet(camera);
        }
        store->flush();
    }

    orvanti::testing::TempDir directory;
    orvanti::ManualClock clock;
    orvanti::ManualExecutor main{clock};
    NoLog log;
    NoLoginItems loginItems;
    std::unique_ptr<orvanti::session::SettingsFile> store;
    orvanti::Settings* settings = nullptr;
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
    whileSaving(state, f, sliderTimes(),
                [&](int i) { return timed([&] { f.settings->dwellMs = 300 + (i % 100); }); });
}

void learnedClick(benchmark::State& state) {
    Fixture f;
    const CalibrationTable set = f.settings->calibration();
    whileSaving(state, f, clickTimes(), [&](int i) {
        // The click's caller makes the new set: its copy is not the settings' cost.
        CalibrationTable next = set;
        next.begin()->second.clickSamples[static_cast<std::size_t>(i) % 200].yaw += 1e-3;
        return timed([&] { f.settings->calibration = std::move(next); });
    });
}

void fullSave(benchmark::State& state) {
    Fixture f;
    int i = 0;
    for (auto _ : state) {
        f.settings->dwellMs = 300 + (i++ % 100);
        saveTimes().push_back(timed([&] { f.store->flush(); }));
    }
}

// A start from a settings file of 50 MB of calibrations, far beyond what calibrating makes: how
// long reading the file, loading the settings and activating a camera take. Printed, no budget.
void startFromLargeFile() {
    orvanti::testing::TempDir directory;
    const auto file = directory.path() / "settings.json";
    orvanti::ManualClock clock;
    orvanti::ManualExecutor main{clock};
    NoLog log;
    NoLoginItems loginItems;
    int sets = 0;
    {
        orvanti::session::SettingsFile store(file, clock, main, log,
                                             orvanti::Settings::storedKinds());
        orvanti::Settings::configure(store, loginItems);
        auto& settings = orvanti::Settings::shared();
        for (; sets * 140'000 < 50'000'000; ++sets) {  // some 140 KB a camera
            settings.setActiveCamera(cameraName(sets));
            settings.calibration = cameraSet(sets);
        }
        store.flush();
        orvanti::Settings::configure(store, loginItems);
    }
    using Millis = std::chrono::duration<double, std::milli>;
    const auto start = std::chrono::steady_clock::now();
    orvanti::session::SettingsFile store(file, clock, main, log, orvanti::Settings::storedKinds());
    const auto read = std::chrono::steady_clock::now();
    orvanti::Settings::configure(store, loginItems);
    auto& settings = orvanti::Settings::shared();
    const auto loaded = std::chrono::steady_clock::now();
    settings.setActiveCamera(cameraName(0));
    const auto active = std::chrono::steady_clock::now();
    fmt::print(
        "start from a {} MB settings file ({} cameras): reading {:.0f} ms, settings {:.0f} "
        "ms, first camera {:.0f} ms, {} displays\n",
        std::filesystem::file_size(file) / 1'000'000, sets, Millis(read - start).count(),
        Millis(loaded - read).count(), Millis(active - loaded).count(),
        settings.calibration().size());
    orvanti::Settings::configure(store, loginItems);
}

BENCHMARK(sliderStep)->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(learnedClick)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(fullSave)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): an exception ends the run, as it should
int main(int argc, char** argv) {
    using orvanti::bench::median;
    using orvanti::bench::percentile;
    if (!orvanti::bench::runBenchmarks(argc, argv)) return 1;

    bool met = true;
    auto check = [&](const char* what, const std::vector<double>& times) {
        if (times.empty()) return;  // a filter left it out
        const double middle = median(times);
        fmt::print("{}: main thread median {:.2f} us, 99th percentile {:.2f} us\n", what, middle,
                   percentile(times, 99));
        met = met && middle <= budgetMicroseconds;
    };
    check("slider step (one Double)", sliderTimes());
    check("learned click (calibration set)", clickTimes());
    if (!saveTimes().empty()) {
        fmt::print("one save on the saving thread: median {:.2f} ms\n", median(saveTimes()) / 1000);
    }
    {
        Fixture f;
        const auto stored = f.store->dataValue("calibrationsByCamera.v1");
        fmt::print("stored calibrations: {} KB\n", stored ? stored->size() / 1000 : 0);
    }
    startFromLargeFile();
    return orvanti::bench::reportBudget(
        fmt::format("median <= {:.1f} ms", budgetMicroseconds / 1000), met);
}
