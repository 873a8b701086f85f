#include "app/host_window.h"

#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "widgets/theme.h"

namespace orvanti {

HostWindow::HostWindow(WindowContent content, Qt::WindowFlags flags)
    : QWidget(nullptr, flags), content_(content.view.release()), keep_(std::move(content.keep)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content_);
    lightTheme(*this);
}

HostWindow::~HostWindow() {
    // Before keep_ goes: the view may refer to it until its last moment.
    delete content_;
}

void HostWindow::centerOn(QScreen* screen) {
    if (!screen) return;
    // The window is placed on that screen's own terms (its scale) before it is first shown.
    create();
    if (auto* window = windowHandle()) window->setScreen(screen);
    const QRect area = screen->availableGeometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

}  // namespace orvanti
