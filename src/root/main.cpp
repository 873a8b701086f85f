// The process around the program: it runs only in an X11 session and once per user, turns the
// quit signals into an orderly end, and gives the exit code. What the program is made of is
// root::Program's.
#include <xcb/xcb.h>

#include <QApplication>
#include <QImageReader>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/session/quit_signals.h"
#include "platform/linux/session/single_instance.h"
#include "platform/linux/x11/x11_connection_loss.h"
#include "root/program.h"
#include "widgets/symbol.h"

namespace {

using namespace orvanti;

constexpr const char* noX11 =
    "Orvanti needs an X11 session: start it from an X11 desktop (Wayland sessions are not "
    "supported).\n";

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// A Wayland session may offer an X server too (XWayland), but its own windows are beyond X11's
// reach: they could be neither listed nor focused.
bool waylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return type && std::string_view(type) == "wayland";
}

// Whether the X server that DISPLAY names answers. Asked before the toolkit starts, which aborts
// the process with its own messages when it cannot connect.
bool x11Answers() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

// Test hook: ORVANTI_SIMULATED_CAMERA swaps the camera for a simulated one that is connected and
// allowed, so the program runs where there is no camera. "1": it never sends a frame (integration
// tests); the path of an image: it sends that image 15 times a second (measurements).
std::optional<root::Cameras::Simulated> simulatedCamera() {
    const char* value = std::getenv("ORVANTI_SIMULATED_CAMERA");
    if (!value || !*value) return std::nullopt;
    if (std::string_view(value) == "1") return root::Cameras::Simulated{};
    return root::Cameras::Simulated{value};
}

// A later launch: the running instance shows its window, and one line says which.
int showRunningInstance(const session::SingleInstance& instance) {
    if (const auto shown = instance.askToShow(std::chrono::seconds(10))) {
        std::printf("Orvanti is already running; it shows its %s.\n", shown->c_str());
        return 0;
    }
    std::fputs("Orvanti is already running but does not answer.\n", stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (!set("DISPLAY") || waylandSession() || !x11Answers()) {
        std::fputs(noX11, stderr);
        return 1;
    }
    // One instance per user, or two would save over each other's settings: a later launch asks
    // the running one to show itself and ends, before it has settings, a status item or a hot
    // key of its own.
    session::SingleInstance instance(session::SingleInstance::defaultFolder());
    if (instance.role() == session::SingleInstance::Role::later) {
        return showRunningInstance(instance);
    }
    // Our windows and the gaze dot live in X11's coordinates.
    qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication application(argc, argv);
    QApplication::setApplicationName("orvanti");
    QApplication::setDesktopFileName("orvanti");
    QApplication::setWindowIcon(applicationIcon());
    // No main window: the status item is the program's presence, and closing a window never ends
    // it.
    QApplication::setQuitOnLastWindowClosed(false);

    const auto simulated = simulatedCamera();
    // Only the image's header is read here: it is decoded for the first frame, after start-up.
    if (simulated && simulated->image &&
        !QImageReader(QString::fromStdString(*simulated->image)).canRead()) {
        std::fprintf(stderr, "Orvanti: cannot read the image %s\n", simulated->image->c_str());
        return 1;
    }
    auto program = root::Program::open({.simulatedCamera = simulated});
    if (!program) {
        std::fputs(noX11, stderr);
        return 1;
    }
    if (!instance.problem().empty()) program->desktop().syslog.write("app", instance.problem());

    session::QuitSignals quitSignals([&program](int) {
        if (program) program->app().terminate();
    });
    // Qt ends the process on its own when the X server goes away; the camera stops and the
    // settings are saved before it does.
    x11::X11ConnectionLoss connectionLoss([&program] {
        if (program) program->stop();
    });

    program->launch();
    auto laterLaunches = instance.serve([&program] {
        return program->app().showYourself() == AppDelegate::ShownWindow::welcomeGuide
                   ? std::string("welcome guide")
                   : std::string("settings window");
    });

    const int code = application.exec();
    // The program ends while the quit signals and the watch on the X server are still in place.
    laterLaunches.reset();
    program.reset();
    return code;
}
