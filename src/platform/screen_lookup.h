#pragma once

#include "platform/display_source.h"

namespace orvanti::platform {

// The toolkit's screen of a display, for placing the program's own windows. Main thread only.
class ScreenLookup {
public:
    virtual ~ScreenLookup() = default;

    // Whether the display has a screen the program's windows can be placed on.
    virtual bool hasScreen(const Display& display) const = 0;
    // How far down from the display's top edge the area free of panels starts, in the display's
    // global units; 0 when nothing covers its top, or when it has no screen.
    virtual double topInset(const Display& display) const = 0;
};

}  // namespace orvanti::platform
