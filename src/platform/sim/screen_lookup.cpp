/*
 * Answers screen queries by display id: a display counts as a screen only while the display source
 * lists it, and only then gets the top inset the test set for it.
 */
#include "platform/sim/screen_lookup.h"

namespace orvanti::sim {

bool ScreenLookup::hasScreen(const Display& display) const {
    for (const auto& screen : screens_.screens()) {
        if (screen.id == display.id) return true;
    }
    return false;
}

double ScreenLookup::topInset(const Display& display) const {
    if (!hasScreen(display)) return 0;
    auto it = insets_.find(display.id);
    // Zero when the test never set an inset for that id.
    return it == insets_.end() ? 0 : it->second;
}

}  // namespace orvanti::sim
