#pragma once

// Applications with split panes, as the pane tests and the pane benchmark start them, and what
// they show over AT-SPI.
#include <sys/types.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <csignal>
#include <utility>
#include <vector>

#include "platform/linux/atspi/atspi_bridge.h"
#include "platform/window_server.h"

namespace orvanti::testing {

// The application id of the Qt split-pane test program (tests/integration/split_panes_app.cpp): it
// is on no list of pane applications, so a test that wants its panes lists it.
inline constexpr const char* splitPanesAppId = "split_panes_app";

// An application started for one test or benchmark, ended with it, also when it was stopped.
class AppProcess {
public:
    AppProcess(const QString& program, const QStringList& args,
               const QProcessEnvironment& extra = {}) {
        process_.setProgram(program);
        process_.setArguments(args);
        // On the test's X server whatever platform the test process itself was given.
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert(extra);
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

// A listed split-pane application as a user has it: its window at 200, 150 with 1000 × 700, then
// split in two.
struct SplitApplication {
    const char* name;
    QString program;
    QStringList args;   // "@DIR@" stands for the home that prepareHome() made
    QStringList split;  // xdotool arguments that split the focused pane; none: starts split
    // How the other pane gets focus: through AT-SPI, or only from the click fallback.
    bool takesFocus;
};

inline std::vector<SplitApplication> listedSplitApplications() {
    const QStringList geometry = {"-qwindowgeometry", "1000x700+200+150"};
    return {
        {"terminator",
         "terminator",
         {"-u", "--geometry", "1000x700+200+150"},
         {"key", "ctrl+shift+o"},
         true},
        {"tilix", "tilix", {"--geometry=1000x700+200+150"}, {"key", "ctrl+alt+d"}, true},
        {"konsole",
         "konsole",
         geometry + QStringList{"--separate", "--layout", "@DIR@/konsole-split.json"},
         {},
         true},
        {"qterminal", "qterminal", geometry, {"key", "ctrl+shift+r"}, false},
    };
}

// Makes dir a home of its own for the split-pane applications (no user settings, no restored
// session, a plain shell) and gives the environment that points them there.
inline QProcessEnvironment prepareHome(const QString& dir) {
    auto write = [&](const QString& name, const QByteArray& content) {
        const QString path = dir + "/" + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.write(content);
    };
    // QTerminal splits from its menu only: a shortcut in its own settings.
    write("config/qterminal.org/qterminal.ini",
          "[Shortcuts]\nSplit%20Terminal%20Horizontally=Ctrl+Shift+R\n");
    write("konsole-split.json",
          R"({"Orientation": "Horizontal", "Widgets": [{"SessionRestoreId": 0},)"
          R"( {"SessionRestoreId": 0}]})");
    QProcessEnvironment env;
    env.insert("HOME", dir);
    env.insert("SHELL", "/bin/sh");
    env.insert("XDG_CONFIG_HOME", dir + "/config");
    env.insert("XDG_DATA_HOME", dir + "/data");
    env.insert("XDG_CACHE_HOME", dir + "/cache");
    return env;
}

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

// The deepest showing elements of the application that take keyboard focus and are large enough to
// be panes (320 × 150 and more), in tree order; at most 16. Finds panes of terminals whose
// terminal widget is no text element.
inline std::vector<atspi::AtspiNode> focusablePanes(atspi::AtspiBridge& bridge, platform::Pid pid) {
    std::vector<atspi::AtspiNode> found;
    auto app = bridge.application(pid);
    if (!app) return found;
    // Depth first; an element is dropped once a focusable pane turns up below it.
    struct Entry {
        atspi::AtspiNode node;
        int parent;  // index into found of the nearest pane above, or -1
    };
    std::vector<Entry> stack{{*app, -1}};
    std::vector<bool> dropped;
    int visited = 0;
    while (!stack.empty() && visited++ < 2000) {
        Entry e = stack.back();
        stack.pop_back();
        int above = e.parent;
        auto box = bridge.extents(e.node);
        if (bridge.focusable(e.node) == true && box && box->width() >= 320 &&
            box->height() >= 150) {
            if (above >= 0) dropped[static_cast<std::size_t>(above)] = true;
            found.push_back(e.node);
            dropped.push_back(false);
            above = static_cast<int>(found.size()) - 1;
        }
        auto children = bridge.children(e.node);
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (bridge.showing(*it) == true) stack.push_back({*it, above});
        }
    }
    std::vector<atspi::AtspiNode> deepest;
    for (std::size_t i = 0; i < found.size() && deepest.size() < 16; ++i) {
        if (!dropped[i]) deepest.push_back(found[i]);
    }
    return deepest;
}

// The two panes, top-left first, when there are exactly two and they do not overlap; else empty.
inline std::vector<atspi::AtspiNode> apart(atspi::AtspiBridge& bridge,
                                           std::vector<atspi::AtspiNode> panes) {
    if (panes.size() != 2) return {};
    auto a = bridge.extents(panes[0]), b = bridge.extents(panes[1]);
    if (!a || !b || a->intersection(*b)) return {};
    if (std::pair(b->minY(), b->minX()) < std::pair(a->minY(), a->minX())) {
        std::swap(panes[0], panes[1]);
    }
    return panes;
}

// The application's two showing text panes, top-left first, once they lie side by side or one
// above the other; empty until then.
inline std::vector<atspi::AtspiNode> splitTextPanes(atspi::AtspiBridge& bridge, platform::Pid pid) {
    return apart(bridge, showingWithRole(bridge, pid, atspi::AtspiRole::text));
}

}  // namespace orvanti::testing
