#pragma once

#include <functional>
#include <optional>

#include "app/host_window.h"

namespace orvanti {

// What the settings content calls in the core.
struct SettingsActions {
    // Calibrates every connected display.
    std::function<void()> recalibrate;
    // Calibrates the connected displays that have no calibration.
    std::function<void()> calibrateMissing;
};

// The settings window: 560 wide, titled, closable and resizable in height only (360 to 2000;
// down to its opening height when that is less), not minimisable. Made once and kept; closing it
// only hides it.
class SettingsWindow final : public HostWindow {
    Q_OBJECT

public:
    static constexpr int contentWidth = 560;
    static constexpr int minimumHeight = 360;
    static constexpr int maximumHeight = 2000;
    static constexpr int preferredHeight = 640;
    static inline const QString title = QStringLiteral("Orvanti Settings");

    // `height`: the content height to open at (contentHeight()).
    SettingsWindow(WindowContent content, SettingsActions actions, int height);

    // The height to open at on a screen whose area free of panels is that high: 80 less, at most
    // 640 (a short screen gets a shorter window, not one raised to the minimum); 640 without a
    // screen, 360 when the screen leaves no height.
    static int contentHeight(std::optional<int> visibleHeight);

    const SettingsActions& actions() const { return actions_; }

private:
    SettingsActions actions_;
};

}  // namespace orvanti
