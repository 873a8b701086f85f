// The real program under the test X server, with a tray host and a camera that sends nothing:
// it docks its status item, opens its menu on a click, and quits cleanly on SIGTERM; a later
// launch shows the running one's window and ends; a tray host that comes late gets the eye,
// and without one the settings window stands in; without an X11 session it says so and fails;
// when its X server goes away while it tracks, it ends with Qt's one message and no sanitizer
// report.
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "x11_session.h"

namespace orvanti::testing {
namespace {

struct WindowFacts {
    xcb_window_t id = 0;
    std::string instance;  // the first half of WM_CLASS
    bool viewable = false;
    bool overrideRedirect = false;
    Rect frame;
};

// An X server of the test's own, there to be killed: one 1920 × 1080 monitor named MAIN, and
// openbox. `options` go to Xvfb besides its usual ones.
class PrivateXServer {
public:
    explicit PrivateXServer(const QString& options = {}) {
        const QString number = dir_.filePath("display");
        // Xvfb writes its display number to fd 3 once it accepts clients.
        xvfb_.start("sh", {"-c",
                           "exec Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset "
                           "+extension RANDR " +
                               options + " 3>\"$0\"",
                           number});
        if (!xvfb_.waitForStarted(5000)) return;
        for (int i = 0; i < 400 && display_.isEmpty(); ++i) {
            QFile file(number);
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray text = file.readAll();
                if (text.endsWith('\n')) display_ = ":" + QString::fromLatin1(text.trimmed());
            }
            if (display_.isEmpty()) QThread::msleep(50);
        }
        if (display_.isEmpty()) return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        QProcess xrandr;
        xrandr.setProcessEnvironment(env);
        xrandr.start("xrandr", {"--setmonitor", "MAIN", "1920/508x1080/286+0+0", "screen"});
        if (!xrandr.waitForFinished(10000) || xrandr.exitCode() != 0) return;
        openbox_.setProcessEnvironment(env);
        openbox_.start("openbox", {"--sm-disable"});
        if (!openbox_.waitForStarted(5000)) return;
        for (int i = 0; i < 400 && !ready_; ++i) {
            QProcess xprop;
            xprop.setProcessEnvironment(env);
            xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
            xprop.waitForFinished(5000);
            ready_ = xprop.readAllStandardOutput().contains("window id");
            if (!ready_) QThread::msleep(50);
        }
    }
    ~PrivateXServer() {
        for (QProcess* p : {&openbox_, &xvfb_}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->kill();
            p->waitForFinished(5000);
        }
    }

    bool ready() const { return ready_; }
    const QString& display() const { return display_; }
    void kill() {
        xvfb_.kill();
        xvfb_.waitForFinished(5000);
    }

private:
    QTemporaryDir dir_;
    QProcess xvfb_;
    QProcess openbox_;
    QString display_;
    bool ready_ = false;
};

class ProgramTest : public X11Session {
protected:
    void SetUp() override {
        X11Session::SetUp();
        ASSERT_TRUE(home.isValid());
        env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("ORVANTI_SIMULATED_CAMERA", "1");
        // The running instance is looked for there: none of the user's.
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        if (!env.contains("LSAN_OPTIONS")) {
            env.insert("LSAN_OPTIONS", "suppressions=" ORVANTI_SOURCE_DIR "/tests/lsan.supp");
        }
    }

    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
        if (tray.state() != QProcess::NotRunning) {
            tray.terminate();
            if (!tray.waitForFinished(5000)) tray.kill();
        }
    }

