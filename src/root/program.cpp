#include "root/program.h"

#include <QCoreApplication>

#include "platform/permissions.h"
#include "tracking/iris_tracker.h"

namespace orvanti::root {

std::unique_ptr<Program> Program::open(const LinuxDesktop::Options& options) {
    try {
        return std::unique_ptr<Program>(new Program(options));
    } catch (const LinuxDesktop::Unavailable&) {
        return nullptr;
    }
}

Program::CoreSetUp::CoreSetUp(LinuxDesktop& desktop) {
    // Before anything builds gaze features or a calibration.
    IrisTracker::setModelAvailable(desktop.eyeModel.has_value());
    platform::Permissions::configure(desktop.clock, desktop.x11->trust(), desktop.cameras.access());
    Settings::configure(desktop.defaults, desktop.loginItems);
}

Program::Program(const LinuxDesktop::Options& options)
    : desktop_(options),
      coreSetUp_(desktop_),
      overlays_(desktop_.x11->displays()),
      delegate_(desktop_.services, Settings::shared(), AppOptions{desktop_.eyeModel, &overlays_}) {}

Program::~Program() {
    delegate_.shutDown();
    desktop_.drainCameraQueue();
    // Answers the tracker posted before it stopped.
    QCoreApplication::sendPostedEvents();
}

void Program::launch() {
    delegate_.applicationDidFinishLaunching();
    // After the first turn of the event loop, so the status item is up first (a status-notifier
    // host shows it only once the loop answers): these wait on their buses or load models.
    desktop_.main.post([&desktop = desktop_] { desktop.connectBuses(); });
    if (auto* module = desktop_.visionModule.get())
        desktop_.main.post([module] { module->load(); });
}

void Program::stop() {
    delegate_.shutDown();
    desktop_.drainCameraQueue();
    desktop_.defaults.flush();
}

}  // namespace orvanti::root
