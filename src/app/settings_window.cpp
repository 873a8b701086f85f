#include "app/settings_window.h"

#include <algorithm>

namespace orvanti {

SettingsWindow::SettingsWindow(WindowContent content, SettingsActions actions, int height)
    : HostWindow(std::move(content), Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      actions_(std::move(actions)) {
    setWindowTitle(title);
    // The window opens at its height even below the minimum (Qt would raise it), and can then
    // be made no shorter than that.
    setMinimumSize(contentWidth, std::min(minimumHeight, height));
    setMaximumSize(contentWidth, maximumHeight);
    resize(contentWidth, height);
}

int SettingsWindow::contentHeight(std::optional<int> visibleHeight) {
    if (!visibleHeight) return preferredHeight;
    const int height = std::min(*visibleHeight - 80, preferredHeight);
    // No free height at all is no screen to fit: the usual minimum then.
    return height > 0 ? height : minimumHeight;
}

}  // namespace orvanti
