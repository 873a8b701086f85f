// Cost of one tracked frame in the application core's frame pipeline, from the pose to the focus
// decision: the shifted screens, the smoothed gaze point, the pauses, the classifier with the
// eyes' vote and the display switch, for two and four displays in a row, with calibrations as a
// real exercise and some clicks leave them. The pipeline runs alone, with the focus manager on the
// simulated desktop. Counts the heap allocations of each frame
// once everything has warmed up, and checks that the live ones do not grow over the run.
//
// `decision` is the budgeted figure: focus within a screen is off, so no accessibility query runs
// (the budget leaves them out). `withinScreen` adds the window and pane query of every second
// frame against the simulated accessibility tree, for comparison, and is how one display tracks.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "app/pipeline/frame_pipeline.h"
#include "bench_main.h"
#include "platform/displays.h"
#include "platform/sim/services.h"
#include "state/settings.h"
#include "tracking/iris_tracker.h"
#include "tracking/tracking_log.h"

// Every allocation of the process goes through here, counted. Single-threaded: the simulated
// desktop runs its queues on the bench's thread.
namespace {
std::uint64_t liveBlocks = 0;
std::uint64_t frameAllocations = 0;
bool inFrame = false;

void* allocate(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    ++liveBlocks;
    if (inFrame) ++frameAllocations;
    return p;
}
void release(void* p) noexcept {
    if (!p) return;
    --liveBlocks;
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}

namespace {

using namespace orvanti;

constexpr double budgetMicroseconds = 50;
constexpr double budgetP99Microseconds = 20;  // with four displays
constexpr int frameCount = 500'000;
constexpr double frameTime = 1.0 / 15;
// Neighbouring displays lie this far apart in head yaw.
constexpr double displayYaw = 32;

std::string uuidOf(int display) {
    return fmt::format("4C2D7A10-0000-0000-2A1E-0104B53C22{:02X}", display);
}

// One display's calibration as the exercise would leave it: nine targets of 14 samples each
// with small head and eye jitter, then 100 learned clicks and 30 head offsets.
ScreenCalibration calibration(double centreYaw, std::mt19937& random) {
    std::normal_distribution<double> jitter(0, 1);
    const auto sample = [&](double u, double v) {
        Pose p;
        p.yaw = centreYaw + (u - 0.5) * 24 + 0.6 * jitter(random);
        p.pitch = (0.5 - v) * 14 + 0.5 * jitter(random);
        p.eyeX = (u - 0.5) * 0.2 + 0.01 * jitter(random);
        p.eyeY = (v - 0.5) * 0.15 + 0.01 * jitter(random);
        p.eyeOpen = 0.3 + 0.01 * jitter(random);
        p.faceHeight = 0.3 + 0.005 * jitter(random);
        p.faceX = 0.5 + 0.01 * jitter(random);
        p.faceY = 0.5 + 0.01 * jitter(random);
        return p;
    };
    const Point targets[] = {{0.5, 0.5}, {0.1, 0.1}, {0.5, 0.1}, {0.9, 0.1}, {0.9, 0.5},
                             {0.9, 0.9}, {0.5, 0.9}, {0.1, 0.9}, {0.1, 0.5}};
    std::vector<CalPoint> dots;
    std::vector<GazeSample> samples;
    for (const Point t : targets) {
        dots.push_back({centreYaw + (t.x - 0.5) * 24, (0.5 - t.y) * 14});
        for (int i = 0; i < 14; ++i)
            samples.push_back(GazeSample::from(sample(t.x, t.y), t.x, t.y));
    }
    ScreenCalibration c(dots, samples);
    std::uniform_real_distribution<double> anywhere(0.05, 0.95);
    for (int i = 0; i < 100; ++i) {
        const double u = anywhere(random);
        const double v = anywhere(random);
        c.addClick(GazeSample::from(sample(u, v), u, v));
        if (i < 30) c.addHeadOffset(sample(u, v), {u, v});
    }
    return c;
}

// Rests on each display for three seconds, glancing about, then turns to the next one in half a
// second, from the first display to the last and back; the eyes lead the head. With one display
// the head only glances about.
std::vector<Pose> headPath(int displays) {
    constexpr int rest = 45;
    constexpr int turn = 8;
    std::vector<int> stops;
    for (int d = 0; d < displays; ++d) stops.push_back(d);
    for (int d = displays - 2; d > 0; --d) stops.push_back(d);
    if (displays == 1) stops.push_back(0);
    std::vector<Pose> poses;
    for (std::size_t leg = 0; leg < stops.size(); ++leg) {
        const double from = displayYaw * stops[leg];
        const double to = displayYaw * stops[(leg + 1) % stops.size()];
        for (int f = 0; f < rest + turn; ++f) {
            const double t = f < rest ? 0 : static_cast<double>(f - rest + 1) / turn;
            Pose p;
            p.yaw = from + (to - from) * t + 6 * std::sin(f * 0.21);
            p.pitch = 4 * std::sin(f * 0.13);
            p.eyeX = f < rest || to == from ? 0.05 * std::sin(f * 0.21) : (to > from ? 0.1 : -0.1);
            p.eyeY = 0.03 * std::sin(f * 0.13);
            p.eyeOpen = 0.3;
            p.faceHeight = 0.3;
            p.faceX = 0.5 + 0.02 * std::sin(f * 0.05);
            p.faceY = 0.5;
            poses.push_back(p);
        }
    }
    return poses;
}

// The frame pipeline on a simulated desktop with that many calibrated displays in a row and two
// windows on each, its classifier started on the display of the focused window.
struct Desk {
    static std::vector<platform::Screen> screens(int count) {
        static const char* const names[] = {"DELL U2720Q", "LG HDR 4K", "BenQ PD2700U", "HP Z27"};
        std::vector<platform::Screen> list;
        for (int d = 0; d < count; ++d) {
            list.push_back(sim::DisplaySource::screen(static_cast<std::uint32_t>(d + 1), uuidOf(d),
                                                      names[d % 4], Rect(2560 * d, 0, 2560, 1440)));
        }
        return list;
    }

