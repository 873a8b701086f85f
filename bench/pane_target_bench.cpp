// Cost of FocusManager::target(at:) on real split-pane applications under Xvfb: a split terminator
// window and the Qt split-pane stand-in with a focused container above its panes. Each is
// measured with the focused element taken from AT-SPI focus events and with the walk of the tree
// that stands in when no event has been seen; the gaze alternates between the two panes, as it
// does while the user reads one and glances at the other.
//
// The program starts its own X session (Xvfb and openbox, tests/integration/x11_session.sh) and
// accessibility bus, and ends them when it exits.
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_main.h"
#include "core/clock.h"
#include "focus/focus_manager.h"
#include "integration/a11y_bus.h"
#include "integration/split_apps.h"
#include "platform/linux/atspi/atspi_bridge.h"
#include "platform/linux/atspi/desktop_accessibility.h"
#include "platform/linux/session/qt_executor.h"
#include "platform/linux/x11/x11_accessibility.h"
#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_desktop.h"
#include "platform/linux/x11/x11_display_source.h"
#include "platform/linux/x11/x11_window_server.h"
#include "platform/linux/x11/x11_workspace.h"
#include "platform/permissions.h"
#include "platform/sim/permissions.h"
#include "qt_application.h"

namespace {

using namespace orvanti;
using atspi::AtspiBridge;
using atspi::AtspiRole;

constexpr double budgetMs = 5.0;
constexpr int warmUp = 20;
constexpr int queries = 300;

// Polls until the condition holds, handing out Qt events (AT-SPI events among them); false after
// the bound.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds bound = std::chrono::seconds(15)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (true) {
        QCoreApplication::processEvents();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        ::usleep(20000);
    }
}

bool run(const QString& program, const QStringList& args) {
    return QProcess::execute(program, args) == 0;
}

// The X session and the accessibility bus, for the life of the program.
class Session {
public:
    static Session* get() {
        static std::unique_ptr<Session> session = [] {
            auto s = std::make_unique<Session>();
            return s->ready ? std::move(s) : nullptr;
        }();
        return session.get();
    }

    Session() {
        orvanti::testing::application();
        if (!dir.isValid() || !run(script, {"start", dir.path()})) {
            return;
        }
        std::ifstream file(dir.filePath("display").toStdString());
        std::string display;
        std::getline(file, display);
        if (display.empty()) return;
        qputenv("DISPLAY", display.c_str());
        if (!orvanti::testing::A11yBus::ensure()) return;
        x11 = x11::X11Connection::open(display);
        if (!x11) return;
        desktop = std::make_unique<x11::X11Desktop>(*x11, clock);
        windowServer = std::make_unique<x11::X11WindowServer>(*desktop);
        workspace = std::make_unique<x11::X11Workspace>(*desktop);
        windows = std::make_unique<x11::X11Accessibility>(*desktop);
        displays = std::make_unique<x11::X11DisplaySource>(*x11);
        trust = std::make_unique<x11::X11AccessibilityTrust>(*x11);
        platform::Permissions::configure(clock, *trust, camera);
        ready = true;
    }
    ~Session() {
        platform::Permissions::unconfigure();
        run(script, {"stop", dir.path()});
    }

    const QString script = QStringLiteral(ORVANTI_SOURCE_DIR "/tests/integration/x11_session.sh");
    QTemporaryDir dir;
    SystemClock clock;
    sim::CameraAccess camera;
    std::unique_ptr<x11::X11Connection> x11;
    std::unique_ptr<x11::X11Desktop> desktop;
    std::unique_ptr<x11::X11WindowServer> windowServer;
    std::unique_ptr<x11::X11Workspace> workspace;
    std::unique_ptr<x11::X11Accessibility> windows;
    std::unique_ptr<x11::X11DisplaySource> displays;
    std::unique_ptr<x11::X11AccessibilityTrust> trust;
    bool ready = false;
};

std::optional<std::pair<Rect, Rect>> twoPanes(AtspiBridge& bridge, platform::Pid pid) {
    std::optional<std::pair<Rect, Rect>> panes;
    waitUntil([&] {
        auto text = orvanti::testing::splitTextPanes(bridge, pid);
        if (text.size() != 2) return false;
        auto a = bridge.extents(text[0]), b = bridge.extents(text[1]);
        if (!a || !b) return false;
        panes = {*a, *b};
        return true;
    });
    return panes;
}

std::map<std::string, std::vector<double>>& queryTimes() {
    static std::map<std::string, std::vector<double>> times;
    return times;
}

bool activate(Session& s, platform::Pid pid) {
    if (!waitUntil([&] { return s.desktop->topmostWindow(pid).has_value(); })) return false;
    return run("xdotool",
               {"windowactivate", "--sync", QString::number(*s.desktop->topmostWindow(pid))});
}

