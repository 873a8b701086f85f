// Cost of FocusManager::target(at:) as the per-frame pipeline asks for it: one query every
// 66.7 ms (15 frames a second, the event loop running in between), the gaze alternating between
// the two panes of a split window, as it does while the user reads one and glances at the other.
// Measured on each listed split-pane application (terminator, Tilix, Konsole, QTerminal) and on
// the Qt split-pane test program, each with 0, 100 and 300 other top-level windows on the desktop.
//
// The program starts its own X session (Xvfb and openbox, tests/integration/x11_session.sh),
// accessibility bus and a client that owns the other windows, and ends them when it exits. It
// prints every median and 99th percentile beside its budget and exits 1 when one is missed.
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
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
using orvanti::testing::SplitApplication;

constexpr double medianBudgetMs = 2.0;
constexpr double p99BudgetMs = 5.0;
constexpr double framePeriodMs = 1000.0 / 15.0;
constexpr int warmUp = 10;
constexpr int queries = 150;
const int windowCounts[] = {0, 100, 300};

// Polls until the condition holds, handing out Qt events (AT-SPI events among them); false after
// the bound.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (true) {
        QCoreApplication::processEvents();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        ::usleep(20000);
    }
}

// Runs the event loop for the rest of a frame period, as the program's loop runs between frames.
void restOfFrame(std::chrono::steady_clock::time_point frameStart) {
    const auto end =
        frameStart + std::chrono::microseconds(static_cast<std::int64_t>(framePeriodMs * 1000.0));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(left.count()), &loop, &QEventLoop::quit);
    loop.exec();
}

bool run(const QString& program, const QStringList& args) {
    return QProcess::execute(program, args) == 0;
}

// A client process that owns the other top-level windows (tests/integration/x11_test_client).
class WindowOwner {
public:
    WindowOwner() {
        process_.start(X11_TEST_CLIENT, QStringList{});
        process_.waitForStarted(5000);
    }
    ~WindowOwner() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) process_.kill();
    }
    // Opens or closes windows until it owns n, tiled over both monitors in rows of small windows.
    bool ensure(int n) {
        while (static_cast<int>(windows_.size()) < n) {
            const int i = static_cast<int>(windows_.size());
            const int x = (i % 36) * 105, y = 40 + (i / 36) * 110 % 900;
            auto answer = command(fmt::format("window {} {} 200 150 Other{}", x, y, i));
            if (answer.empty()) return false;
            windows_.push_back(answer);
        }
        while (static_cast<int>(windows_.size()) > n) {
            if (command("destroy " + windows_.back()).empty()) return false;
            windows_.pop_back();
        }
        return true;
    }

private:
    // One command, one answer line; empty when none came.
    std::string command(const std::string& line) {
        process_.write((line + "\n").c_str());
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(5000)) return {};
        }
        return process_.readLine().trimmed().toStdString();
    }

    QProcess process_;
    std::vector<std::string> windows_;
};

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
        others = std::make_unique<WindowOwner>();
        ready = true;
    }
    ~Session() {
        others.reset();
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
    std::unique_ptr<WindowOwner> others;
    bool ready = false;
};

struct Figures {
    std::vector<double> times;
};
// Per application, per number of other windows.
std::map<std::string, std::map<int, Figures>>& figures() {
    static std::map<std::string, std::map<int, Figures>> all;
    return all;
}

SplitApplication qtProgram() {
    return {"qt split program",
            QStringLiteral(SPLIT_PANES_APP),
            QStringList{"--nested", "@DIR@", "200", "150", "1000", "700"},
            {},
            false};
}

