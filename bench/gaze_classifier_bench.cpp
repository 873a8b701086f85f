// Cost of one screen-classifier update, tracking-log lines included, for three calibrated
// displays of nine dots each while the head moves between them with the eyes voting.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "bench_main.h"
#include "tracking/gaze_classifier.h"

namespace {

using orvanti::CalPoint;
using orvanti::GazeClassifier;
using orvanti::Pose;
using orvanti::ScreenDots;

constexpr double budgetMicroseconds = 50;
constexpr int frameCount = 20000;

// Each display gets a 3x3 grid of dots, displays 35 apart in the first coordinate: display d's
// columns sit at d*35-8, d*35 and d*35+8 and its rows at -6, 0 and 6, so display 1 spans 27 to 43.
ScreenDots threeDisplays() {
    ScreenDots screens;
    const char* uuids[] = {"0F6C2A5E-1B3D-4E8F-9A7B-2C1D3E4F5A6B",
                           "7A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
                           "C0FFEE00-1234-4567-89AB-CDEF01234567"};
    for (int d = 0; d < 3; ++d) {
        std::vector<CalPoint> dots;
        for (int i = 0; i < 9; ++i) {
            const int column = i % 3, row = i / 3;
            dots.push_back({d * 35.0 + column * 8 - 8, row * 6.0 - 6});
        }
        screens[uuids[d]] = std::move(dots);
    }
    return screens;
}

// Rests on each display for a second, then turns to the next one over half a second.
std::vector<Pose> headPath() {
    // At the 15 frames a second set by `now` below, 15 frames are the second of rest and 8 the
    // half second of turning; three legs make 69 poses.
    constexpr int rest = 15;
    constexpr int turn = 8;
    std::vector<Pose> poses;
    for (int from = 0; from < 3; ++from) {
        const double a = from * 35.0;
        const double b = ((from + 1) % 3) * 35.0;
        for (int frame = 0; frame < rest + turn; ++frame) {
            // Over the turn t runs 1/8, 2/8 … 8/8, so the last turn frame already sits at the next
            // display's yaw; the third leg wraps from 70 back to 0.
            const double t = frame < rest ? 0 : static_cast<double>(frame - rest + 1) / turn;
            Pose p;
            p.yaw = a + (b - a) * t;
            // A pitch wobble of at most 2 either way keeps the head from holding still while it
            // rests.
            p.pitch = std::sin(frame * 0.3) * 2;
            poses.push_back(p);
        }
    }
    return poses;
}

std::vector<double>& updateTimes() {
    static std::vector<double> times;
    return times;
}

void update(benchmark::State& state) {
    const ScreenDots screens = threeDisplays();
    const std::vector<Pose> poses = headPath();
    GazeClassifier classifier;
    // The eyes vote yes for the display whose key starts with '7', the second one, and no for the
    // other two; they never abstain.
    const GazeClassifier::EyeVote vote = [](const std::string& display) {
        return std::optional<bool>(display.front() == '7');
    };
    // Clock in seconds, stepped by 1/15 per frame; only the update call is timed.
    double now = 1000;
    std::size_t i = 0;
    std::size_t switches = 0;
    auto& times = updateTimes();
    for (auto _ : state) {
        const Pose& pose = poses[i++ % poses.size()];
        now += 1.0 / 15;
        const auto start = std::chrono::steady_clock::now();
        auto result = classifier.update(pose, screens, 0.3, 0.5, now, vote);
        const std::chrono::duration<double, std::micro> spent =
            std::chrono::steady_clock::now() - start;
        // A non-empty result counts as a switch.
        if (result) ++switches;
        benchmark::DoNotOptimize(result);
        times.push_back(spent.count());
    }
    state.counters["switches"] = static_cast<double>(switches);
}

// 20000 iterations walk the 69-pose path about 290 times.
BENCHMARK(update)->Iterations(frameCount)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!orvanti::bench::runBenchmarks(argc, argv)) return 1;

    const auto& times = updateTimes();
    if (times.empty()) return 0;  // a filter left it out
    const double median = orvanti::bench::median(times);
    // The 99th percentile is only printed; the exit code rests on the median alone.
    const double worst = orvanti::bench::percentile(times, 99);
    fmt::print("classifier update: median {:.2f} us, 99th percentile {:.2f} us\n", median, worst);
    return orvanti::bench::reportBudget(fmt::format("median <= {:.0f} us", budgetMicroseconds),
                                        median <= budgetMicroseconds);
}