// Starts the application, measures target(at:) alternately at the centres of its two panes.
void measure(benchmark::State& state, const std::string& name, bool terminator,
             AtspiBridge::FocusTracking tracking) {
    Session* s = Session::get();
    if (!s) {
        state.SkipWithError("no X session or accessibility bus: run scripts/deps");
        return;
    }
    QTemporaryDir files;
    std::unique_ptr<orvanti::testing::AppProcess> app;
    if (terminator) {
        app = std::make_unique<orvanti::testing::AppProcess>(
            "terminator", QStringList{"-u", "--geometry", "1000x700+200+150"});
    } else {
        app = std::make_unique<orvanti::testing::AppProcess>(
            QStringLiteral(SPLIT_PANES_APP),
            QStringList{"--nested", files.path(), "100", "100", "1200", "700"});
    }
    AtspiBridge bridge(tracking);
    atspi::DesktopAccessibility ax(*s->desktop, *s->windows, bridge);
    session::QtExecutor executor;
    FocusManager focus(executor, *s->displays, *s->windowServer, *s->workspace, ax);
    focus.addPaneApplication(orvanti::testing::splitPanesAppId);  // on no list of its own
    ax.setMessagingTimeout(ax.systemWide(), FocusManager::messagingTimeout);

    if (!activate(*s, app->pid())) {
        state.SkipWithError("the application's window did not show");
        return;
    }
    if (terminator) {
        if (!waitUntil([&] {
                return orvanti::testing::showingWithRole(bridge, app->pid(), AtspiRole::text)
                           .size() == 1;
            })) {
            state.SkipWithError("terminator shows no terminal");
            return;
        }
        run("xdotool", {"key", "ctrl+shift+o"});
    }
    auto panes = twoPanes(bridge, app->pid());
    if (!panes) {
        state.SkipWithError("no two panes");
        return;
    }
    const Point points[] = {panes->first.center(), panes->second.center()};
    // Settled once one pane is a target: the other holds focus.
    if (!waitUntil([&] { return focus.target(points[0]) || focus.target(points[1]); })) {
        state.SkipWithError("no pane target");
        return;
    }

    auto& times = queryTimes()[name];
    int i = 0;
    int targets = 0;
    for (auto _ : state) {
        const Point p = points[i % 2];
        const auto start = std::chrono::steady_clock::now();
        auto target = focus.target(p);
        const std::chrono::duration<double, std::milli> spent =
            std::chrono::steady_clock::now() - start;
        state.SetIterationTime(spent.count() / 1000.0);
        if (i >= warmUp) times.push_back(spent.count());
        if (target && target->pane) ++targets;
        ++i;
        // Between two frames the event loop runs and delivers what the applications said.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(target);
    }
    state.counters["pane targets"] = targets;
}

void terminatorEvents(benchmark::State& state) {
    measure(state, "terminator events", true, AtspiBridge::FocusTracking::events);
}
void terminatorWalk(benchmark::State& state) {
    measure(state, "terminator walk", true, AtspiBridge::FocusTracking::walk);
}
void qtEvents(benchmark::State& state) {
    measure(state, "qt events", false, AtspiBridge::FocusTracking::events);
}
void qtWalk(benchmark::State& state) {
    measure(state, "qt walk", false, AtspiBridge::FocusTracking::walk);
}

BENCHMARK(terminatorEvents)
    ->Iterations(warmUp + queries)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(terminatorWalk)
    ->Iterations(warmUp + queries)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(qtEvents)->Iterations(warmUp + queries)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(qtWalk)->Iterations(warmUp + queries)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    using orvanti::bench::maximum;
    using orvanti::bench::median;
    if (!orvanti::bench::runBenchmarks(argc, argv)) return 1;

    const auto& times = queryTimes();
    bool met = true;
    bool any = false;
    for (const char* app : {"terminator", "qt"}) {
        auto events = times.find(fmt::format("{} events", app));
        auto walk = times.find(fmt::format("{} walk", app));
        if (events == times.end() || events->second.empty()) continue;
        any = true;
        const double tracked = median(events->second);
        met = met && tracked <= budgetMs;
        if (walk == times.end() || walk->second.empty()) {
            fmt::print("{}: median {:.2f} ms (max {:.1f} ms)\n", app, tracked,
                       maximum(events->second));
            continue;
        }
        const double walked = median(walk->second);
        fmt::print(
            "{}: median with focus events {:.2f} ms (max {:.1f}), with the walk {:.2f} ms "
            "(max {:.1f}), ratio {:.3f}\n",
            app, tracked, maximum(events->second), walked, maximum(walk->second),
            walked > 0 ? tracked / walked : 0.0);
    }
    if (!any) return 0;  // a filter left them out, or there was no session
    return orvanti::bench::reportBudget(
        fmt::format("median <= {:.0f} ms with focus events", budgetMs), met);
}
