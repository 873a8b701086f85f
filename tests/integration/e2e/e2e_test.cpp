// The whole program on a real X11 desktop, as a user runs it: Xvfb with two monitors, openbox, a
// tray, a private session bus with a notification server and the accessibility bus, the settings
// file in a home of its own. The camera is an emulated USB webcam (Motion-JPEG, as most send) that
// the program finds, opens and decodes through the real Video4Linux path; it films a photo of a
// head that the test turns toward where the user would look. The steps build on each other and
// run in order in one process; a step whose predecessor failed is skipped.
#include <gtest/gtest.h>

#include <fmt/core.h>
#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "emulated_camera/emulated_webcams.h"
#include "integration/a11y_bus.h"
#include "integration/split_apps.h"
#include "integration/x11_session.h"
#include "platform/displays.h"
#include "root/program.h"
#include "ui/onboarding_model.h"
#include "vision/dlib_face_analyzer.h"
#include "vision/head_frames.h"
#include "vision/opencv_eye_network.h"
#include "widgets/status_pill.h"

namespace orvanti::testing {

// The notification server, as far as the program uses it: it records what it is asked to show.
class RecordingNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QStringList summaries;

public slots:
    QStringList GetCapabilities() { return {"actions", "body"}; }
    uint Notify(const QString&, uint replacesId, const QString&, const QString& summary,
                const QString&, const QStringList&, const QVariantMap&, int) {
        summaries.push_back(summary);
        return replacesId != 0 ? replacesId : static_cast<uint>(summaries.size());
    }
    void CloseNotification(uint) {}
};

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Where the head looks, in the rendered head's degrees.
struct Look {
    double yaw = 0;
    double pitch = 0;
};

// The head's direction for a point on one of the two side-by-side monitors, x and y normalised to
// that monitor (y from the top). The monitors' centres lie 60 degrees apart; within a monitor the
// head turns 24 degrees from edge to edge and 16 from top to bottom.
Look lookAt(bool rightMonitor, Point p) {
    const double centre = rightMonitor ? -30 : 30;
    return {centre - (p.x - 0.5) * 24, (0.5 - p.y) * 16};
}

// Everything that outlives one launch: the desktop around the program, the camera and its subject.
struct World {
    QTemporaryDir home;
    emulated::EmulatedWebcams webcams;
    emulated::EmulatedWebcam& webcam = webcams.plug(emulated::WebcamSpec::mjpegOnly());
    std::unique_ptr<QProcess> tray;
    RecordingNotificationServer notificationServer;
    std::unique_ptr<vision::DlibFaceAnalyzer> faceAnalyzer;
    std::unique_ptr<HeadFrames> head;
    Look look = lookAt(false, {0.5, 0.5});
    QTimer camera;
    std::unique_ptr<root::Program> program;
    std::unique_ptr<QTemporaryDir> paneFiles;
    std::unique_ptr<AppProcess> leftApp;
    std::unique_ptr<AppProcess> rightApp;
    // The first step that failed; later steps are skipped.
    std::string failed;
};

World* world = nullptr;

std::string screenshotDir() {
    std::string dir = std::string(ORVANTI_BINARY_DIR) + "/screenshots/e2e";
    QDir().mkpath(QString::fromStdString(dir));
    return dir;
}

class EndToEnd : public X11Session {
protected:
    static void SetUpTestSuite() {
        world = new World;
        ASSERT_TRUE(world->home.isValid());
        QDir(QString::fromStdString(screenshotDir())).removeRecursively();
        // A home of the test's own: settings, autostart entry and data land there.
        qputenv("HOME", world->home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", world->home.filePath("config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", world->home.filePath("data").toLocal8Bit());
    }
    static void TearDownTestSuite() {
        if (!world) return;
        world->camera.stop();
        world->program.reset();
        world->leftApp.reset();
        world->rightApp.reset();
        if (world->tray) {
            world->tray->terminate();
            if (!world->tray->waitForFinished(5000)) world->tray->kill();
        }
        delete world;
        world = nullptr;
    }

    void makeApplication() override {
        // Before any application object: the widgets on the X server, the buses of the test's own.
        qputenv("QT_QPA_PLATFORM", "xcb");
        ASSERT_TRUE(A11yBus::ensure()) << "no accessibility bus";
        static int argc = 1;
        static char name[] = "orvanti";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) {
            new QApplication(argc, argv);
            QApplication::setApplicationName("orvanti");
            QApplication::setQuitOnLastWindowClosed(false);
        }
        ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    }

