#pragma once

#include "calibration/calibration_model.h"
#include "platform/display_source.h"

namespace orvanti {

// Opens overlay windows on the toolkit's screens: the screen whose name is the display's platform
// handle. None when the display has no handle or no screen carries that name.
class QtOverlayFactory final : public OverlayFactory {
public:
    explicit QtOverlayFactory(const platform::DisplaySource& displays) : displays_(displays) {}

    std::unique_ptr<Overlay> open(const Display& display, CalibrationModel& model,
                                  std::function<void(std::uint16_t keyCode)> onKey) override;

private:
    const platform::DisplaySource& displays_;
};

}  // namespace orvanti
