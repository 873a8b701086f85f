// A stand-in for the application during a calibration run, for the overlay tests: opens the
// calibration overlay on one display of the X session and reports on stdout
//   "open <x> <y> <width> <height> <window id>"   (or "none")
//   "code <n>"      for every key code the overlay hands out
//   "release <n>"   after every key release, n its X keycode (modifier keys aside)
// and quits when stdin closes.
//   overlay_keys_app <index of the display in the platform's list>
#include <unistd.h>
#include <QApplication>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <cstdio>
#include <iostream>
#include <string>

#include "calibration/calibration_model.h"
#include "calibration/overlay_window.h"
#include "calibration/qt_overlay_factory.h"
#include "platform/displays.h"
#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_display_source.h"

namespace {

class Releases : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Each release passes the window and then the widget; report it once.
        if (event->type() != QEvent::KeyRelease || !watched->isWidgetType()) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Shift:
            case Qt::Key_Control:
            case Qt::Key_Alt:
            case Qt::Key_Meta:
            case Qt::Key_NumLock:
                return false;
            default:
                std::cout << "release " << key->nativeScanCode() << std::endl;
                return false;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::size_t index = argc > 1 ? std::stoul(argv[1]) : 0;

    auto x11 = orvanti::x11::X11Connection::open();
    if (!x11) return 2;
    orvanti::x11::X11DisplaySource source(*x11);
    const auto displays = orvanti::Displays::all(source);
    orvanti::CalibrationModel model;
    model.title = "Follow the dot";
    orvanti::QtOverlayFactory factory(source);
    std::unique_ptr<orvanti::Overlay> overlay;
    if (index < displays.size()) {
        overlay = factory.open(displays[index], model, [](std::uint16_t code) {
            std::cout << "code " << code << std::endl;
        });
    }
    if (!overlay) {
        std::cout << "none" << std::endl;
        return 1;
    }
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<orvanti::OverlayWindow*>(widget)) {
            const QRect g = window->geometry();
            std::cout << "open " << g.x() << ' ' << g.y() << ' ' << g.width() << ' ' << g.height()
                      << ' ' << window->winId() << std::endl;
        }
    }
    Releases releases;
    app.installEventFilter(&releases);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QApplication::quit();
    });
    const int result = QApplication::exec();
    overlay.reset();
    return result;
}
