#pragma once

// The application core on a whole simulated desktop in virtual time. Arrange the simulation and
// the stored settings first, then launch(): it builds the delegate, runs the launch and whatever
// the launch posted. run(seconds) moves virtual time on, running the main and camera queues. The
// QApplication that the core's windows need comes from the test program's main
// (tests/widget_main.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "calibration/calibration_controller.h"
#include "platform/sim/services.h"
#include "state/settings.h"
#include "tracking/iris_tracker.h"
#include "tracking/tracking_log.h"

namespace orvanti::testing {

// Calibration overlays that open nothing on screen: the displays each run covers are recorded, and
// keys reach the run as the overlay's would.
class RecordingOverlays final : public OverlayFactory {
public:
    std::unique_ptr<Overlay> open(const Display& display, CalibrationModel&,
                                  std::function<void(std::uint16_t)> onKey) override {
        if (missing.contains(display.uuid)) return nullptr;
        opened.push_back(display.uuid);
        this->onKey = std::move(onKey);
        return std::make_unique<Overlay>();
    }

    // Displays whose screen is not found.
    std::set<std::string> missing;
    // The UUIDs of the displays covered, in order.
    std::vector<std::string> opened;
    // The latest overlay's key handler.
    std::function<void(std::uint16_t)> onKey;
};

class AppFixture : public ::testing::Test {
protected:
    using Kind = AppDelegate::Status::Kind;

    // Two side-by-side displays "LEFT" (uuid-left) and "RIGHT" (uuid-right), trusted, camera
    // authorised, one camera "cam-1" connected, onboarding completed, nothing calibrated.
    AppFixture() {
        IrisTracker::setModelAvailable(false);
        TrackingLog::setUp(sim.clock, &sim.defaults, &sim.systemLog);
        Settings::configure(sim.defaults, sim.loginItems);
        permissions = std::make_unique<sim::PermissionsScope>(sim.clock, sim.accessibilityTrust,
                                                              sim.cameraAccess);
        sim.cameras.connect(camera("cam-1", "Test Camera"));
        sim.defaults.setBool("onboardingCompleted", true);
    }
    ~AppFixture() override {
        delegate.reset();
        TrackingLog::reset();
        IrisTracker::setModelAvailable(false);
    }

    static platform::CameraDevice camera(std::string id, std::string name) {
        std::string model = "model-" + name;  // before name is moved from
        return {std::move(id), std::move(name), std::move(model), platform::CameraKind::external,
                true};
    }

    // A launch that has never completed onboarding.
    void firstLaunch() { sim.defaults.remove("onboardingCompleted"); }

    // Stores calibrations for these displays under the camera, as an earlier run would have left
    // them. Before launch() only.
    void storeCalibrations(const std::string& cameraID, std::initializer_list<std::string> uuids,
                           const std::optional<std::string>& eyeSignal = std::nullopt) {
        auto& s = Settings::shared();
        s.setActiveCamera(cameraID);
        CalibrationTable table = s.calibration();
        double yaw = -20;
        for (const auto& uuid : uuids) table[uuid] = calibrationAt(yaw += 20, eyeSignal);
        s.calibration = table;
        Settings::configure(sim.defaults, sim.loginItems);  // read back as a new launch does
    }
    void storeCalibrations(std::initializer_list<std::string> uuids) {
        storeCalibrations("cam-1", uuids);
    }

    // A calibration whose dots lie around the given head direction.
    static ScreenCalibration calibrationAt(double yaw,
                                           const std::optional<std::string>& eyeSignal = {}) {
        ScreenCalibration c;
        c.center = {yaw, 0};
        for (double dy : {-8.0, 0.0, 8.0}) {
            for (double dp : {-5.0, 0.0, 5.0}) c.dots.push_back({yaw + dy, dp});
        }
        c.eyeSignal = eyeSignal;
        return c;
    }

    // Builds the delegate without launching it (its components exist, nothing runs yet), with
    // the options set so far.
    AppDelegate& create() {
        delegate = std::make_unique<AppDelegate>(sim.services, Settings::shared(), options);
        return *delegate;
    }
    // Calibrations can run, on the recording overlays. Before create() or launch().
    void withOverlays() { options.overlays = &overlays; }
    // Launches the delegate (built first when create() was not called) and runs what the launch
    // posted.
    void launch() {
        if (!delegate) create();
        delegate->applicationDidFinishLaunching();
        sim.clock.runDue();
    }

    void run(double seconds = 0) { sim.clock.advance(seconds); }

    // The screens change and the desktop says so.
    void setScreens(std::vector<platform::Screen> screens) {
        sim.displaySource.setScreens(std::move(screens));
        sim.systemEvents.fire(platform::SystemEvent::screenParametersChanged);
        run();
    }
    static platform::Screen leftScreen() { return sim::Services::defaultScreens()[0]; }
    static platform::Screen rightScreen() { return sim::Services::defaultScreens()[1]; }

    AppDelegate& app() { return *delegate; }
    Settings& settings() { return Settings::shared(); }
    Kind statusKind() { return app().status().kind; }

    RecordingOverlays overlays;
    sim::Services sim;
    std::unique_ptr<sim::PermissionsScope> permissions;
    AppOptions options;
    std::unique_ptr<AppDelegate> delegate;
};

}  // namespace orvanti::testing
