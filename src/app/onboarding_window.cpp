#include "app/onboarding_window.h"

#include <QCloseEvent>
#include <QWindow>

namespace orvanti {

OnboardingWindow::OnboardingWindow(WindowContent content, OnboardingActions actions,
                                   std::function<void()> closing)
    : HostWindow(std::move(content), Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      actions_(std::move(actions)),
      closing_(std::move(closing)) {
    setWindowTitle(title);
    // Equal minimum and maximum: the window manager offers no resizing.
    setFixedSize(contentWidth, contentHeight);
}

void OnboardingWindow::setFloating(bool floating) {
    if (this->floating() == floating) return;
    const Qt::WindowFlags flags = windowFlags().setFlag(Qt::WindowStaysOnTopHint, floating);
    if (QWindow* window = windowHandle()) {
        // Changing the widget's flags would recreate the native window, hiding a shown one: the
        // window system is told directly (a keep-above state change on X11).
        overrideWindowFlags(flags);
        window->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

void OnboardingWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    // Called on a copy: the handler may drop the callback, and post the release of this window
    // (the close itself is not over yet).
    if (auto closing = closing_) closing();
}

}  // namespace orvanti
