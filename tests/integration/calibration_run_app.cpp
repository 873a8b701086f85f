// A stand-in for the application during a calibration run, for the tests on a real server: runs
// the calibration exercise over every display of the X session, left to right, with the real
// overlay windows, and follows each dot with a made-up head pose once the user has started it
// (its clock runs five times as fast, so that a display takes a few seconds). Reports on stdout
//   "open <x> <y> <width> <height> <window id>"   each time an overlay comes up
//   "finished <number of calibrated displays>"    or "finished none" when cancelled
// and quits when stdin closes.
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <iostream>

#include "calibration/calibration_controller.h"
#include "calibration/overlay_window.h"
#include "calibration/qt_overlay_factory.h"
#include "platform/displays.h"
#include "platform/linux/session/qt_executor.h"
#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_display_source.h"

namespace {

class FastClock final : public orvanti::Clock {
public:
    double media() const override { return start_ + (real_.media() - start_) * speed; }
    double wall() const override { return real_.wall() + (real_.media() - start_) * (speed - 1); }

private:
    static constexpr double speed = 5;
    orvanti::SystemClock real_;
    double start_ = real_.media();
};

// Reports an overlay window that came up since the last call.
void reportOverlay(WId& last) {
    for (auto* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<orvanti::OverlayWindow*>(widget);
        if (!window || !window->isVisible() || window->winId() == last) continue;
        last = window->winId();
        const QRect g = window->geometry();
        std::cout << "open " << g.x() << ' ' << g.y() << ' ' << g.width() << ' ' << g.height()
                  << ' ' << last << std::endl;
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace orvanti;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    auto x11 = x11::X11Connection::open();
    if (!x11) return 2;
    x11::X11DisplaySource source(*x11);
    auto displays = Displays::all(source);
    std::stable_sort(displays.begin(), displays.end(),
                     [](const orvanti::Display& a, const orvanti::Display& b) {
                         return a.bounds.minX() < b.bounds.minX();
                     });

    FastClock clock;
    session::QtExecutor main;
    QtOverlayFactory overlays(source);
    auto controller = std::make_unique<CalibrationController>(
        displays, displays, CalibrationTable{}, clock, main, overlays,
        [](const orvanti::Display&) { return 0.0; }, [] { return std::string("vision"); });
    const CalibrationModel& model = controller->model();
    controller->onFinish = [&controller, &main](std::optional<CalibrationTable> results) {
        if (results) {
            std::cout << "finished " << results->size() << std::endl;
        } else {
            std::cout << "finished none" << std::endl;
        }
        main.post([&controller] { controller.reset(); });
    };
    controller->showDisplay();

    // The head follows the dot while one runs.
    QTimer frames;
    WId reported = 0;
    QObject::connect(&frames, &QTimer::timeout, [&] {
        reportOverlay(reported);
        if (!controller || !model.progress()) return;
        const Point dot = *model.dot();
        Pose pose;
        pose.yaw = (dot.x - 0.5) * 30;
        pose.pitch = (0.5 - dot.y) * 20;
        pose.faceHeight = 0.3;
        pose.faceX = 0.5;
        pose.faceY = 0.5;
        controller->add(pose, false);
    });
    frames.start(10);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QApplication::quit();
    });
    const int result = QApplication::exec();
    controller.reset();
    return result;
}