    explicit Desk(int count) : sim(screens(count)) {
        IrisTracker::setModelAvailable(false);
        TrackingLog::setUp(sim.clock, &sim.defaults, &sim.systemLog);
        Settings::configure(sim.defaults, sim.loginItems);
        // The focus manager asks the accessibility interface only while trusted.
        permissions = std::make_unique<sim::PermissionsScope>(sim.clock, sim.accessibilityTrust,
                                                              sim.cameraAccess);

        std::mt19937 random(7);
        auto& settings = Settings::shared();
        settings.setActiveCamera("usb-046d_0825");
        CalibrationTable table;
        for (int d = 0; d < count; ++d) {
            table.emplace(uuidOf(d), calibration(displayYaw * d, random));
        }
        settings.calibration = std::move(table);

        sim.desktop.addApplication(100, "org.example.Browser");
        sim.desktop.addApplication(200, "net.kovidgoyal.kitty");
        for (int d = 0; d < count; ++d) {
            const double left = 2560.0 * d;
            sim.desktop.addWindow(10 * static_cast<platform::WindowNumber>(d) + 11, 100,
                                  Rect(left, 0, 1280, 1440));
            sim.desktop.addWindow(10 * static_cast<platform::WindowNumber>(d) + 12, 200,
                                  Rect(left + 1280, 0, 1280, 1440));
        }
        sim.desktop.focus(11);
        sim.desktop.setPointer({600, 600});

        displays = Displays::all(sim.displaySource);
        focus.start();
        pipeline = std::make_unique<FramePipeline>(
            FramePipeline::Services{sim.clock, sim.desktop, sim.systemEvents, sim.gazeDot},
            settings, state, focus, displays,
            FramePipeline::Gates{[](const std::optional<Pose>&) { return false; },
                                 [] { return true; }});
        const auto focused = focus.focusedDisplay(displays);
        pipeline->restart(focused ? std::optional<std::string>(focused->uuid) : std::nullopt);
        sim.clock.runDue();
    }
    ~Desk() {
        pipeline.reset();
        TrackingLog::reset();
    }

