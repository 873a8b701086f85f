#pragma once

#include "platform/display_source.h"
#include "platform/screen_lookup.h"

class QScreen;

namespace orvanti::desktop {

// The QScreen of a display is the one named by the display's screen handle (the RandR monitor
// name, which is also Qt's screen name). Main thread only; needs a QGuiApplication.
class QtScreenLookup final : public platform::ScreenLookup {
public:
    explicit QtScreenLookup(const platform::DisplaySource& source) : source_(source) {}

    bool hasScreen(const Display& display) const override { return screen(display) != nullptr; }
    // The height of what covers the screen's top (a panel), from where its available area
    // starts, in root pixels.
    double topInset(const Display& display) const override;

    // The display's screen, to place windows on; null when it has none.
    QScreen* screen(const Display& display) const;

private:
    const platform::DisplaySource& source_;
};

}  // namespace orvanti::desktop