    void SetUp() override {
        X11Session::SetUp();
        if (HasFatalFailure()) return;
        if (!world->failed.empty()) GTEST_SKIP() << "an earlier step failed: " << world->failed;
        if (!world->faceAnalyzer) prepareWorld();
    }

    void TearDown() override {
        if (HasFailure() && world->failed.empty()) {
            world->failed = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            shoot("failure");
        }
    }

    void prepareWorld() {
        auto bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(bus.registerService("org.freedesktop.Notifications"));
        ASSERT_TRUE(bus.registerObject("/org/freedesktop/Notifications", &world->notificationServer,
                                       QDBusConnection::ExportAllSlots));
        world->tray = std::make_unique<QProcess>();
        world->tray->start("trayer", {"--edge", "top", "--align", "left", "--widthtype", "pixel",
                                      "--width", "200", "--height", "32", "--SetDockType", "true",
                                      "--SetPartialStrut", "true", "--transparent", "false"});
        ASSERT_TRUE(world->tray->waitForStarted(5000));

        world->faceAnalyzer = std::make_unique<vision::DlibFaceAnalyzer>();
        if (!world->faceAnalyzer->modelLoaded()) GTEST_SKIP() << "no shape model (libdlib-data)";
        world->head = std::make_unique<HeadFrames>(load("astronaut.png"));
        ASSERT_TRUE(world->head->valid()) << "run scripts/deps to unpack the test photos";
        // The camera films the head 15 times a second, wherever it looks at that moment.
        QObject::connect(&world->camera, &QTimer::timeout, [] {
            world->webcam.show(world->head->frame(world->look.yaw, world->look.pitch));
        });
        world->camera.start(1000 / 15);
    }

    root::Program& program() { return *world->program; }
    AppDelegate& app() { return world->program->app(); }

    // The program as the user's launch builds it, but for the face analysis, which outlives
    // launches as a process keeps its loaded model, and which has no eye model.
    void launch() {
        root::LinuxDesktop::Vision vision{
            .faceAnalyzer = world->faceAnalyzer.get(),
            .makeEyeNetwork = [] { return std::make_unique<vision::OpenCvEyeNetwork>(); }};
        world->program = root::Program::open({.vision = vision});
        ASSERT_TRUE(world->program) << "the program did not start on the X server";
        world->program->launch();
        // The split-pane test program is on no list of pane applications: this run lists it.
        world->program->app().focus().addPaneApplication(splitPanesAppId);
    }
    void quit() {
        world->program.reset();
        world->faceAnalyzer->reset();
    }