    // A later launch: no welcome window in the way.
    void completeOnboarding() {
        ASSERT_TRUE(QDir().mkpath(home.filePath("config/orvanti")));
        QFile file(home.filePath("config/orvanti/settings.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"onboardingCompleted": true})");
    }

    // A later launch of a user whose one display, MAIN, is calibrated for the simulated camera.
    // Its id is the one X11 gives a monitor without EDID: a name-based UUID of its RandR name.
    void calibrateMain() {
        ASSERT_TRUE(QDir().mkpath(home.filePath("config/orvanti")));
        const QString display =
            QUuid::createUuidV5(QUuid("6f3e5a2c-9b1d-4c7e-8a40-2d5b1e9c7f03"), QString("name:MAIN"))
                .toString(QUuid::WithoutBraces)
                .toUpper();
        QString dots;
        for (double yaw : {-15.0, 0.0, 15.0}) {
            for (double pitch : {-8.0, 0.0, 8.0}) {
                if (!dots.isEmpty()) dots += ",";
                dots += QString(R"({"yaw":%1,"pitch":%2})").arg(yaw).arg(pitch);
            }
        }
        const QString calibration =
            QString(R"({"referenceFaceHeight":0.3,"center":{"yaw":0,"pitch":0},"dots":[%1],)"
                    R"("calibrationSamples":[],"clickSamples":[]})")
                .arg(dots);
        QFile file(home.filePath("config/orvanti/settings.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QString(R"({"onboardingCompleted": true, "loginItemDefaultApplied": true, )"
                           R"("calibrationsByCamera.v1": {"json": {"simulated": {"%1": %2}}}})")
                       .arg(display, calibration)
                       .toUtf8());
    }

    // Processor seconds the program's camera queue has used so far; none before it runs.
    std::optional<double> cameraQueueSeconds() const {
        const QString tasks = QString("/proc/%1/task").arg(program.processId());
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks + "/" + task + "/comm");
            if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "Orvanti.camera") {
                continue;
            }
            std::ifstream stat((tasks + "/" + task + "/stat").toStdString());
            std::string line;
            std::getline(stat, line);
            // Fields after the name in parentheses; utime and stime are the 12th and 13th.
            std::istringstream fields(line.substr(line.rfind(')') + 2));
            std::string field;
            double ticks = 0;
            for (int i = 1; i <= 13 && fields >> field; ++i) {
                if (i >= 12) ticks += std::stod(field);
            }
            return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
        }
        return std::nullopt;
    }

    void startTray() {
        tray.start("trayer",
                   {"--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "200",
                    "--height", "32", "--SetDockType", "true", "--transparent", "false"});
        ASSERT_TRUE(tray.waitForStarted(5000));
    }

    void startProgram() {
        program.setProcessEnvironment(env);
        program.start(ORVANTI_PROGRAM, {});
        ASSERT_TRUE(program.waitForStarted(5000));
    }

    // Every window below `parent`, depth first.
    std::vector<WindowFacts> windowsBelow(xcb_window_t parent) {
        std::vector<WindowFacts> found;
        auto* c = x11->xcb();
        x11::XcbPtr<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr));
        if (!tree) return found;
        const auto* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        for (int i = 0; i < count; ++i) {
            WindowFacts w;
            w.id = children[i];
            x11::XcbPtr<xcb_get_property_reply_t> cls(xcb_get_property_reply(
                c, xcb_get_property(c, 0, w.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64),
                nullptr));
            if (cls && xcb_get_property_value_length(cls.get()) > 0) {
                const char* text = static_cast<const char*>(xcb_get_property_value(cls.get()));
                w.instance =
                    std::string(text, strnlen(text, static_cast<std::size_t>(
                                                        xcb_get_property_value_length(cls.get()))));
            }
            x11::XcbPtr<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w.id), nullptr));
            if (attributes) {
                w.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                w.overrideRedirect = attributes->override_redirect;
            }
            x11::XcbPtr<xcb_get_geometry_reply_t> geometry(
                xcb_get_geometry_reply(c, xcb_get_geometry(c, w.id), nullptr));
            if (geometry) {
                w.frame = Rect(geometry->x, geometry->y, geometry->width, geometry->height);
            }
            found.push_back(w);
            for (auto& below : windowsBelow(w.id)) found.push_back(below);
        }
        return found;
    }

    // The program's icon docked inside the tray host's window.
    std::optional<WindowFacts> dockedIcon() {
        for (const auto& top : windowsBelow(x11->root())) {
            if (top.instance != "trayer" && top.instance != "panel") continue;
            for (const auto& w : windowsBelow(top.id)) {
                if (w.instance == "orvanti" && w.viewable) return w;
            }
        }
        return std::nullopt;
    }

    // A popup of the program on the root: its menu.
    bool menuShown() {
        for (const auto& w : windowsBelow(x11->root())) {
            if (w.instance == "orvanti" && w.viewable && w.overrideRedirect &&
                w.frame.width() > 60 && w.frame.height() > 60) {
                return true;
            }
        }
        return false;
    }

    // The program's top-level window with that title, while it shows.
    std::optional<xcb_window_t> shownWindow(const std::string& title) {
        auto* c = x11->xcb();
        for (const auto& w : windowsBelow(x11->root())) {
            if (w.instance != "orvanti" || !w.viewable || w.overrideRedirect) continue;
            x11::XcbPtr<xcb_get_property_reply_t> name(
                xcb_get_property_reply(c,
                                       xcb_get_property(c, 0, w.id, x11->atom("_NET_WM_NAME"),
                                                        x11->atom("UTF8_STRING"), 0, 64),
                                       nullptr));
            if (!name) continue;
            const std::string text(
                static_cast<const char*>(xcb_get_property_value(name.get())),
                static_cast<std::size_t>(xcb_get_property_value_length(name.get())));
            if (text == title) return w.id;
        }
        return std::nullopt;
    }

    // How many icons of the program the tray holds.
    int dockedIcons() {
        int count = 0;
        for (const auto& top : windowsBelow(x11->root())) {
            if (top.instance != "trayer" && top.instance != "panel") continue;
            for (const auto& w : windowsBelow(top.id))
                count += w.instance == "orvanti" && w.viewable;
        }
        return count;
    }

    // Asks the window manager to close the window, as its close button does.
    void closeWindow(xcb_window_t window) {
        xcb_ewmh_request_close_window(x11->ewmh(), 0, window, XCB_CURRENT_TIME,
                                      XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
        x11->flush();
    }

    // A later launch of the program, to its end.
    struct Launch {
        int code = -1;
        std::string out;
        std::string err;
    };
    Launch launchAgain() {
        QProcess again;
        again.setProcessEnvironment(env);
        again.start(ORVANTI_PROGRAM, {});
        Launch launch;
        if (!again.waitForFinished(30000)) {
            again.kill();
            again.waitForFinished();
            return launch;
        }
        launch.code = again.exitStatus() == QProcess::NormalExit ? again.exitCode() : -1;
        launch.out = again.readAllStandardOutput().toStdString();
        launch.err = again.readAllStandardError().toStdString();
        return launch;
    }

    void quitProgram() {
        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
        ASSERT_TRUE(program.waitForFinished(20000));
        const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
        EXPECT_FALSE(sanitizerReport(errors)) << errors.toStdString();
    }

    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static bool sanitizerReport(const QString& text) {
        return text.contains("Sanitizer") || text.contains("runtime error:");
    }

    QTemporaryDir home;
    QTemporaryDir runtime;  // made 0700
    QProcessEnvironment env;
    QProcess tray;
    QProcess program;
};

