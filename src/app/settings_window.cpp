#include "app/settings_window.h"

#include <algorithm>

namespace orvanti {

SettingsWindow::SettingsWindow(WindowContent content, SettingsActions actions, int height)
    : HostWindow(std::move(content), Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      actions_(std::move(actions)) {
    setWindowTitle(title);
    setMinimumSize(contentWidth, minimumHeight);
    setMaximumSize(contentWidth, maximumHeight);
    resize(contentWidth, height);
}

int SettingsWindow::contentHeight(std::optional<int> visibleHeight) {
    if (!visibleHeight) return preferredHeight;
    // A short screen still gets a usable window, never a negative size.
    return std::max(minimumHeight, std::min(*visibleHeight - 80, preferredHeight));
}

}  // namespace orvanti
