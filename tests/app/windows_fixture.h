#pragma once

// The core on the recording overlays (app_fixture.h), for the windows and the calibration launch.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/app_fixture.h"
#include "calibration/calibration_controller.h"

namespace orvanti::testing {

class WindowsFixture : public AppFixture {
protected:
    static constexpr std::uint16_t spaceKey = CalibrationController::spaceKey;
    static constexpr std::uint16_t escapeKey = CalibrationController::escapeKey;

    ~WindowsFixture() override {
        delegate.reset();
        sim.clock.runDue();  // releases posted by the core go now, while the overlays exist
    }

    // Builds the core on the recording overlays and launches it.
    void start() {
        withOverlays();
        launch();
    }

    // Stores calibrations of these displays under the camera, each around its own head
    // direction. Before start().
    void store(std::initializer_list<std::pair<std::string, double>> entries) {
        CalibrationTable table;
        for (const auto& [uuid, yaw] : entries) table[uuid] = calibrationAt(yaw, "vision");
        settings().setActiveCamera("cam-1");
        settings().calibration = table;
        Settings::configure(sim.defaults, sim.loginItems);  // read back as a new launch does
    }

    Display display(const std::string& uuid) {
        for (const auto& d : app().displays()) {
            if (d.uuid == uuid) return d;
        }
        ADD_FAILURE() << "no display " << uuid;
        return {};
    }

    std::vector<Display> both() { return {display("uuid-left"), display("uuid-right")}; }

    // A key on the overlay; the run handles it on the next turn of the main queue.
    void press(std::uint16_t key) {
        ASSERT_TRUE(overlays.onKey);
        overlays.onKey(key);
        run();
    }

    // Starts the dots of the display shown and follows them, the head turned by `yaw` toward
    // that display, until the display is done.
    void follow(double yaw) {
        press(spaceKey);
        for (int i = 0; i < 1000 && dotRuns(); ++i) {
            run(0.125);
            const auto dot = *app().windows().calibration()->model().dot();
            Pose pose;
            pose.yaw = yaw + (dot.x - 0.5) * 30;
            pose.pitch = (0.5 - dot.y) * 20;
            pose.faceHeight = 0.3;
            pose.faceX = 0.5;
            pose.faceY = 0.5;
            app().windows().calibration()->add(pose, false);
        }
        ASSERT_FALSE(dotRuns());
    }
    bool dotRuns() {
        return app().windows().calibration() &&
               app().windows().calibration()->model().progress().has_value();
    }
};

}  // namespace orvanti::testing
