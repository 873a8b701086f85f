#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/geometry.h"
#include "core/published.h"
#include "platform/display_source.h"

namespace orvanti {

// What the calibration overlay shows. The controller writes it; every overlay window of a run
// draws the same instance and redraws on each change.
struct CalibrationModel {
    Published<std::string> step;                 // small upper-case line above the title
    Published<std::optional<std::string>> icon;  // symbol name above the step line
    Published<std::string> title;
    Published<std::string> subtitle;
    Published<std::optional<double>> progress;  // 0…1 of the phase; none shows the key hints
    Published<std::optional<Point>> dot;        // normalised to the screen, y from the top
    Published<bool> sampling{false};
};

// One overlay window covering one display. Destroying it takes the window off the screen.
class Overlay {
public:
    virtual ~Overlay() = default;
};

// Opens the overlay windows. Kept apart from the controller so that the run can be tested
// without a window system.
class OverlayFactory {
public:
    virtual ~OverlayFactory() = default;

    // Covers the display's screen with a window that draws the model, takes the keyboard while it
    // is shown and hands every key press to onKey as a stored key code (Return 36, Space 49,
    // Escape 53). None when the display's screen cannot be found.
    virtual std::unique_ptr<Overlay> open(const Display& display, CalibrationModel& model,
                                          std::function<void(std::uint16_t keyCode)> onKey) = 0;
};

}  // namespace orvanti
