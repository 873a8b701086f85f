#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/geometry.h"
#include "platform/display_source.h"

namespace orvanti {

// Lists the connected displays and finds the display of a rectangle or a point. Main thread only.
struct Displays {
    Displays() = delete;

    // The platform's screens in its order, leaving out those it cannot identify.
    static std::vector<Display> all(const platform::DisplaySource& source);

    // The display holding most of the rectangle; one that only touches it never counts, and of
    // equal overlaps the first listed wins.
    static std::optional<Display> holding(const Rect& rect, std::span<const Display> displays);

    // The first display containing the point; a shared edge belongs to the display whose left or
    // top edge it is.
    static std::optional<Display> containing(Point point, std::span<const Display> displays);
    // The same display in the list itself; null for none.
    static const Display* find(Point point, std::span<const Display> displays);

    // The platform's handle of the screen with this id, to place a window on it.
    static std::optional<platform::ScreenHandle> screen(std::uint32_t id,
                                                        const platform::DisplaySource& source);
};

}  // namespace orvanti
