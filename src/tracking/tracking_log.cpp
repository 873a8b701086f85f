/*
 * Keeps a fixed-size ring of timestamped diagnostic lines in one process-wide State that every
 * logging thread shares. setUp publishes an immutable Environment through an atomic shared
 * pointer, so record reads the clock, the start time and the switch without the mutex. The mutex
 * guards only the ring and its head index. recent copies the ring oldest line first, and gaze and
 * frame format their values with f before recording.
 */
#include "tracking/tracking_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

namespace orvanti {
namespace {

// Room kept for each line: more than a frame line with its prefix.
constexpr std::size_t lineStorage = 240;

// Never changed once published; each record holds its own shared_ptr, so replacing the environment
// during a record does not free what that record reads.
struct Environment {
    const Clock* clock = nullptr;
    const platform::Defaults* defaults = nullptr;
    platform::SystemLog* systemLog = nullptr;
    double start = 0;
};

struct State {
    SystemClock systemClock;
    std::atomic<std::shared_ptr<const Environment>> environment;
    std::mutex lock;
    std::vector<std::string> lines;
    // Index of the oldest line once the ring is full; it stays 0 while the ring fills, since lines
    // then sit in insertion order.
    std::size_t head = 0;

    // Until setUp the time base is the moment the state is first used.
    State() { environment = defaultEnvironment(); }
    std::shared_ptr<const Environment> defaultEnvironment() {
        return std::make_shared<const Environment>(
            Environment{&systemClock, nullptr, nullptr, systemClock.wall()});
    }
};

// Created once, also when two threads log for the first time together.
State& state() {
    static State instance;
    return instance;
}

}  // namespace

void TrackingLog::setUp(const Clock& clock, const platform::Defaults* defaults,
                        platform::SystemLog* systemLog) {
    state().environment =
        std::make_shared<const Environment>(Environment{&clock, defaults, systemLog, clock.wall()});
}

void TrackingLog::reset() {
    State& s = state();
    s.environment = s.defaultEnvironment();
    std::lock_guard guard(s.lock);
    s.lines.clear();
    s.head = 0;
}

void TrackingLog::record(std::string_view text) {
    State& s = state();
    const auto env = s.environment.load();
    fmt::memory_buffer line;
    // Formatting happens before the lock, so the locked section only copies text.
    fmt::format_to(std::back_inserter(line), "{:.3f} {}", env->clock->wall() - env->start, text);
    {
        std::lock_guard guard(s.lock);
        // Every line's string is made once, with room for the longest usual line; once the ring
        // is full, the oldest one takes the new text in its own storage.
        if (s.lines.size() < capacity) {
            s.lines.emplace_back().reserve(lineStorage);
            s.lines.back().assign(line.data(), line.size());
        } else {
            s.lines[s.head].assign(line.data(), line.size());
            // With capacity 8000, the 8001st line overwrites index 0 and head moves to 1, making
            // index 1 the oldest.
            s.head = (s.head + 1) % capacity;
        }
    }
    // The switch is read on every record, so a change takes effect at the next line; the system
    // log gets the text without the time prefix.
    if (env->systemLog && env->defaults && env->defaults->boolValue(switchKey).value_or(false)) {
        env->systemLog->write("tracking", text);
    }
}

std::vector<std::string> TrackingLog::recent() {
    State& s = state();
    std::lock_guard guard(s.lock);
    std::vector<std::string> copy;
    copy.reserve(s.lines.size());
    // Oldest first: from head to the end, then the wrapped part before head.
    copy.insert(copy.end(), s.lines.begin() + static_cast<std::ptrdiff_t>(s.head), s.lines.end());
    copy.insert(copy.end(), s.lines.begin(), s.lines.begin() + static_cast<std::ptrdiff_t>(s.head));
    return copy;
}

std::string TrackingLog::f(std::optional<double> value, int decimals) {
    if (!value || !std::isfinite(*value)) return "-";
    // A negative decimals count is treated as 0.
    return fmt::format("{:.{}f}", *value, std::max(decimals, 0));
}

void TrackingLog::gaze(std::string_view display, Point point, bool eyes) {
    record("gaze display={} x={} y={} model={}", display, f(point.x, 0), f(point.y, 0),
           eyes ? "eyes" : "head");
}

void TrackingLog::frame(const Pose& raw, const Pose& filtered, std::optional<double> openness,
                        std::optional<double> typicalOpenness) {
    record(
        "frame yaw={} f={} pitch={} f={} eyeX={} f={} eyeY={} f={} face={} fx={} fy={} open={} "
        "typical={}",
        f(raw.yaw, 2), f(filtered.yaw, 2), f(raw.pitch, 2), f(filtered.pitch, 2), f(raw.eyeX, 3),
        f(filtered.eyeX, 3), f(raw.eyeY, 3), f(filtered.eyeY, 3), f(raw.faceHeight, 3),
        f(raw.faceX, 3), f(raw.faceY, 3), f(openness, 3), f(typicalOpenness, 3));
}

}  // namespace orvanti
