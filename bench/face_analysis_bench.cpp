// Per-frame cost of face analysis on a 640x480 camera-like sequence, in CPU time of this thread,
// in one run: the tracking analyzer; its floor, the work that no tracker can skip (the grey image
// of a YUYV frame, then the landmark fit, head angles and pupils on a box already known); and the
// naive way (whole-frame detection and landmarks on every frame).
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <numeric>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench_main.h"
#include "vision/dlib_face_analyzer.h"
#include "vision/dlib_face_models.h"
#include "vision/face_measure.h"
#include "vision/photo_frames.h"

namespace {

using orvanti::platform::ImageBuffer;
using orvanti::vision::DlibFaceAnalyzer;

constexpr int frameCount = 150;
// The targets, and the limits this program holds the code to: what it reaches, with a margin
// for a shared machine.
constexpr double budgetMs = 8.0;
constexpr double targetOfFloor = 1.4;
constexpr double limitOfFloor = 1.25;
constexpr double targetOfNaive = 0.05;
constexpr double limitOfNaive = 0.05;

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

// A frame as a camera delivers it most often: YUYV, two pixels in four bytes sharing their colour.
cv::Mat toYuyv(const ImageBuffer& frame) {
    const cv::Mat rgb(frame.height, frame.width, CV_8UC3,
                      const_cast<std::uint8_t*>(frame.pixels.data()), frame.stride);
    cv::Mat yuv;
    cv::cvtColor(rgb, yuv, cv::COLOR_RGB2YUV);
    cv::Mat yuyv(frame.height, frame.width, CV_8UC2);
    for (int y = 0; y < frame.height; ++y) {
        const auto* in = yuv.ptr<cv::Vec3b>(y);
        auto* out = yuyv.ptr<std::uint8_t>(y);
        for (int x = 0; x + 1 < frame.width; x += 2, out += 4) {
            out[0] = in[x][0];
            out[1] = static_cast<std::uint8_t>((in[x][1] + in[x + 1][1] + 1) / 2);
            out[2] = in[x + 1][0];
            out[3] = static_cast<std::uint8_t>((in[x][2] + in[x + 1][2] + 1) / 2);
        }
    }
    return yuyv;
}

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::map<std::string, std::vector<double>>& frameTimes() {
    static std::map<std::string, std::vector<double>> times;
    return times;
}

std::map<DlibFaceAnalyzer::Step, int>& trackedSteps() {
    static std::map<DlibFaceAnalyzer::Step, int> steps;
    return steps;
}

bool haveInputs(benchmark::State& state, DlibFaceAnalyzer& analyzer) {
    if (sequence().empty()) {
        state.SkipWithError("no test photo: run scripts/deps");
        return false;
    }
    if (!analyzer.modelLoaded()) {
        state.SkipWithError("no shape model: install libdlib-data");
        return false;
    }
    return true;
}

// One iteration analyses one frame as the head tracker does: faces, then the widest face's
// landmarks.
void analyse(benchmark::State& state, bool track) {
    DlibFaceAnalyzer::Options options;
    options.track = track;
    DlibFaceAnalyzer analyzer(options);
    if (!haveInputs(state, analyzer)) return;
    const auto& frames = sequence();
    auto& times = frameTimes()[track ? "tracked" : "naive"];
    std::size_t i = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        const ImageBuffer& frame = frames[i++ % frames.size()];
        const double start = cpuMs();
        auto faces = analyzer.faces(frame);
        if (!faces.empty()) {
            auto widest = std::max_element(faces.begin(), faces.end(), [](auto& a, auto& b) {
                return a.boundingBox.width < b.boundingBox.width;
            });
            benchmark::DoNotOptimize(analyzer.landmarks(frame, *widest));
            ++found;
        }
        const double spent = cpuMs() - start;
        state.SetIterationTime(spent / 1000);
        times.push_back(spent);
        if (track) ++trackedSteps()[analyzer.lastStep()];
    }
    state.counters["face_found"] = static_cast<double>(found) / static_cast<double>(i);
}