TEST_F(ProgramTest, DocksInTheTrayOpensItsMenuAndQuitsCleanlyOnSigterm) {
    completeOnboarding();
    startTray();
    startProgram();

    std::optional<WindowFacts> icon;
    ASSERT_TRUE(
        waitUntil([&] { return (icon = dockedIcon()).has_value(); }, std::chrono::seconds(20)))
        << "no status item in the tray; program output:\n"
        << program.readAllStandardError().toStdString();

    // The icon sits in the tray at the top left; a click there opens the menu.
    x11::XcbPtr<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        x11->xcb(),
        xcb_translate_coordinates(x11->xcb(), icon->id, x11->root(),
                                  static_cast<std::int16_t>(icon->frame.width() / 2),
                                  static_cast<std::int16_t>(icon->frame.height() / 2)),
        nullptr));
    ASSERT_TRUE(at);
    xdotool({"mousemove", QString::number(at->dst_x), QString::number(at->dst_y), "click", "1"});
    EXPECT_TRUE(waitUntil([&] { return menuShown(); })) << "the menu did not open";
    xdotool({"key", "Escape"});

    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(20000));
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
    EXPECT_FALSE(sanitizerReport(errors)) << errors.toStdString();
    // The quit saved the settings, the onboarding flag untouched.
    QFile file(home.filePath("config/orvanti/settings.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\"onboardingCompleted\": true"));
}

