// Cost of one tracked frame in the application core, from the pose to the focus decision: the
// shifted screens, the smoothed gaze point, the pauses, the classifier with the eyes' vote and the
// display switch, for two displays with calibrations as a real exercise and some clicks leave
// them, on the simulated desktop. Counts the heap allocations of each frame and checks that the
// live ones do not grow over the run.
//
// `decision` is the budgeted figure: focus within a screen is off, so no accessibility query runs
// (the budget leaves them out). `withinScreen` adds the window and pane query of every second
// frame against the simulated accessibility tree, for comparison.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "bench_main.h"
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
constexpr int frameCount = 1'000'000;
constexpr double frameTime = 1.0 / 15;
constexpr double leftYaw = 0;
constexpr double rightYaw = 32;
const std::string leftUUID = "4C2D7A10-0000-0000-2A1E-0104B53C2278";
const std::string rightUUID = "1E6D5B00-0000-0000-0F21-0103803C2278";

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

// Rests on each display for three seconds, glancing about, then turns to the other in half a
// second; the eyes lead the head.
std::vector<Pose> headPath() {
    constexpr int rest = 45;
    constexpr int turn = 8;
    std::vector<Pose> poses;
    for (int leg = 0; leg < 2; ++leg) {
        const double from = leg == 0 ? leftYaw : rightYaw;
        const double to = leg == 0 ? rightYaw : leftYaw;
        for (int f = 0; f < rest + turn; ++f) {
            const double t = f < rest ? 0 : static_cast<double>(f - rest + 1) / turn;
            Pose p;
            p.yaw = from + (to - from) * t + 6 * std::sin(f * 0.21);
            p.pitch = 4 * std::sin(f * 0.13);
            p.eyeX = f < rest ? 0.05 * std::sin(f * 0.21) : (to > from ? 0.1 : -0.1);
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

// The application core launched on a simulated desktop with two calibrated displays and a few
// windows on each.
struct Desk {
    Desk()
        : sim({sim::DisplaySource::screen(1, leftUUID, "DELL U2720Q", Rect(0, 0, 2560, 1440)),
               sim::DisplaySource::screen(2, rightUUID, "LG HDR 4K", Rect(2560, 0, 2560, 1440))}) {
        IrisTracker::setModelAvailable(false);
        TrackingLog::setUp(sim.clock, &sim.defaults, &sim.systemLog);
        Settings::configure(sim.defaults, sim.loginItems);
        permissions = std::make_unique<sim::PermissionsScope>(sim.clock, sim.accessibilityTrust,
                                                              sim.cameraAccess);
        sim.cameras.connect(
            {"usb-046d_0825", "C270 HD WEBCAM", "046d:0825", platform::CameraKind::external, true});
        sim.defaults.setBool("onboardingCompleted", true);

        std::mt19937 random(7);
        auto& settings = Settings::shared();
        settings.setActiveCamera("usb-046d_0825");
        settings.calibration = CalibrationTable{{leftUUID, calibration(leftYaw, random)},
                                                {rightUUID, calibration(rightYaw, random)}};

        sim.desktop.addApplication(100, "org.example.Browser");
        sim.desktop.addApplication(200, "net.kovidgoyal.kitty");
        sim.desktop.addWindow(11, 100, Rect(0, 0, 1280, 1440));
        sim.desktop.addWindow(12, 200, Rect(1280, 0, 1280, 1440));
        sim.desktop.addWindow(21, 100, Rect(2560, 0, 1800, 1200));
        sim.desktop.addWindow(22, 200, Rect(3200, 300, 1800, 1100));
        sim.desktop.focus(11);
        sim.desktop.setPointer({600, 600});

        app = std::make_unique<AppDelegate>(sim.services, settings);
        app->applicationDidFinishLaunching();
        sim.clock.runDue();
        // One frame from the camera, so that it counts as sending video; the bench hands the
        // poses to the core itself.
        sim.cameras.session().pushFrame(sim::CaptureState::tinyImage());
        sim.clock.runDue();
    }
    ~Desk() {
        app.reset();
        TrackingLog::reset();
    }

    sim::Services sim;
    std::unique_ptr<sim::PermissionsScope> permissions;
    std::unique_ptr<AppDelegate> app;
};

struct Run {
    std::vector<double> micros;
    std::uint64_t allocations = 0;
    std::int64_t growth = 0;
    int switches = 0;
    bool tracking = false;
};

std::map<std::string, Run>& runs() {
    static std::map<std::string, Run> all;
    return all;
}

void track(benchmark::State& state, bool withinScreen) {
    Desk desk;
    AppDelegate& app = *desk.app;
    Settings::shared().focusWithinScreen = withinScreen;
    Run& run = runs()[withinScreen ? "withinScreen" : "decision"];
    run.tracking = app.status().is(AppDelegate::Status::Kind::tracking);
    run.micros.reserve(static_cast<std::size_t>(state.max_iterations));
    const std::vector<Pose> path = headPath();
    // Live blocks are compared at the same point of the path, once everything has warmed up
    // (the tracking log's ring is full after 8000 lines).
    const std::size_t warmCycles = 200;
    std::uint64_t warmBlocks = 0;
    std::uint64_t lastCycleBlocks = 0;

    std::size_t i = 0;
    std::string current = app.classifier.current.value_or("");
    for (auto _ : state) {
        if (i % path.size() == 0) {
            if (i / path.size() == warmCycles) warmBlocks = liveBlocks;
            lastCycleBlocks = liveBlocks;
        }
        const Pose& pose = path[i++ % path.size()];
        desk.sim.clock.advance(frameTime);  // the focus manager's sampling runs here, untimed
        desk.sim.desktop.clearLog();

        inFrame = true;
        const auto start = std::chrono::steady_clock::now();
        app.handle(pose);
        const auto end = std::chrono::steady_clock::now();
        inFrame = false;

        const std::chrono::duration<double> spent = end - start;
        state.SetIterationTime(spent.count());
        run.micros.push_back(spent.count() * 1e6);
        if (app.classifier.current && *app.classifier.current != current) {
            current = *app.classifier.current;
            ++run.switches;
        }
    }
    run.allocations = frameAllocations;
    frameAllocations = 0;
    run.growth = static_cast<std::int64_t>(lastCycleBlocks) - static_cast<std::int64_t>(warmBlocks);
    state.counters["switches"] = run.switches;
}

BENCHMARK_CAPTURE(track, decision, false)
    ->Iterations(frameCount)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(track, withinScreen, true)
    ->Iterations(frameCount)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    using orvanti::bench::percentile;
    if (!orvanti::bench::runBenchmarks(argc, argv)) return 1;

    bool met = true;
    for (const auto& [name, run] : runs()) {
        const double n = static_cast<double>(run.micros.size());
        fmt::print(
            "{}: median {:.2f} us, 99th percentile {:.2f} us per frame; {:.1f} allocations "
            "per frame; live allocations {:+d} after warm-up; {} display switches in {} "
            "frames{}\n",
            name, percentile(run.micros, 50), percentile(run.micros, 99),
            static_cast<double>(run.allocations) / n, run.growth, run.switches, run.micros.size(),
            run.tracking ? "" : " (NOT TRACKING)");
        if (name == "decision") {
            met = run.tracking && percentile(run.micros, 50) <= budgetMicroseconds &&
                  run.growth <= 0 && run.switches > 0;
            // Read by scripts/bench to add up the whole per-frame cost.
            fmt::print("pose to decision: median {:.4f} ms per frame\n",
                       percentile(run.micros, 50) / 1000);
        }
    }
    if (!runs().count("decision")) return met ? 0 : 1;
    return orvanti::bench::reportBudget(
        fmt::format("median <= {:.0f} us, no growth of live allocations", budgetMicroseconds), met);
}
