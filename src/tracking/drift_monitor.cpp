/*
 * Keeps each display's last click outcomes and judges drift from their miss share. record alone
 * adds outcomes, isDrifted and checksOut only read them, and watchOne and resetOne clear a
 * display's history.
 */
#include "tracking/drift_monitor.h"

#include <algorithm>

namespace orvanti {

namespace {

// Callers reach this only with at least four outcomes, so the size is never zero; 4 misses in 8
// give 0.5.
double missShare(const std::vector<bool>& list) {
    const auto misses = std::count(list.begin(), list.end(), true);
    return static_cast<double>(misses) / static_cast<double>(list.size());
}

}  // namespace

// Judged before the push, so the result reports only the change from not drifted to drifted.
bool DriftMonitor::record(std::string_view display, bool miss) {
    const bool before = isDrifted(display);
    auto it = outcomes.find(display);
    if (it == outcomes.end())
        it = outcomes.emplace(std::string(display), std::vector<bool>{}).first;
    auto& list = it->second;
    list.push_back(miss);
    // Keeps the newest 16: at 17, the oldest is erased.
    if (list.size() > window) list.erase(list.begin(), list.end() - window);
    return !before && isDrifted(display);
}

bool DriftMonitor::isDrifted(std::string_view display) const {
    const auto it = outcomes.find(display);
    if (it == outcomes.end()) return false;
    const auto need = watched.contains(display) ? fewestWatched : fewest;
    if (it->second.size() < need) return false;
    return missShare(it->second) >= driftedShare;
}

bool DriftMonitor::checksOut(std::string_view display) const {
    const auto it = outcomes.find(display);
    if (it == outcomes.end() || it->second.size() < fewest) return false;
    return missShare(it->second) < accurateShare;
}

void DriftMonitor::watchOne(std::string_view display) {
    if (auto it = outcomes.find(display); it != outcomes.end()) outcomes.erase(it);
    watched.emplace(display);
}

void DriftMonitor::resetOne(std::string_view display) {
    if (auto it = outcomes.find(display); it != outcomes.end()) outcomes.erase(it);
    if (auto it = watched.find(display); it != watched.end()) watched.erase(it);
}

}  // namespace orvanti
