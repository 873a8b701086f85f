/*
 * Turns the platform's screen list into Display values and finds the display under a rectangle or
 * a point, or the window handle for a screen id. Each call that takes a DisplaySource reads
 * screens() afresh, so its answer follows the current layout.
 */
#include "platform/displays.h"

namespace orvanti {

std::vector<Display> Displays::all(const platform::DisplaySource& source) {
    std::vector<Display> displays;
    for (auto& screen : source.screens()) {
        // A screen without a uuid is dropped, so the result can be shorter than what screens()
        // returned.
        if (!screen.uuid) continue;
        displays.push_back(
            {screen.id, std::move(*screen.uuid), std::move(screen.name), screen.bounds});
    }
    return displays;
}

std::optional<Display> Displays::holding(const Rect& rect, std::span<const Display> displays) {
    const Display* best = nullptr;
    double bestScore = 0;
    for (const auto& display : displays) {
        const auto overlap = display.bounds.intersection(rect);
        if (!overlap) continue;
        const double score = overlap->width() * overlap->height();
        // Starting from 0 with a strict comparison, a zero-area overlap never wins and a later
        // equal score keeps the first; 100 × 50 on one display and 50 × 100 on the next keeps the
        // first.
        if (score > bestScore) {
            bestScore = score;
            best = &display;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

std::optional<Display> Displays::containing(Point point, std::span<const Display> displays) {
    const Display* display = find(point, displays);
    if (!display) return std::nullopt;
    return *display;
}

const Display* Displays::find(Point point, std::span<const Display> displays) {
    for (const auto& display : displays) {
        if (display.bounds.contains(point)) return &display;
    }
    return nullptr;
}

std::optional<platform::ScreenHandle> Displays::screen(std::uint32_t id,
                                                       const platform::DisplaySource& source) {
    for (const auto& screen : source.screens()) {
        if (screen.id == id) return screen.handle;
    }
    return std::nullopt;
}

}  // namespace orvanti