    // Hands out events until the condition holds; false after the bound.
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound = 15s) {
        const auto deadline = Clock::now() + bound;
        while (!condition()) {
            if (Clock::now() > deadline) return false;
            QTimer wake;
            wake.start(20);
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            x11->dispatch();
        }
        return true;
    }
    // True when the condition holds all through the span (a thing that must not happen).
    bool holdsFor(const std::function<bool()>& condition, std::chrono::milliseconds span) {
        return !waitFor([&] { return !condition(); }, span);
    }

    // The two monitors, left first.
    std::pair<Display, Display> monitors() {
        auto displays = app().displays();
        EXPECT_EQ(displays.size(), 2u);
        if (displays.size() < 2) return {};
        if (displays[0].bounds.minX() > displays[1].bounds.minX()) {
            std::swap(displays[0], displays[1]);
        }
        return {displays[0], displays[1]};
    }

    // Every screen as the X server shows it, written for review.
    void shoot(const std::string& name) {
        for (auto* screen : QGuiApplication::screens()) {
            const QPixmap shot = screen->grabWindow(0);
            const std::string file =
                fmt::format("{}/{}-{}.png", screenshotDir(), name, screen->name().toStdString());
            EXPECT_TRUE(shot.save(QString::fromStdString(file))) << file;
        }
    }
    // The window as it draws itself, and the screens once the server shows it drawn.
    void grab(QWidget* window, const std::string& name) {
        ASSERT_TRUE(window);
        window->grab().save(QString::fromStdString(screenshotDir() + "/" + name + ".png"));
        EXPECT_TRUE(waitFor([&] { return drawnOnScreen(*window); }, 5s)) << name;
        shoot(name);
    }
    // The window draws the same picture twice in a row (its transitions are over); false when it
    // still changes after a few seconds.
    bool settled(QWidget& window) {
        QImage last = window.grab().toImage();
        return waitFor(
            [&] {
                waitFor([] { return false; }, 150ms);
                QImage now = window.grab().toImage();
                const bool same = now == last;
                last = std::move(now);
                return same;
            },
            4s);
    }
    // The server shows the window as it draws itself: a few points of its own picture are on the
    // screen.
    static bool drawnOnScreen(QWidget& window) {
        if (!window.isVisible()) return false;
        const QImage own = window.grab().toImage();
        const QRect area = window.rect();
        for (const QPoint p : {area.center(), QPoint(area.width() / 4, area.height() / 4),
                               QPoint(area.width() * 3 / 4, area.height() * 3 / 4)}) {
            const QPoint root = window.mapToGlobal(p);
            QScreen* screen = QGuiApplication::screenAt(root);
            if (!screen) return false;
            const QPoint at = root - screen->geometry().topLeft();
            const QImage shown = screen->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
            const QPoint scaled = p * own.devicePixelRatio();
            if (shown.isNull() || !own.valid(scaled)) return false;
            const QRgb a = shown.pixel(0, 0);
            const QRgb b = own.pixel(scaled);
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                    std::abs(qBlue(a) - qBlue(b)) >
                24) {
                return false;
            }
        }
        return true;
    }
    static bool drawnAt(QPoint rootPoint) {
        QScreen* screen = QGuiApplication::screenAt(rootPoint);
        if (!screen) return false;
        const QPoint p = rootPoint - screen->geometry().topLeft();
        const QImage pixel = screen->grabWindow(0, p.x(), p.y(), 1, 1).toImage();
        return !pixel.isNull() && qGray(pixel.pixel(0, 0)) > 16;
    }

    std::string paneText(const char* name) {
        QFile file(world->paneFiles->filePath(name));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll().toStdString();
    }
    void type(const std::string& text) {
        xdotool({"type", "--delay", "30", QString::fromStdString(text)});
    }
    // Lets the typing grace pass, so that the gaze may move the focus again.
    void afterTyping() {
        const double grace = world->program->settings().typingGraceSeconds() + 0.3;
        const auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(grace * 1000));
        waitFor([&] { return Clock::now() > until; }, 5s);
    }
};