// A later launch asks the running program to show itself and ends: one line, exit code 0, the
// running one's settings window open, and the settings file as it was.
TEST_F(ProgramTest, ALaterLaunchShowsTheRunningOnesWindowAndEnds) {
    completeOnboarding();
    startTray();
    startProgram();
    ASSERT_TRUE(waitUntil([&] { return dockedIcon().has_value(); }, std::chrono::seconds(20)))
        << program.readAllStandardError().toStdString();
    // The running one's own first save is done (its launch notes the login-item default).
    const QString settingsFile = home.filePath("config/orvanti/settings.json");
    ASSERT_TRUE(waitUntil([&] { return read(settingsFile).contains("loginItemDefaultApplied"); }));
    const QByteArray before = read(settingsFile);
    const auto modified = QFileInfo(settingsFile).lastModified();
    const auto folder = QDir(home.filePath("config/orvanti")).entryList(QDir::AllEntries);

    const Launch again = launchAgain();
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.out, "Orvanti is already running; it shows its settings window.\n");
    EXPECT_EQ(again.err, "");
    EXPECT_TRUE(waitUntil([&] { return shownWindow("Orvanti Settings").has_value(); }));
    EXPECT_EQ(read(settingsFile), before);
    EXPECT_EQ(QFileInfo(settingsFile).lastModified(), modified);
    EXPECT_EQ(QDir(home.filePath("config/orvanti")).entryList(QDir::AllEntries), folder);
    EXPECT_EQ(dockedIcons(), 1);
    quitProgram();
}

// A tray host that starts after the program (as at login) gets the eye, and gets it again when
// it restarts; the settings window never stands in.
TEST_F(ProgramTest, ATrayHostThatComesLateGetsTheEye) {
    completeOnboarding();
    startProgram();
    const auto started = std::chrono::steady_clock::now();
    waitUntil([] { return false; }, std::chrono::seconds(3));
    startTray();
    ASSERT_TRUE(waitUntil([&] { return dockedIcon().has_value(); }, std::chrono::seconds(20)))
        << program.readAllStandardError().toStdString();
    // Until well past the program's wait for a status area.
    const auto settingsShown = [&] { return shownWindow("Orvanti Settings").has_value(); };
    EXPECT_FALSE(waitUntil(
        settingsShown, std::chrono::duration_cast<std::chrono::milliseconds>(
                           started + std::chrono::seconds(10) - std::chrono::steady_clock::now())));

    tray.terminate();
    ASSERT_TRUE(tray.waitForFinished(5000));
    ASSERT_TRUE(waitUntil([&] { return !dockedIcon(); }));
    startTray();
    EXPECT_TRUE(waitUntil([&] { return dockedIcon().has_value(); }, std::chrono::seconds(20)))
        << "docks again in the restarted host";
    EXPECT_FALSE(settingsShown());
    quitProgram();
}

