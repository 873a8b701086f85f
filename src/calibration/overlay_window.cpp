#include "calibration/overlay_window.h"

#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "calibration/calibration_view.h"
#include "widgets/key_codes.h"

namespace orvanti {

OverlayWindow::OverlayWindow(CalibrationModel& model, QWidget* parent)
    : QWidget(parent,
              // Unmanaged like a screen saver: above the managed windows and on every desktop.
              // The window manager then never gives it focus; showOn() takes the keyboard itself.
              Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                  Qt::X11BypassWindowManagerHint),
      view_(new CalibrationView(model, this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QStringLiteral("Orvanti calibration"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

OverlayWindow::~OverlayWindow() {
    view_->detach();
    dismiss();
}

void OverlayWindow::setOnKey(std::function<void(std::uint16_t)> onKey) {
    onKey_ = std::move(onKey);
}

void OverlayWindow::showOn(QScreen& screen) {
    create();
    if (auto* window = windowHandle()) window->setScreen(&screen);
    setGeometry(screen.geometry());
    show();
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
    grabKeyboard();
}

void OverlayWindow::dismiss() {
    if (QWidget::keyboardGrabber() == this) releaseKeyboard();
    hide();
}

bool OverlayWindow::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // No application shortcut takes a key from the overlay.
            event->accept();
            return true;
        case QEvent::KeyPress:
            // Tab and Backtab too, which would otherwise move the focus.
            keyPressEvent(static_cast<QKeyEvent*>(event));
            return true;
        default:
            return QWidget::event(event);
    }
}

void OverlayWindow::keyPressEvent(QKeyEvent* event) {
    event->accept();
    if (!onKey_) return;
    if (const auto press = keyPress(*event)) {
        handlingKey_ = true;
        // A copy: the handler may replace or clear onKey_.
        const auto onKey = onKey_;
        onKey(press->keyCode);
        handlingKey_ = false;
    }
}

}  // namespace orvanti
