#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "core/published.h"

namespace orvanti {

// One connected display, as a snapshot: the list is read again when the layout changes.
struct Display {
    std::uint32_t id = 0;  // the platform's number for the display; also its identity
    std::string uuid;      // persistent; keys calibrations, drift outcomes and the classifier
    std::string name;      // shown to the user
    Rect bounds;           // global coordinates, origin top-left of the main display, y down

    friend bool operator==(const Display&, const Display&) = default;
};

namespace platform {

// What a window needs to be placed on a screen. Opaque to everything but the platform's own code
// and the windows; on X11 it is the RandR monitor name, which is also the toolkit's screen name.
struct ScreenHandle {
    std::string name;
    friend bool operator==(const ScreenHandle&, const ScreenHandle&) = default;
};

// One screen as the platform reports it. A screen whose identity cannot be read has no uuid and
// is left out of the display list.
struct Screen {
    std::uint32_t id = 0;
    std::optional<std::string> uuid;
    std::string name;
    Rect bounds;
    ScreenHandle handle;

    friend bool operator==(const Screen&, const Screen&) = default;
};

// The connected screens, in the platform's order (the primary first), and a notification when
// that list or any screen's geometry changes. Main thread only.
class DisplaySource {
public:
    virtual ~DisplaySource() = default;

    virtual std::vector<Screen> screens() const = 0;
    // Called after each change; the new list is already readable from screens().
    [[nodiscard]] virtual Subscription subscribeChanges(std::function<void()> onChange) = 0;
};

}  // namespace platform
}  // namespace orvanti