    sim::Services sim;
    std::unique_ptr<sim::PermissionsScope> permissions;
    AppState state;
    FocusManager focus{sim.main, sim.displaySource, sim.desktop, sim.desktop, sim.desktop};
    std::vector<Display> displays;
    std::unique_ptr<FramePipeline> pipeline;
};

struct Run {
    int displays = 0;
    bool withinScreen = false;
    std::vector<double> micros;
    // After warm-up: allocations in frames where the classifier changed its display or its
    // candidate, and in all the others (the steady state).
    std::uint64_t switchAllocations = 0;
    std::uint64_t steadyAllocations = 0;
    std::uint64_t steadyFrames = 0;
    std::uint64_t switchFrames = 0;
    std::int64_t growth = 0;
    int switches = 0;
};

std::vector<Run>& runs() {
    static std::vector<Run> all;
    return all;
}

void track(benchmark::State& state, int displays, bool withinScreen) {
    Desk desk(displays);
    FramePipeline& pipeline = *desk.pipeline;
    Settings::shared().focusWithinScreen = withinScreen;
    Run& run = runs().emplace_back();
    run.displays = displays;
    run.withinScreen = withinScreen;
    run.micros.reserve(static_cast<std::size_t>(state.max_iterations));
    const std::vector<Pose> path = headPath(displays);
    // Allocations count, and live blocks are compared at the same point of the path, once
    // everything has warmed up (the tracking log's ring is full after 8000 lines).
    const std::size_t warmFrames = 20'000;
    const std::size_t warmCycles = warmFrames / path.size() + 1;
    std::uint64_t warmBlocks = 0;
    std::uint64_t lastCycleBlocks = 0;

    std::size_t i = 0;
    std::string current = pipeline.classifier().current().value_or("");
    std::optional<std::string> candidate;
    for (auto _ : state) {
        if (i % path.size() == 0) {
            if (i / path.size() == warmCycles) warmBlocks = liveBlocks;
            lastCycleBlocks = liveBlocks;
        }
        const bool warm = i >= warmFrames;
        const Pose& pose = path[i++ % path.size()];
        desk.sim.clock.advance(frameTime);  // the focus manager's sampling runs here, untimed
        desk.sim.desktop.clearLog();

        frameAllocations = 0;
        inFrame = true;
        const auto start = std::chrono::steady_clock::now();
        pipeline.handle(pose);
        const auto end = std::chrono::steady_clock::now();
        inFrame = false;

        const std::chrono::duration<double> spent = end - start;
        state.SetIterationTime(spent.count());
        run.micros.push_back(spent.count() * 1e6);
        const bool switched =
            pipeline.classifier().current() && *pipeline.classifier().current() != current;
        if (switched) {
            current = *pipeline.classifier().current();
            ++run.switches;
        }
        const bool newCandidate = pipeline.classifier().candidate() != candidate;
        if (newCandidate) candidate = pipeline.classifier().candidate();
        if (!warm) continue;
        if (switched || newCandidate) {
            run.switchAllocations += frameAllocations;
            ++run.switchFrames;
        } else {
            run.steadyAllocations += frameAllocations;
            ++run.steadyFrames;
        }
    }
    run.growth = static_cast<std::int64_t>(lastCycleBlocks) - static_cast<std::int64_t>(warmBlocks);
    state.counters["switches"] = run.switches;
}

BENCHMARK_CAPTURE(track, decision_2, 2, false)
    ->Iterations(frameCount)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(track, decision_4, 4, false)
    ->Iterations(frameCount)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
// One display tracks only with focus within the screen on.
BENCHMARK_CAPTURE(track, withinScreen_1, 1, true)
    ->Iterations(frameCount)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(track, withinScreen_2, 2, true)
    ->Iterations(frameCount)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    using orvanti::bench::percentile;
    if (!orvanti::bench::runBenchmarks(argc, argv)) return 1;

    bool met = true;
    bool budgeted = false;
    const Run* two = nullptr;
    for (const Run& run : runs()) {
        const double median = percentile(run.micros, 50);
        const double p99 = percentile(run.micros, 99);
        fmt::print(
            "pose to decision{}, {} display{}: median {:.2f} us, p99 {:.2f} us per frame; {} "
            "allocations in {} steady frames, {} in {} frames that changed display or candidate; "
            "live allocations {:+d} after warm-up; {} switches in {} frames\n",
            run.withinScreen ? " within the screen" : "", run.displays,
            run.displays == 1 ? "" : "s", median, p99, run.steadyAllocations, run.steadyFrames,
            run.switchAllocations, run.switchFrames, run.growth, run.switches, run.micros.size());
        if (run.withinScreen) continue;
        budgeted = true;
        const bool sound = run.growth <= 0 && (run.displays < 2 || run.switches > 0);
        const bool fast =
            median <= budgetMicroseconds && (run.displays < 4 || p99 <= budgetP99Microseconds);
        const std::string baseline =
            two && run.displays > 2
                ? fmt::format("2 displays: median {:.2f} us, p99 {:.2f} us",
                              percentile(two->micros, 50), percentile(two->micros, 99))
                : "-";
        met = orvanti::bench::row(fmt::format("pose to decision, {} displays", run.displays),
                                  fmt::format("median {:.2f} us, p99 {:.2f} us{}", median, p99,
                                              sound ? "" : " (NOT SWITCHING OR STEADY)"),
                                  baseline,
                                  run.displays < 4
                                      ? fmt::format("median <= {:.0f} us", budgetMicroseconds)
                                      : fmt::format("median <= {:.0f} us, p99 <= {:.0f} us",
                                                    budgetMicroseconds, budgetP99Microseconds),
                                  sound && fast) &&
              met;
        met = orvanti::bench::row(
                  fmt::format("pose to decision, {} displays: heap allocations", run.displays),
                  fmt::format("{} in {} steady frames", run.steadyAllocations, run.steadyFrames),
                  fmt::format("{:.1f} per frame that changed display or candidate",
                              run.switchFrames ? static_cast<double>(run.switchAllocations) /
                                                     static_cast<double>(run.switchFrames)
                                               : 0.0),
                  "0 in steady frames", run.steadyAllocations == 0) &&
              met;
        if (run.displays == 2) two = &run;
    }
    if (!budgeted) return met ? 0 : 1;
    return orvanti::bench::reportBudget(
        fmt::format("median <= {:.0f} us, p99 <= {:.0f} us with 4 displays, no allocation in a "
                    "steady frame, no growth of live allocations",
                    budgetMicroseconds, budgetP99Microseconds),
        met);
}
