#pragma once

#include <cstdint>
#include <map>

#include "platform/display_source.h"
#include "platform/screen_lookup.h"

namespace orvanti::sim {

// Every screen of the display source has a window screen; top insets are set by the test.
class ScreenLookup final : public platform::ScreenLookup {
public:
    explicit ScreenLookup(const platform::DisplaySource& screens) : screens_(screens) {}

    bool hasScreen(const Display& display) const override;
    double topInset(const Display& display) const override;

    // The inset of the screen with that display id.
    void setTopInset(std::uint32_t displayID, double inset) { insets_[displayID] = inset; }

private:
    const platform::DisplaySource& screens_;
    std::map<std::uint32_t, double> insets_;
};

}  // namespace orvanti::sim
