#pragma once

// Applications with split panes, as the pane tests and the pane benchmark start them, and what
// they show over AT-SPI.
#include <sys/types.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <csignal>
#include <utility>
#include <vector>

#include "platform/linux/atspi/atspi_bridge.h"
#include "platform/window_server.h"

namespace orvanti::testing {

// An application started for one test or benchmark, ended with it, also when it was stopped.
class AppProcess {
public:
    AppProcess(const QString& program, const QStringList& args) {
        process_.setProgram(program);
        process_.setArguments(args);
        // On the test's X server whatever platform the test process itself was given.
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        process_.setProcessEnvironment(environment);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start();
        started_ = process_.waitForStarted(5000);
    }
    ~AppProcess() {
        if (started_) ::kill(static_cast<pid_t>(process_.processId()), SIGCONT);
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
    }
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    bool started() const { return started_; }
    platform::Pid pid() const { return static_cast<platform::Pid>(process_.processId()); }

private:
    QProcess process_;
    bool started_ = false;
};

// The showing elements of the application with the role, in tree order; at most 16.
inline std::vector<atspi::AtspiNode> showingWithRole(atspi::AtspiBridge& bridge, platform::Pid pid,
                                                     atspi::AtspiRole role) {
    std::vector<atspi::AtspiNode> found;
    auto app = bridge.application(pid);
    if (!app) return found;
    std::vector<atspi::AtspiNode> stack{*app};
    while (!stack.empty() && found.size() < 16) {
        atspi::AtspiNode node = stack.back();
        stack.pop_back();
        if (bridge.role(node) == role && bridge.showing(node) == true) found.push_back(node);
        auto children = bridge.children(node);
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (bridge.showing(*it) == true) stack.push_back(*it);
        }
    }
    return found;
}

// The application's two showing text panes, top-left first, once they lie side by side or one
// above the other; empty until then.
inline std::vector<atspi::AtspiNode> splitTextPanes(atspi::AtspiBridge& bridge, platform::Pid pid) {
    auto panes = showingWithRole(bridge, pid, atspi::AtspiRole::text);
    if (panes.size() != 2) return {};
    auto a = bridge.extents(panes[0]), b = bridge.extents(panes[1]);
    if (!a || !b || a->intersection(*b)) return {};
    if (std::pair(b->minY(), b->minX()) < std::pair(a->minY(), a->minX())) {
        std::swap(panes[0], panes[1]);
    }
    return panes;
}

}  // namespace orvanti::testing