// The floor: per frame, the grey image of the frame in YUYV, then the landmark fit on the box
// that tracking reported for that frame, head angles and both pupils.
void floorOfTracking(benchmark::State& state) {
    DlibFaceAnalyzer analyzer;
    if (!haveInputs(state, analyzer)) return;
    const auto model = orvanti::vision::ShapeModel::load(DlibFaceAnalyzer::defaultShapeModel);
    if (!model) {
        state.SkipWithError("no shape model: install libdlib-data");
        return;
    }
    const auto& frames = sequence();
    struct Known {
        cv::Mat yuyv;
        std::optional<orvanti::vision::PixelRect> box;
    };
    std::vector<Known> known;
    for (const ImageBuffer& frame : frames) {
        const auto faces = analyzer.faces(frame);
        Known k{toYuyv(frame), std::nullopt};
        if (!faces.empty()) {
            const auto& b = faces[0].boundingBox;
            k.box =
                orvanti::vision::PixelRect{b.x * frame.width, (1 - b.y - b.height) * frame.height,
                                           b.width * frame.width, b.height * frame.height};
        }
        known.push_back(std::move(k));
    }
    auto& times = frameTimes()["floor"];
    cv::Mat grey;
    std::size_t i = 0;
    for (auto _ : state) {
        const Known& k = known[i++ % known.size()];
        const double start = cpuMs();
        cv::cvtColor(k.yuyv, grey, cv::COLOR_YUV2GRAY_YUYV);
        if (k.box) {
            const orvanti::vision::GreyView view{grey.data, grey.cols, grey.rows,
                                                 static_cast<std::size_t>(grey.step)};
            const auto points = model->fit(view, *k.box);
            benchmark::DoNotOptimize(orvanti::vision::headAngles(points, grey.cols, grey.rows));
            for (const std::size_t eye : {36, 42}) {
                benchmark::DoNotOptimize(orvanti::vision::estimatePupil(
                    view, std::span<const orvanti::vision::PixelPoint>(points.data() + eye, 6)));
            }
        }
        const double spent = cpuMs() - start;
        state.SetIterationTime(spent / 1000);
        times.push_back(spent);
    }
}

BENCHMARK_CAPTURE(analyse, tracked, true)
    ->Iterations(frameCount)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(floorOfTracking)->Iterations(frameCount)->UseManualTime()->Unit(benchmark::kMillisecond);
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
    for (const char* part : {"tracked", "floor", "naive"}) {
        if (!times.count(part)) return 0;  // a filter left it out
    }
    const auto& trackedTimes = times.at("tracked");
    const double tracked = median(trackedTimes);
    const double floor = median(times.at("floor"));
    const double naive = median(times.at("naive"));
    const double ofNaive = naive > 0 ? tracked / naive : 0;
    const double ofFloor = floor > 0 ? tracked / floor : 0;
    const double mean = std::accumulate(trackedTimes.begin(), trackedTimes.end(), 0.0) /
                        static_cast<double>(trackedTimes.size());
    const auto share = [&](DlibFaceAnalyzer::Step step) {
        const auto it = trackedSteps().find(step);
        return it == trackedSteps().end() ? 0.0 : 100.0 * it->second / trackedTimes.size();
    };
    fmt::print("median per frame: tracked {:.2f} ms, naive {:.2f} ms, ratio {:.3f}\n", tracked,
               naive, ofNaive);
    fmt::print("floor per frame: {:.2f} ms, tracked / floor {:.2f}\n", floor, ofFloor);
    fmt::print(
        "mean per frame: tracked {:.2f} ms, its detections included ({:.1f} % of frames "
        "confirmed, {:.1f} % searched)\n",
        mean, share(DlibFaceAnalyzer::Step::confirmed), share(DlibFaceAnalyzer::Step::searched));
    fmt::print("tracked / floor {:.2f}: limit {:.2f}, target {:.2f}\n", ofFloor, limitOfFloor,
               targetOfFloor);
    fmt::print("tracked / naive {:.3f}: limit {:.3f}, target {:.3f}\n", ofNaive, limitOfNaive,
               targetOfNaive);
    // The rows of scripts/bench's table: against the targets (the exit code above keeps
    // the tighter limits).
    orvanti::bench::row("face analysis per frame (tracked, median CPU)",
                        fmt::format("{:.2f} ms", tracked),
                        fmt::format("floor {:.2f} ms: {:.2f}x", floor, ofFloor),
                        fmt::format("<= {:.1f}x floor", targetOfFloor), ofFloor <= targetOfFloor);
    orvanti::bench::row("face analysis / whole-frame detection with landmarks",
                        fmt::format("{:.3f}", ofNaive), fmt::format("detection {:.2f} ms", naive),
                        fmt::format("<= {:.2f}", targetOfNaive), ofNaive <= targetOfNaive);
    return orvanti::bench::reportBudget(
        fmt::format("median <= {:.0f} ms, <= {:.2f} x floor, <= {:.3f} x naive", budgetMs,
                    limitOfFloor, limitOfNaive),
        tracked <= budgetMs && ofFloor <= limitOfFloor && ofNaive <= limitOfNaive);
}
