#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvanti {

// The recent click outcomes of each display, to flag one whose calibration has drifted. A plain
// value owned by the core; main thread only.
struct DriftMonitor {
    static constexpr std::size_t window = 16;
    static constexpr std::size_t fewestWatched = 4;
    static constexpr std::size_t fewest = 8;
    static constexpr double driftedShare = 0.5;
    static constexpr double accurateShare = 0.25;

    // Per display UUID, the last outcomes, oldest first; true is a miss.
    std::map<std::string, std::vector<bool>, std::less<>> outcomes;
    // Displays that count as drifted after fewer outcomes.
    std::set<std::string, std::less<>> watched;

    // Records one outcome; true only when this outcome has just made the display drifted.
    bool record(std::string_view display, bool miss);
    bool isDrifted(std::string_view display) const;
    bool checksOut(std::string_view display) const;

    // For each display: drop its outcomes and watch it closely.
    template <class Range>
    void watchClosely(const Range& displays) {
        for (const auto& display : displays) watchOne(display);
    }
    void watchClosely(std::initializer_list<std::string_view> displays) {
        for (auto display : displays) watchOne(display);
    }

    // For each display: drop its outcomes and stop watching it closely.
    template <class Range>
    void reset(const Range& displays) {
        for (const auto& display : displays) resetOne(display);
    }
    void reset(std::initializer_list<std::string_view> displays) {
        for (auto display : displays) resetOne(display);
    }

    friend bool operator==(const DriftMonitor&, const DriftMonitor&) = default;

private:
    void watchOne(std::string_view display);
    void resetOne(std::string_view display);
};

}  // namespace orvanti
