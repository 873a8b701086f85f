#include "platform/linux/x11/x11_workspace.h"

#include <fmt/format.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <filesystem>

namespace orvanti::x11 {

namespace {

constexpr int levelNormal = 0;
constexpr int levelFloating = 3;

QGuiApplication* gui() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance());
}

int levelOf(const QWindow& w) {
    const auto type = w.type();
    const bool floating = (w.flags() & Qt::WindowStaysOnTopHint) || type == Qt::Tool ||
                          type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen;
    return floating ? levelFloating : levelNormal;
}

QWindow* ownWindow(platform::WindowNumber number) {
    if (!gui()) return nullptr;
    for (auto* w : QGuiApplication::topLevelWindows()) {
        // winId() would create a native window for one never shown.
        if (w->handle() && static_cast<platform::WindowNumber>(w->winId()) == number) return w;
    }
    return nullptr;
}

}  // namespace

Rect deviceFrame(const QRect& logical, const QPoint& screenOrigin, double ratio) {
    auto scaled = [ratio](int value, int origin) {
        return origin + static_cast<double>(std::lround((value - origin) * ratio));
    };
    return Rect(scaled(logical.x(), screenOrigin.x()), scaled(logical.y(), screenOrigin.y()),
                static_cast<double>(std::lround(logical.width() * ratio)),
                static_cast<double>(std::lround(logical.height() * ratio)));
}

std::optional<platform::Pid> X11Workspace::frontmostApplication() const {
    auto active = desktop_.focusedWindow();
    if (!active) return std::nullopt;
    return desktop_.pidOf(*active);
}

std::optional<platform::RunningApplication> X11Workspace::runningApplication(
    platform::Pid pid) const {
    // A window whose owner is unknown is an application of its own while it exists.
    std::error_code error;
    if (pid == 0 ||
        (!isOwnerless(pid) && !std::filesystem::exists(fmt::format("/proc/{}", pid), error))) {
        return std::nullopt;
    }
    platform::RunningApplication app{pid, false, std::nullopt};
    bool any = false;
    for (const auto& client : desktop_.clients()) {
        if (client.pid != pid) continue;
        any = true;
        if (client.normal && !client.dialog && !client.skipTaskbar) app.regular = true;
        if (!app.identifier) app.identifier = client.applicationId;
    }
    if (isOwnerless(pid) && !any) return std::nullopt;
    return app;
}

bool X11Workspace::activate(platform::Pid pid) {
    auto window = desktop_.windowToActivate(pid);
    return window && desktop_.activate(*window);
}

platform::Pid X11Workspace::ownPid() const {
    return static_cast<platform::Pid>(::getpid());
}

std::vector<platform::OwnWindow> X11Workspace::ownWindows() const {
    std::vector<platform::OwnWindow> list;
    if (!gui()) return list;
    for (auto* w : QGuiApplication::topLevelWindows()) {
        if (!w->handle()) continue;  // never shown: no window on the server yet
        const QPoint origin = w->screen() ? w->screen()->geometry().topLeft() : QPoint();
        list.push_back({static_cast<platform::WindowNumber>(w->winId()), w->isVisible(),
                        (w->windowStates() & Qt::WindowMinimized) != 0, levelOf(*w),
                        deviceFrame(w->geometry(), origin, w->devicePixelRatio())});
    }
    return list;
}

std::optional<platform::WindowNumber> X11Workspace::keyWindow() const {
    if (!gui()) return std::nullopt;
    auto* w = QGuiApplication::focusWindow();
    if (!w) return std::nullopt;
    return static_cast<platform::WindowNumber>(w->winId());
}

std::optional<platform::WindowNumber> X11Workspace::mainWindow() const {
    // The focused window when it is an ordinary one, else the first shown ordinary window.
    if (!gui()) return std::nullopt;
    auto* focus = QGuiApplication::focusWindow();
    if (focus && levelOf(*focus) == levelNormal) {
        return static_cast<platform::WindowNumber>(focus->winId());
    }
    for (auto* w : QGuiApplication::topLevelWindows()) {
        if (w->handle() && w->isVisible() && levelOf(*w) == levelNormal) {
            return static_cast<platform::WindowNumber>(w->winId());
        }
    }
    return std::nullopt;
}

bool X11Workspace::hasScreens() const {
    return gui() && !QGuiApplication::screens().isEmpty();
}

void X11Workspace::activateSelf() {
    if (auto main = mainWindow()) desktop_.activate(static_cast<xcb_window_t>(*main));
}

void X11Workspace::makeKeyAndOrderFront(platform::WindowNumber number) {
    if (auto* w = ownWindow(number)) {
        w->raise();
        desktop_.activate(static_cast<xcb_window_t>(number));
    }
}

}  // namespace orvanti::x11