// Starts the application, splits it, opens the other windows behind it and measures target(at:)
// alternately at the centres of its two panes at the frame cadence.
void measure(benchmark::State& state, const SplitApplication& split) {
    Session* s = Session::get();
    if (!s) {
        state.SkipWithError("no X session or accessibility bus: run scripts/deps");
        return;
    }
    const int others = static_cast<int>(state.range(0));
    if (!s->others->ensure(others)) {
        state.SkipWithError("the other windows did not open");
        return;
    }
    QTemporaryDir home;
    QStringList args = split.args;
    args.replaceInStrings("@DIR@", home.path());
    orvanti::testing::AppProcess app(split.program, args,
                                     orvanti::testing::prepareHome(home.path()));
    atspi::AtspiBridge bridge;
    atspi::DesktopAccessibility ax(*s->desktop, *s->windows, bridge);
    session::QtExecutor executor;
    FocusManager focus(executor, *s->displays, *s->windowServer, *s->workspace, ax);
    focus.addPaneApplication(orvanti::testing::splitPanesAppId);  // on no list of its own
    ax.setMessagingTimeout(ax.systemWide(), FocusManager::messagingTimeout);

    const auto pid = app.pid();
    if (!waitUntil([&] { return s->desktop->topmostWindow(pid).has_value(); }) ||
        !run("xdotool",
             {"windowactivate", "--sync", QString::number(*s->desktop->topmostWindow(pid))})) {
        state.SkipWithError("the application's window did not show");
        return;
    }
    focus.enableAccessibilityTree();
    if (!waitUntil([&] { return !orvanti::testing::focusablePanes(bridge, pid).empty(); })) {
        state.SkipWithError("the application shows no pane over AT-SPI");
        return;
    }
    if (!split.split.isEmpty()) run("xdotool", split.split);
    std::vector<atspi::AtspiNode> panes;
    if (!waitUntil([&] {
            panes = orvanti::testing::apart(bridge, orvanti::testing::focusablePanes(bridge, pid));
            return panes.size() == 2;
        })) {
        state.SkipWithError("no two panes");
        return;
    }
    const Point points[] = {bridge.extents(panes[0])->center(), bridge.extents(panes[1])->center()};
    // Settled once one pane is a target: the other holds focus.
    if (!waitUntil([&] { return focus.target(points[0]) || focus.target(points[1]); })) {
        state.SkipWithError("no pane target");
        return;
    }

    auto& times = figures()[split.name][others].times;
    int i = 0;
    int targets = 0;
    const auto callsBefore = bridge.calls();
    const auto tripsBefore = s->desktop->roundTrips();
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
        benchmark::DoNotOptimize(target);
        restOfFrame(start);
    }
    state.counters["pane targets"] = targets;
    // What a query costs besides computing: calls to the application, round trips to the server.
    state.counters["AT-SPI calls/query"] = static_cast<double>(bridge.calls() - callsBefore) / i;
    state.counters["X round trips/query"] =
        static_cast<double>(s->desktop->roundTrips() - tripsBefore) / i;
    state.counters["windows"] = static_cast<double>(s->desktop->clients().size());
}

void registerAll() {
    auto apps = orvanti::testing::listedSplitApplications();
    apps.push_back(qtProgram());
    for (const auto& app : apps) {
        auto* b =
            benchmark::RegisterBenchmark(fmt::format("target/{}", app.name).c_str(),
                                         [app](benchmark::State& state) { measure(state, app); });
        for (int n : windowCounts) b->Arg(n);
        b->Iterations(warmUp + queries)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using orvanti::bench::percentile;
    registerAll();
    if (!orvanti::bench::runBenchmarks(argc, argv)) return 1;

    bool met = true;
    bool any = false;
    for (const auto& [app, counts] : figures()) {
        double worstMedian = 0, worstP99 = 0;
        for (const auto& [others, f] : counts) {
            if (f.times.empty()) continue;
            any = true;
            const double median = percentile(f.times, 50), p99 = percentile(f.times, 99);
            const bool ok = median <= medianBudgetMs && p99 <= p99BudgetMs;
            met = met && ok;
            worstMedian = std::max(worstMedian, median);
            worstP99 = std::max(worstP99, p99);
            fmt::print(
                "target(at:) on {} with {} other windows: median {:.2f} ms (budget {:.0f} ms), "
                "p99 {:.2f} ms (budget {:.0f} ms): {}\n",
                app, others, median, medianBudgetMs, p99, p99BudgetMs, ok ? "met" : "MISSED");
        }
        if (!counts.empty()) {
            fmt::print("pane target {}: worst median {:.2f} ms, worst p99 {:.2f} ms\n", app,
                       worstMedian, worstP99);
        }
    }
    if (!any) return 0;  // a filter left them out, or there was no session
    return orvanti::bench::reportBudget(
        fmt::format("median <= {:.0f} ms and p99 <= {:.0f} ms at 15 fps", medianBudgetMs,
                    p99BudgetMs),
        met);
}
