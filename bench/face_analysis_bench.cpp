// Per-frame cost of face analysis on a 640x480 camera-like sequence: the tracking analyzer
// against the naive way (whole-frame detection and landmarks on every frame), in one run.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <opencv2/core/utility.hpp>
#include <string>
#include <vector>

#include "bench_main.h"
#include "vision/face_analyzer_dlib.h"
#include "vision/photo_frames.h"

namespace {

using orvanti::platform::ImageBuffer;
using orvanti::vision::DlibFaceAnalyzer;

constexpr int frameCount = 150;
constexpr double budgetMs = 8.0;
constexpr double budgetRatio = 0.15;

const std::vector<ImageBuffer>& sequence() {
    static const std::vector<ImageBuffer> frames = [] {
        std::vector<ImageBuffer> out;
        const cv::Mat photo = orvanti::testing::load("astronaut.png");
        if (photo.empty()) return out;
        for (int i = 0; i < frameCount; ++i)
            out.push_back(orvanti::testing::sequenceFrame(photo, i));
        return out;
    }();
    return frames;
}

std::map<std::string, std::vector<double>>& frameTimes() {
    static std::map<std::string, std::vector<double>> times;
    return times;
}

// One iteration analyses one frame as the head tracker does: faces, then the widest face's
// landmarks.
void analyse(benchmark::State& state, bool track) {
    const auto& frames = sequence();
    if (frames.empty()) {
        state.SkipWithError("no test photo: run scripts/deps");
        return;
    }
    DlibFaceAnalyzer::Options options;
    options.track = track;
    DlibFaceAnalyzer analyzer(options);
    if (!analyzer.modelLoaded()) {
        state.SkipWithError("no shape model: install libdlib-data");
        return;
    }
    auto& times = frameTimes()[track ? "tracked" : "naive"];
    std::size_t i = 0;
    std::size_t found = 0;
    std::map<DlibFaceAnalyzer::Step, double> steps;
    for (auto _ : state) {
        const ImageBuffer& frame = frames[i++ % frames.size()];
        const auto start = std::chrono::steady_clock::now();
        auto faces = analyzer.faces(frame);
        ++steps[analyzer.lastStep()];
        if (!faces.empty()) {
            auto widest = std::max_element(faces.begin(), faces.end(), [](auto& a, auto& b) {
                return a.boundingBox.width < b.boundingBox.width;
            });
            benchmark::DoNotOptimize(analyzer.landmarks(frame, *widest));
            ++found;
        }
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(spent.count());
        times.push_back(spent.count() * 1000);
    }
    const auto share = [&](double n) { return n / static_cast<double>(i); };
    state.counters["face_found"] = share(static_cast<double>(found));
    if (track) {
        // How often tracking falls back to a detection: the frames that cost the most.
        state.counters["confirmed"] = share(steps[DlibFaceAnalyzer::Step::confirmed]);
        state.counters["searched"] = share(steps[DlibFaceAnalyzer::Step::searched]);
    }
}

BENCHMARK_CAPTURE(analyse, tracked, true)
    ->Iterations(frameCount)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(analyse, naive, false)
    ->Iterations(frameCount)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    using orvanti::bench::median;
    cv::setNumThreads(1);  // the budget is for one core
    if (!orvanti::bench::runBenchmarks(argc, argv)) return 1;

    const auto& times = frameTimes();
    if (!times.count("tracked") || !times.count("naive")) return 0;  // a filter left one out
    const double tracked = median(times.at("tracked"));
    const double naive = median(times.at("naive"));
    const double ratio = naive > 0 ? tracked / naive : 0;
    fmt::print("median per frame: tracked {:.2f} ms, naive {:.2f} ms, ratio {:.3f}\n", tracked,
               naive, ratio);
    return orvanti::bench::reportBudget(
        fmt::format("median <= {:.0f} ms, ratio <= {:.2f}", budgetMs, budgetRatio),
        tracked <= budgetMs && ratio <= budgetRatio);
}