TEST_F(EndToEnd, FirstLaunchOpensOnboardingAndCalibratesBothMonitors) {
    launch();
    ASSERT_TRUE(waitFor([&] {
        return app().windows().onboardingWindow() &&
               app().windows().onboardingWindow()->isVisible();
    })) << "a first launch opens onboarding";
    ASSERT_TRUE(waitFor([&] { return program().desktop().statusItem.trayAvailable(); }));
    // A first launch opens the program at login from now on.
    EXPECT_TRUE(QFile::exists(world->home.filePath("config/autostart/orvanti.desktop")));
    // Every page of the guide as the desktop shows it, then back to the calibration page.
    using Step = OnboardingModel::Step;
    for (int page = 0; page < OnboardingModel::stepCount; ++page) {
        QWidget& window = *app().windows().onboardingWindow();
        const QImage before = window.grab().toImage();
        app().windows().onboarding()->step = *OnboardingModel::stepFromRaw(page);
        if (page > 0) {
            EXPECT_TRUE(waitFor([&] { return window.grab().toImage() != before; }, 3s));
        }
        EXPECT_TRUE(settled(window)) << "page " << page + 1;
        grab(&window, fmt::format("onboarding-{}", page + 1));
    }
    app().windows().onboarding()->step = Step::calibration;

    const auto [left, right] = monitors();
    app().windows().startCalibration();
    ASSERT_TRUE(app().windows().calibration()) << "the calibration did not start";
    const auto begun = Clock::now();
    std::string title;
    std::set<std::string> shots;
    // Each monitor's intro waits for Space with the head facing the monitor's centre; then the
    // head follows the dot. A monitor the run asks to try again is simply run again.
    while (app().windows().calibration()) {
        ASSERT_LT(Clock::now() - begun, 120s) << "the calibration does not end";
        const CalibrationModel& model = app().windows().calibration()->model();
        const bool onRight = model.step().find("Screen 2 of 2") != std::string::npos;
        const std::string monitor = onRight ? "right" : "left";
        const Display& display = onRight ? right : left;
        if (model.title() != title) {
            title = model.title();
            fmt::print("{:5.1f} s  {} · {}\n",
                       std::chrono::duration<double>(Clock::now() - begun).count(), model.step(),
                       title);
        }
        if (!model.progress()) {
            world->look = lookAt(onRight, {0.5, 0.5});
            if (shots.insert("intro-" + monitor).second) {
                const Point centre = display.bounds.center();
                EXPECT_TRUE(waitFor(
                    [&] {
                        return drawnAt(
                            QPoint(static_cast<int>(centre.x), static_cast<int>(centre.y)));
                    },
                    5s));
                shoot("calibration-intro-" + monitor);
            }
            xdotool({"key", "space"});
            waitFor(
                [&] {
                    return !app().windows().calibration() ||
                           app().windows().calibration()->model().progress();
                },
                5s);
            continue;
        }
        if (const auto dot = model.dot()) world->look = lookAt(onRight, *dot);
        if (model.progress().value_or(0) > 0.3 && shots.insert("dots-" + monitor).second) {
            shoot("calibration-dots-" + monitor);
        }
        waitFor([] { return false; }, 30ms);
    }
    ASSERT_TRUE(waitFor([&] { return !app().windows().calibration(); }));
    const CalibrationTable stored = program().settings().calibration();
    EXPECT_TRUE(stored.contains(left.uuid));
    EXPECT_TRUE(stored.contains(right.uuid));
    fmt::print("calibration of both monitors took {:.1f} s\n",
               std::chrono::duration<double>(Clock::now() - begun).count());

    // Onboarding comes back after the run, its page updated; the later pages with both monitors
    // calibrated; closing it completes it.
    if (app().windows().onboardingWindow()) {
        QWidget& window = *app().windows().onboardingWindow();
        ASSERT_TRUE(waitFor([&] { return window.isVisible(); }));
        EXPECT_TRUE(waitFor([&] {
            int calibrated = 0;
            for (auto* pill : window.findChildren<StatusPill*>()) {
                calibrated += pill->isVisibleTo(&window) && pill->text() == "Calibrated";
            }
            return calibrated == 2;
        })) << "the calibration page shows both monitors calibrated";
        EXPECT_TRUE(settled(window));
        grab(&window, "onboarding-after-calibration");
        for (int page = 3; page < OnboardingModel::stepCount; ++page) {
            const QImage before = window.grab().toImage();
            app().windows().onboarding()->step = *OnboardingModel::stepFromRaw(page);
            EXPECT_TRUE(waitFor([&] { return window.grab().toImage() != before; }, 3s));
            if (page == static_cast<int>(Step::tryIt)) {
                // Its map follows the head live: past the page's slide, it never stands still.
                waitFor([] { return false; }, 1s);
            } else {
                EXPECT_TRUE(settled(window)) << "page " << page + 1;
            }
            grab(&window, fmt::format("onboarding-{}-calibrated", page + 1));
        }
        app().windows().onboardingWindow()->close();
    }
    ASSERT_TRUE(waitFor([&] { return !app().windows().onboardingWindow(); }));
}

