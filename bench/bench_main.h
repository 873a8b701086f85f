#pragma once

// What every benchmark program's main() shares: running the registered benchmarks, the figures
// of its samples and the closing budget line.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanti::bench {

// Runs the benchmarks the command line selects; false when it holds an option nobody knows.
inline bool runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}

// The sample at `percent` per cent of the sorted samples (the upper one of the middle two for
// 50); 0 without samples.
inline double percentile(std::vector<double> samples, int percent) {
    if (samples.empty()) return 0;
    const std::size_t index =
        std::min(samples.size() * static_cast<std::size_t>(percent) / 100, samples.size() - 1);
    const auto at = samples.begin() + static_cast<std::ptrdiff_t>(index);
    std::nth_element(samples.begin(), at, samples.end());
    return *at;
}

inline double median(std::vector<double> samples) {
    return percentile(std::move(samples), 50);
}

inline double maximum(const std::vector<double>& samples) {
    return samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
}

// One row of the table scripts/bench prints: what was measured, the figure, its floor or baseline
// measured in the same run, the budget, and whether the budget is met ("-" for a row without
// one). Gives `met`.
inline bool row(std::string_view what, std::string_view measured, std::string_view baseline,
                std::string_view budget, bool met) {
    fmt::print("row: {} | {} | {} | {} | {}\n", what, measured, baseline, budget,
               met ? "met" : "MISSED");
    return met;
}

// Prints "budget (<terms>): met" or "… missed" and gives main()'s exit code: scripts read both.
inline int reportBudget(std::string_view terms, bool met) {
    fmt::print("budget ({}): {}\n", terms, met ? "met" : "missed");
    return met ? 0 : 1;
}

}  // namespace orvanti::bench
