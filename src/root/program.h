#pragma once

#include <memory>

#include "app/app_delegate.h"
#include "calibration/qt_overlay_factory.h"
#include "root/linux_desktop.h"
#include "state/settings.h"

namespace orvanti::root {

// The whole program on the real desktop, as the entry point runs it and the end-to-end test
// launches it: the desktop's services, then the core's process-wide set-up, then the application
// core on them, in member order. The core goes before the desktop it uses, and the desktop joins
// the camera queue once more after the core has gone, before the services the queue's tasks use.
class Program {
public:
    // None when the X server lacks what the program needs. On the main thread, after the
    // QApplication; the status item shows at once.
    static std::unique_ptr<Program> open(const LinuxDesktop::Options& options = {});
    // Stops the core and hands out the tracker's last answers; the desktop then waits for the
    // camera's work and saves the settings.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The core's launch wiring, once, with the event loop about to run. The vision module loads
    // once the loop turns: nothing on the way to the status item waits for the face models.
    void launch();
    // What has to happen before the process ends, for an end the program does not choose (Qt
    // ends it when the X server goes): the camera stopped, its work done, the settings saved.
    void stop();

    LinuxDesktop& desktop() { return desktop_; }
    AppDelegate& app() { return delegate_; }
    Settings& settings() { return Settings::shared(); }

private:
    explicit Program(const LinuxDesktop::Options& options);

    // Hands the desktop to the core's statics (permissions, settings store, eye model), which
    // the core reads from its construction on.
    struct CoreSetUp {
        explicit CoreSetUp(LinuxDesktop& desktop);
    };

    LinuxDesktop desktop_;
    CoreSetUp coreSetUp_;
    QtOverlayFactory overlays_;
    AppDelegate delegate_;
};

}  // namespace orvanti::root