// Without a status area the settings window stands in for the menu, after a wait for one; once
// closed, a later launch brings it back.
TEST_F(ProgramTest, WithoutAStatusAreaTheSettingsWindowStandsInAndComesBack) {
    completeOnboarding();
    startProgram();
    std::optional<xcb_window_t> window;
    ASSERT_TRUE(waitUntil([&] { return (window = shownWindow("Orvanti Settings")).has_value(); },
                          std::chrono::seconds(30)))
        << program.readAllStandardError().toStdString();
    closeWindow(*window);
    ASSERT_TRUE(waitUntil([&] { return !shownWindow("Orvanti Settings"); }));

    const Launch again = launchAgain();
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.out, "Orvanti is already running; it shows its settings window.\n");
    EXPECT_TRUE(waitUntil([&] { return shownWindow("Orvanti Settings").has_value(); }));
    quitProgram();
}

// Qt ends the process by itself when the X server goes away; the camera queue, busy with a frame,
// must be stopped first (it once ran on into torn-down objects), and the settings saved.
TEST_F(ProgramTest, WhenItsXServerGoesAwayItEndsWithOneMessage) {
    PrivateXServer server;
    ASSERT_TRUE(server.ready());
    calibrateMain();
    env.insert("DISPLAY", server.display());
    env.insert("ORVANTI_SIMULATED_CAMERA", ORVANTI_SOURCE_DIR "/testdata/astronaut.png");
    env.insert("QT_LOGGING_RULES", "qt.gui.imageio=false");  // a note on the photo's colours
    startProgram();
    ASSERT_TRUE(waitUntil([&] { return cameraQueueSeconds().value_or(0) >= 1.0; },
                          std::chrono::seconds(60)))
        << "the camera queue never got busy; program output:\n"
        << program.readAllStandardError().toStdString();

    server.kill();
    ASSERT_TRUE(program.waitForFinished(30000));
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_FALSE(sanitizerReport(errors)) << errors.toStdString();
    const QStringList lines = errors.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << errors.toStdString();
    EXPECT_TRUE(lines[0].startsWith("The X11 connection broke")) << errors.toStdString();
    QFile file(home.filePath("config/orvanti/settings.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\"simulated\"")) << "the settings are whole";
}

TEST_F(ProgramTest, WithoutAnX11SessionItSaysSoAndFails) {
    const char* sentence =
        "Orvanti needs an X11 session: start it from an X11 desktop (Wayland sessions are not "
        "supported).\n";
    const struct {
        const char* name;
        const char* display;  // null: not set
        bool wayland;
        const char* sessionType;  // null: not set
    } cases[] = {
        {"no display at all", nullptr, false, nullptr},
        {"Wayland only", nullptr, true, nullptr},
        {"a display that no server answers", ":4711", false, nullptr},
        // It answers, but the program's own X11 connection finds no XTest: the status item,
        // already up, and what came before the connection are taken down again.
        {"an X server without XTest", "no XTest", false, nullptr},
        // The test's own X server answers, as XWayland would.
        {"a Wayland session with an X server beside it", "live", true, "wayland"},
    };
    PrivateXServer withoutXTest("-extension XTEST");
    ASSERT_TRUE(withoutXTest.ready());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("XDG_SESSION_TYPE");
        if (c.display) {
            const std::string_view kind = c.display;
            const std::string display = kind == "live"       ? sessionDisplay()
                                        : kind == "no XTest" ? withoutXTest.display().toStdString()
                                                             : c.display;
            env.insert("DISPLAY", QString::fromStdString(display));
        }
        if (c.sessionType) env.insert("XDG_SESSION_TYPE", c.sessionType);
        if (c.wayland) env.insert("WAYLAND_DISPLAY", "wayland-0");
        startProgram();
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitCode(), 1);
        EXPECT_EQ(program.readAllStandardError().toStdString(), sentence);
        EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
    }
}

}  // namespace
}  // namespace orvanti::testing