TEST_F(EndToEnd, AHeadTurnMovesTheKeyboardFocusToTheOtherMonitor) {
    ASSERT_TRUE(world->program);
    program().settings().focusWithinScreen = false;
    program().settings().dwellMs = 450.0;
    world->paneFiles = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(world->paneFiles->isValid());
    QDir(world->paneFiles->path()).mkpath("left");
    QDir(world->paneFiles->path()).mkpath("right");
    // A split-pane window on each monitor; the right one fills most of its monitor.
    world->leftApp = std::make_unique<AppProcess>(
        SPLIT_PANES_APP,
        QStringList{world->paneFiles->filePath("left"), "100", "100", "1200", "700"});
    world->rightApp = std::make_unique<AppProcess>(
        SPLIT_PANES_APP,
        QStringList{world->paneFiles->filePath("right"), "1940", "60", "1860", "960"});
    ASSERT_TRUE(world->leftApp->started() && world->rightApp->started());
    std::optional<xcb_window_t> leftWindow, rightWindow;
    ASSERT_TRUE(waitFor([&] {
        leftWindow = desktop->topmostWindow(world->leftApp->pid());
        rightWindow = desktop->topmostWindow(world->rightApp->pid());
        return leftWindow && rightWindow;
    }));

    // The user works on the left monitor, looking at it.
    world->look = lookAt(false, {0.4, 0.4});
    xdotool({"windowactivate", "--sync", QString::number(*leftWindow)});
    ASSERT_TRUE(waitFor([&] { return active() == leftWindow; }));
    afterTyping();
    ASSERT_TRUE(waitFor([&] { return app().status().is(AppDelegate::Status::Kind::tracking); }))
        << app().statusText(app().status());
    EXPECT_TRUE(holdsFor([&] { return active() == leftWindow; }, 1500ms))
        << "looking where the focus is moves nothing";

    // A turn of the head to the right monitor: after the dwell its window has the keyboard.
    const auto turned = Clock::now();
    world->look = lookAt(true, {0.5, 0.5});
    ASSERT_TRUE(waitFor([&] { return active() == rightWindow; }))
        << "the focus did not follow the head to the right monitor";
    fmt::print("head turn to focus on the other monitor: {:.2f} s\n",
               std::chrono::duration<double>(Clock::now() - turned).count());
    shoot("switched-right");
    type("display");
    ASSERT_TRUE(waitFor([&] { return paneText("right/left.txt") == "display"; }))
        << "typed text did not land in the window on the right monitor";
    EXPECT_EQ(paneText("left/left.txt"), "");
}

