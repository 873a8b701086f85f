#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/geometry.h"
#include "platform/defaults.h"
#include "platform/system_log.h"
#include "tracking/pose.h"

namespace orvanti {

// The process-wide diagnostic log of the tracking path: the last 8000 lines, each prefixed with
// the seconds since start-up, copied to the system log while the default switchKey is on.
// Written from the camera queue and the main thread.
class TrackingLog {
public:
    static constexpr std::size_t capacity = 8000;
    // The boolean default that turns the copy to the system log on.
    static constexpr std::string_view switchKey = "trackingLog";

    TrackingLog() = delete;

    // Sets the time base to now and where the log reads its switch and sends its copy. Called
    // once at start-up before any other thread runs; tests call it per case. Until then the log
    // uses the system clock from its first use and makes no copy. The objects must outlive every
    // later record().
    static void setUp(const Clock& clock, const platform::Defaults* defaults,
                      platform::SystemLog* systemLog);
    // Back to the state before setUp(), with an empty ring.
    static void reset();

    // Prefixes and stores one line; echoes the text to the system log while the default is on.
    // The ring's lines keep their storage, so a full ring records without allocating.
    static void record(std::string_view text);
    // The same for a line formatted with fmt's syntax, without a string of its own.
    template <typename Arg, typename... Args>
    static void record(fmt::format_string<Arg, Args...> format, Arg&& arg, Args&&... args) {
        fmt::memory_buffer text;
        fmt::format_to(std::back_inserter(text), format, std::forward<Arg>(arg),
                       std::forward<Args>(args)...);
        record(std::string_view(text.data(), text.size()));
    }
    // The ring, oldest line first.
    static std::vector<std::string> recent();

    // The log's number format: "-" for an absent or non-finite value, else fixed with the given
    // decimals, independent of the process locale.
    static std::string f(std::optional<double> value, int decimals);

    static void gaze(std::string_view display, Point point, bool eyes);
    static void frame(const Pose& raw, const Pose& filtered, std::optional<double> openness,
                      std::optional<double> typicalOpenness);
};

}  // namespace orvanti
