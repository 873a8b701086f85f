/*
 * Tests the diagnostics report and the flow that saves it to a file. DiagnosticsTest builds a
 * detailed calibration, stores it for the left of two simulated displays, launches the app and
 * compares the report either as a whole or line by line. The save tests drive the simulated file
 * saver through its chosen path, cancellation and write failure, then check what was written,
 * revealed and alerted. The panel-message test calls a static function directly and needs no
 * fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.h"

namespace orvanti {
namespace {

using testing::AppFixture;

class DiagnosticsTest : public AppFixture {
protected:
    // A calibration with something in every field the report summarises: nine targets with
    // a little scatter, two of them followed with the eyes only, two learned clicks and three
    // head offsets.
    static ScreenCalibration detailed() {
        std::vector<CalPoint> dots;
        std::vector<GazeSample> samples;
        // n counts every sample across all nine targets, so each sample gets its own wobble rather
        // than each target repeating the same three.
        int n = 0;
        for (double v : {0.1, 0.5, 0.9}) {
            for (double u : {0.1, 0.5, 0.9}) {
                // Targets spread 30 degrees of yaw and 20 of pitch around the center (-12.34,
                // 3.04); for u=0.1, yaw is -12.34 + 30 * -0.4 = -24.34, printed as -24.3 in the
                // report's dots line.
                dots.push_back({-12.34 + 30 * (u - 0.5), 3.04 - 20 * (v - 0.5)});
                for (int k = 0; k < 3; ++k, ++n) {
                    // The wobble runs from -0.5 to 0.5 in steps of 0.1: n=0 gives (0 - 5) * 0.1 =
                    // -0.5 and n=1 gives (37 % 11 - 5) * 0.1 = (4 - 5) * 0.1 = -0.1, so the
                    // scatter is fixed from run to run.
                    const double wobble = ((n * 37) % 11 - 5) * 0.1;
                    GazeSample s;
                    s.yaw = dots.back().yaw + wobble;
                    s.pitch = dots.back().pitch - wobble / 2;
                    s.eyeX = 0.2 * (u - 0.5) + wobble / 50;
                    s.eyeY = 0.1 * (v - 0.5);
                    s.eyeOpen = 0.3;
                    s.faceHeight = 0.287;
                    s.faceX = 0.5;
                    s.faceY = 0.55;
                    s.u = u;
                    s.v = v;
                    samples.push_back(s);
                }
            }
        }
        // These two flags are what the report counts as eyesOnly=2.
        samples[0].eyesOnly = true;
        samples[1].eyesOnly = true;
        ScreenCalibration c(dots, samples);
        c.referenceFaceHeight = 0.287;
        c.center = {-12.34, 3.04};
        // With no eye signal stored, the expected report prints eyeSignal=vision, plus a staleness
        // note when the tracker has an eye model.
        c.eyeSignal = std::nullopt;  // made before eye signals were recorded
        c.eyesHelp = true;
        // Two click samples and three head offsets give clicks=2 and offsets=3 in the report.
        c.clickSamples = {samples[3], samples[4]};
        c.headOffsets =
            std::vector<HeadOffset>{{1, 0, 0.5, 0.5}, {1.2, 0.1, 0.5, 0.5}, {0.9, -0.1, 0.5, 0.5}};
        return c;
    }

    // LEFT sits left of and a little above RIGHT, partly at negative coordinates.
    void arrange(const std::string& cameraID = "cam-1") {
        // The left screen's y of -120.7 is printed as y=-120 in the expected report, so fractional
        // coordinates are cut off rather than rounded.
        sim.displaySource.setScreens(
            {sim::DisplaySource::screen(1, "uuid-left", "LEFT", Rect(-1920, -120.7, 1920, 1080)),
             sim::DisplaySource::screen(2, "uuid-right", "RIGHT", Rect(0, 0, 2560, 1440))});
        settings().setActiveCamera(cameraID);
        settings().calibration = {{"uuid-left", detailed()}};
        // 349.9 ms is reported as dwell=349ms, again cut off rather than rounded.
        settings().dwellMs = 349.9;
        settings().switchPoint = 0.6;
        settings().typingGraceSeconds = 1.5;
        settings().pauseWhileTyping = false;
    }

    // Splits the report at each line feed and drops the piece after the last one; if the report
    // did not end with a line feed, that trailing text would be lost, which the check below
    // reports.
    std::vector<std::string> lines(const std::string& report) {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t end; (end = report.find('\n', start)) != std::string::npos;
             start = end + 1) {
            out.push_back(report.substr(start, end - start));
        }
        // start ends one past the last line feed, so it equals the size only when nothing follows
        // that line feed.
        EXPECT_EQ(start, report.size()) << "the report ends with a line feed";
        return out;
    }
};

// An uncalibrated display, a calibration made before the eye network was installed (no eye
// self-check, a staleness note), no pose since launch (no shift lines) and no camera.
TEST_F(DiagnosticsTest, TheReportLineByLine) {
    IrisTracker::setModelAvailable(true);
    // Disconnecting the only camera before launch produces the camera error status and the
    // "Camera: none" line.
    sim.cameras.disconnect("cam-1");
    arrange();
    launch();
    // Running 2.5 seconds before recording makes the log entry carry the time 2.500.
    run(2.5);
    TrackingLog::record("switch uuid-left");
    EXPECT_EQ(app().diagnosticsReport(),
              "Orvanti 1.0.0 (abc1234)\n"
              "Linux Test OS 1 (kernel 6.0.0-test)\n"
              "Status: Camera error: No usable camera found\n"
              "Camera: none\n"
              "Settings: dwell=349ms switchPoint=0.60 pauseWhileTyping=false typingGrace=1.5s "
              "focusWithinScreen=true learnFromClicks=true\n"
              "\n"
              "Displays (global points, y down):\n"
              "- LEFT uuid-left x=-1920 y=-120 w=1920 h=1080\n"
              "    reference face height=0.287 center yaw=-12.3 pitch=3.0 dots=9 samples=27 "
              "eyesOnly=2 clicks=2 offsets=3 eyesHelp=true eyeSignal=vision (stale, tracker uses "
              "iris2)\n"
              "    dots: (-24.3, 11.0) (-12.3, 11.0) (-0.3, 11.0) (-24.3, 3.0) (-12.3, 3.0) "
              "(-0.3, 3.0) (-24.3, -5.0) (-12.3, -5.0) (-0.3, -5.0)\n"
              "    self-check head: held-out error=0.039 spread=0.009 (fractions of the screen)\n"
              "- RIGHT uuid-right x=0 y=0 w=2560 h=1440\n"
              "    not calibrated\n"
              "\n"
              "Tracking log (seconds since launch):\n"
              "2.500 switch uuid-left\n");
}

// Covers an empty version (printed as ?), a named camera with its detail in brackets, unknown
// eyesHelp (printed as -), a received pose (the click-learned shift line) and an empty calibration
// on the right display.
TEST_F(DiagnosticsTest, CameraShiftEyesAndUnknownValues) {
    arrange("cam-9");
    auto table = settings().calibration();
    table.at("uuid-left").eyesHelp = std::nullopt;
    table["uuid-right"] = ScreenCalibration{};
    settings().calibration = table;
    // An empty version text makes the first report line show ? in its place.
    sim.appInfo.versionText = "";
    sim.cameras.connect(
        {"cam-9", "Desk Camera", "UVC 046d:0825", platform::CameraKind::external, true});
    settings().cameraID = "cam-9";
    launch();
    Pose pose;
    pose.yaw = -10;
    pose.faceHeight = 0.287;
    pose.faceX = 0.45;
    pose.faceY = 0.55;
    // Handing a pose to the pipeline is what makes the click-learned shift line appear for each
    // calibrated display.
    app().pipeline().handle(pose);

    const auto report = lines(app().diagnosticsReport());
    // Asserting the size first keeps the indexed checks below from reading past the end.
    ASSERT_GE(report.size(), 18u);
    EXPECT_EQ(report[0], "Orvanti ? (abc1234)");
    EXPECT_EQ(report[3], "Camera: Desk Camera [UVC 046d:0825]");
    EXPECT_EQ(report[8],
              "    reference face height=0.287 center yaw=-12.3 pitch=3.0 dots=9 samples=27 "
              "eyesOnly=2 clicks=2 offsets=3 eyesHelp=- eyeSignal=vision");
    EXPECT_EQ(report[10], "    click-learned shift now: yaw=0.44 pitch=0.00");
    EXPECT_EQ(report[11],
              "    self-check eyes: held-out error=0.026 spread=0.016 (fractions of the screen)");
    EXPECT_EQ(report[12],
              "    self-check head: held-out error=0.039 spread=0.009 (fractions of the screen)");
    EXPECT_EQ(report[13], "- RIGHT uuid-right x=0 y=0 w=2560 h=1440");
    // A default-constructed calibration reports a reference face height of 0.300, a zero center
    // and zero counts.
    EXPECT_EQ(report[14],
              "    reference face height=0.300 center yaw=0.0 pitch=0.0 dots=0 samples=0 "
              "eyesOnly=0 clicks=0 offsets=0 eyesHelp=- eyeSignal=vision");
    EXPECT_EQ(report[15], "    dots: ");
    EXPECT_EQ(report[16], "    click-learned shift now: yaw=0.00 pitch=0.00");
    // The empty calibration gets no self-check lines, so the blank separator follows right after
    // its shift line.
    EXPECT_EQ(report[17], "");
}

TEST_F(DiagnosticsTest, SavingWritesTheReportAndShowsTheFile) {
    launch();
    sim.fileSaver.choice = "/home/user/Desktop/Orvanti diagnostics.txt";
    // Choosing the menu item only queues the save; run() lets it finish.
    ASSERT_TRUE(sim.statusItem.choose("Save Diagnostics…"));
    run();
    // The app activates itself once, so the save panel appears in front.
    EXPECT_EQ(sim.desktop.activations(), std::vector<platform::Pid>{sim.desktop.ownPid()});
    const platform::SavePanel panel{
        "Orvanti diagnostics.txt",
        "Attach this file to your report. It holds numbers only, no camera images."};
    EXPECT_EQ(sim.fileSaver.panels(), std::vector<platform::SavePanel>{panel});
    // The saved file holds exactly the text the report gives when asked again afterwards.
    EXPECT_EQ(sim.fileSaver.file("/home/user/Desktop/Orvanti diagnostics.txt"),
              app().diagnosticsReport());
    EXPECT_EQ(sim.fileSaver.reveals(),
              std::vector<std::string>{"/home/user/Desktop/Orvanti diagnostics.txt"});
    EXPECT_TRUE(sim.alerts.shown().empty());
}

TEST_F(DiagnosticsTest, ACancelledPanelWritesNothing) {
    launch();
    // A missing choice stands for a cancelled panel.
    sim.fileSaver.choice = std::nullopt;
    app().saveDiagnostics();
    EXPECT_TRUE(sim.fileSaver.writes().empty());
    EXPECT_TRUE(sim.fileSaver.reveals().empty());
}

TEST_F(DiagnosticsTest, AFailedWriteIsShownAndNothingRevealed) {
    launch();
    // Any non-empty writeFailure makes the write fail with that text, which becomes the alert's
    // message.
    sim.fileSaver.writeFailure = "No space left on device";
    app().saveDiagnostics();
    const platform::Alert alert{"Couldn't save diagnostics", "No space left on device", "OK",
                                platform::Alert::Style::warning};
    EXPECT_EQ(sim.alerts.shown(), std::vector<platform::Alert>{alert});
    EXPECT_TRUE(sim.fileSaver.reveals().empty());
}

TEST(DiagnosticsPanel, NamesTheSupportAddressWhenTheBuildHasOne) {
    EXPECT_EQ(AppDelegate::diagnosticsPanelMessage("help@example.org"),
              "Email this file to help@example.org. It holds numbers only, no camera images.");
    // An empty support address falls back to the generic attach-to-report wording.
    EXPECT_EQ(AppDelegate::diagnosticsPanelMessage(""),
              "Attach this file to your report. It holds numbers only, no camera images.");
}

}  // namespace
}  // namespace orvanti
