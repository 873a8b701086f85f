#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/geometry.h"
#include "core/published.h"

namespace orvanti::platform {

// Session events the core reacts to.
enum class SystemEvent {
    screenLocked,
    screenUnlocked,
    willSleep,
    didWake,
    displaysDidSleep,
    displaysDidWake,
    screenParametersChanged,
};

// Kinds of input whose age the core asks for.
enum class InputEventType {
    mouseMoved,
    leftMouseDown,
    rightMouseDown,
    leftMouseDragged,
    scrollWheel,
    keyDown,
};

// Bits of pressedMouseButtons(): bit n is button n (0 left, 1 right, 2 middle).
namespace mouse_button {
inline constexpr std::uint32_t left = 1u << 0;
inline constexpr std::uint32_t right = 1u << 1;
inline constexpr std::uint32_t middle = 1u << 2;
}  // namespace mouse_button

// Lock, sleep and display-layout events, the user's left clicks anywhere on the desktop, and the
// recent input of the whole session (every program's, not only ours). Main thread only; handlers
// run on the main thread.
class SystemEvents {
public:
    virtual ~SystemEvents() = default;

    [[nodiscard]] virtual Subscription observe(std::function<void(SystemEvent)> handler) = 0;

    // Every left-button press of the user, with the pointer's location in global coordinates when
    // it could be read. Clicks that this program posts itself are not reported.
    [[nodiscard]] virtual Subscription observeLeftMouseDown(
        std::function<void(std::optional<Point>)> handler) = 0;

    // Seconds since the last event of the type in the session; none when there was none since
    // the monitor started.
    virtual std::optional<double> secondsSinceLastEvent(InputEventType type) const = 0;

    // The mouse buttons held down now (mouse_button bits).
    virtual std::uint32_t pressedMouseButtons() const = 0;
};

}  // namespace orvanti::platform