TEST_F(EndToEnd, AGazeOnTheOtherPaneFocusesThatPane) {
    ASSERT_TRUE(world->rightApp);
    afterTyping();
    // The head looks at the left pane, then at the right one.
    world->look = lookAt(true, {0.25, 0.5});
    program().settings().focusWithinScreen = true;
    EXPECT_TRUE(holdsFor([&] { return paneText("right/right.txt").empty(); }, 1s));
    if (const auto gaze = app().state().gazePoint()) {
        fmt::print("gaze on the left pane: {:.0f}, {:.0f}\n", gaze->x, gaze->y);
    }
    // The pointer rests on the left pane, as the user left it.
    xdotool({"mousemove", "2300", "540"});
    world->look = lookAt(true, {0.78, 0.5});
    const auto begun = Clock::now();
    // The right pane takes focus only from a click: the pointer goes there and clicks.
    const Rect rightPane(2900, 100, 880, 900);
    const bool moved = waitFor([&] {
        const auto p = windowServer->pointerPosition();
        return p && rightPane.contains(*p);
    });
    const auto gaze = app().state().gazePoint();
    ASSERT_TRUE(moved) << "the gaze on the right pane did not move the focus there; the gaze is at "
                       << (gaze ? fmt::format("{:.0f}, {:.0f}", gaze->x, gaze->y) : "none");
    fmt::print("gaze to pane focus: {:.2f} s\n",
               std::chrono::duration<double>(Clock::now() - begun).count());

    // The click, and the pointer's move before it, are the program's, not the user's: a turn of
    // the head right after it switches within the usual dwell, with no pause for the mouse.
    const auto leftWindow = desktop->topmostWindow(world->leftApp->pid());
    const auto rightWindow = desktop->topmostWindow(world->rightApp->pid());
    ASSERT_TRUE(leftWindow && rightWindow);
    const auto turned = Clock::now();
    world->look = lookAt(false, {0.5, 0.5});
    ASSERT_TRUE(waitFor([&] { return active() == leftWindow; }))
        << "the focus did not follow the head after the pane click";
    const double afterClick = std::chrono::duration<double>(Clock::now() - turned).count();
    fmt::print("head turn right after a pane click: {:.2f} s\n", afterClick);
    EXPECT_LT(afterClick, 1.2) << "switching paused as if the user had moved the mouse";
    // Back: the window takes focus, then the right pane, which takes it only from a click.
    world->look = lookAt(true, {0.78, 0.5});
    ASSERT_TRUE(waitFor([&] { return active() == rightWindow; }));
    ASSERT_TRUE(waitFor([&] {
        const auto p = windowServer->pointerPosition();
        return p && rightPane.contains(*p);
    })) << "the gaze on the right pane did not click it again";
    type("pane");
    ASSERT_TRUE(waitFor([&] { return paneText("right/right.txt") == "pane"; }))
        << "typed text did not land in the right pane";
    EXPECT_EQ(paneText("right/left.txt"), "display");

    // The gaze dot follows the eyes over the other applications' windows.
    program().settings().showGazeDot = true;
    ASSERT_TRUE(waitFor([&] {
        QWidget* dot = program().desktop().gazeDot.window();
        return dot && dot->isVisible();
    }));
    grab(program().desktop().gazeDot.window(), "gaze-dot");
    program().settings().showGazeDot = false;
}

TEST_F(EndToEnd, ThePauseShortcutStopsAndResumesSwitching) {
    ASSERT_TRUE(world->rightApp);
    program().settings().focusWithinScreen = false;
    const auto rightWindow = desktop->topmostWindow(world->rightApp->pid());
    const auto leftWindow = desktop->topmostWindow(world->leftApp->pid());
    ASSERT_TRUE(rightWindow && leftWindow);
    ASSERT_EQ(active(), rightWindow);

    xdotool({"key", "super+shift+g"});
    ASSERT_TRUE(waitFor([&] { return !program().settings().enabled(); }))
        << "the shortcut did not pause";
    ASSERT_TRUE(waitFor([&] { return app().status().is(AppDelegate::Status::Kind::paused); }));
    world->look = lookAt(false, {0.4, 0.4});
    EXPECT_TRUE(holdsFor([&] { return active() == rightWindow; }, 4s))
        << "paused, yet the focus followed the head";

    xdotool({"key", "super+shift+g"});
    ASSERT_TRUE(waitFor([&] { return program().settings().enabled(); }))
        << "the shortcut did not resume";
    EXPECT_TRUE(waitFor([&] { return active() == leftWindow; })) << "resumed, yet the focus stays";
}

TEST_F(EndToEnd, ACameraPulledOutAndPluggedBackResumesTrackingByItself) {
    ASSERT_TRUE(world->rightApp);
    const auto rightWindow = desktop->topmostWindow(world->rightApp->pid());
    const auto leftWindow = desktop->topmostWindow(world->leftApp->pid());
    ASSERT_TRUE(rightWindow && leftWindow);
    ASSERT_TRUE(waitFor([&] { return app().status().is(AppDelegate::Status::Kind::tracking); }));
    ASSERT_EQ(active(), leftWindow);

    // Pulled out while the user looks at the left monitor; then the head turns right.
    world->webcam.unplug();
    ASSERT_TRUE(waitFor([&] { return app().status().is(AppDelegate::Status::Kind::cameraFailed); }))
        << app().statusText(app().status());
    EXPECT_EQ(app().statusText(app().status()), "Camera error: No usable camera found");
    world->look = lookAt(true, {0.5, 0.5});
    EXPECT_TRUE(holdsFor([&] { return active() == leftWindow; }, 2s))
        << "without a camera, yet the focus moved";

    // Plugged back in: tracking resumes, and the focus follows the head, with nothing to click.
    const auto plugged = Clock::now();
    world->webcam.plugIn();
    ASSERT_TRUE(waitFor([&] { return app().status().is(AppDelegate::Status::Kind::tracking); }))
        << app().statusText(app().status());
    EXPECT_TRUE(waitFor([&] { return active() == rightWindow; }))
        << "tracking resumed, yet the focus stays";
    fmt::print("camera plugged back in to focus on the other monitor: {:.2f} s\n",
               std::chrono::duration<double>(Clock::now() - plugged).count());
}

TEST_F(EndToEnd, CalibrationsAndSettingsOutliveARestartAndAnUnreadableFileIsKept) {
    ASSERT_TRUE(world->program);
    const CalibrationTable calibrated = program().settings().calibration();
    ASSERT_EQ(calibrated.size(), 2u);
    program().settings().withinDwellMs = 350.0;
    quit();

    launch();
    EXPECT_EQ(program().settings().calibration().size(), 2u);
    for (const auto& [uuid, c] : calibrated) {
        EXPECT_TRUE(program().settings().calibration().contains(uuid)) << uuid;
    }
    EXPECT_EQ(program().settings().dwellMs(), 450.0);
    EXPECT_EQ(program().settings().withinDwellMs(), 350.0);
    EXPECT_FALSE(program().settings().focusWithinScreen());
    EXPECT_FALSE(waitFor([&] { return app().windows().onboardingWindow() != nullptr; }, 1s))
        << "onboarding was completed";
    app().windows().showSettings();
    ASSERT_TRUE(waitFor([&] {
        return app().windows().settingsWindow() && app().windows().settingsWindow()->isVisible();
    }));
    grab(app().windows().settingsWindow(), "settings");
    app().windows().settingsWindow()->close();

    // The status menu, opened from the tray as the user opens it.
    const QRect icon = program().desktop().statusItem.trayIcon().geometry();
    ASSERT_TRUE(icon.isValid());
    xdotool({"mousemove", QString::number(icon.center().x()), QString::number(icon.center().y()),
             "click", "1"});
    ASSERT_TRUE(waitFor([&] { return program().desktop().statusItem.menu().isVisible(); }));
    EXPECT_TRUE(waitFor([&] { return drawnOnScreen(program().desktop().statusItem.menu()); }, 5s));
    shoot("status-menu");
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitFor([&] { return !program().desktop().statusItem.menu().isVisible(); }));
    quit();

    // A file the program cannot read: it is kept beside a fresh start, never lost.
    const std::filesystem::path file =
        std::filesystem::path(world->home.filePath("config").toStdString()) / "orvanti" /
        "settings.json";
    ASSERT_TRUE(std::filesystem::exists(file));
    {
        QFile damaged(QString::fromStdString(file.string()));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("{\"dwellMs\": 450, \"calibr");
    }
    launch();
    EXPECT_EQ(program().settings().dwellMs(), 300.0) << "the defaults";
    EXPECT_TRUE(program().settings().calibration().empty());
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        const auto name = entry.path().filename().string();
        if (name.starts_with("settings.json.corrupt-")) {
            ++kept;
            QFile copy(QString::fromStdString(entry.path().string()));
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
            EXPECT_EQ(copy.readAll().toStdString(), "{\"dwellMs\": 450, \"calibr");
        }
    }
    EXPECT_EQ(kept, 1) << "the unreadable file is moved aside";
    quit();
    fmt::print("notifications shown: {}\n",
               world->notificationServer.summaries.join(" | ").toStdString());
}

}  // namespace
}  // namespace orvanti::testing

#include "e2e_test.moc"
