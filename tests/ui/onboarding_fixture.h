/*
 * Builds a freshly launched onboarding system for tests: a manual clock driving the main executor,
 * simulated defaults store, login items, accessibility trust, camera access and camera system, the
 * live AppState, and the shared Settings configured over that store in SetUp. Tests call open() to
 * construct the OnboardingModel over these services, and then flow() to wrap that model with the
 * settings and state. flow() dereferences model, so open() must come first. Static helpers build
 * displays and a pose with a face, and calibrate() adds calibration entries for display UUIDs.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/manual_executor.h"
#include "platform/sim/camera.h"
#include "platform/sim/defaults.h"
#include "platform/sim/login_items.h"
#include "platform/sim/permissions.h"
#include "state/app_state.h"
#include "state/settings.h"
#include "tracking/screen_calibration.h"
#include "ui/onboarding_flow.h"
#include "ui/onboarding_model.h"

namespace orvanti {

// Lets gtest print an OnboardingFooter in failure messages, in field order; the action enum is
// printed as its integer value.
inline void PrintTo(const OnboardingFooter& f, std::ostream* os) {
    *os << "{back " << f.backShown << ", hint '" << f.hint.value_or("-") << "', '" << f.forwardTitle
        << "', primary " << f.forwardPrimary << ", enabled " << f.forwardEnabled << ", action "
        << static_cast<int>(f.forwardAction) << "}";
}

}  // namespace orvanti

namespace orvanti::testing {

// A freshly launched system for the onboarding window: settings on an empty store, the live state,
// scripted permissions, cameras and login items, and virtual time on the main executor.
struct OnboardingFixture : ::testing::Test {
    using Step = OnboardingModel::Step;

    ManualClock clock;
    ManualExecutor main{clock};
    sim::Defaults store;
    sim::LoginItems loginItems;
    sim::AccessibilityTrust trust;
    sim::CameraAccess cameraAccess;
    sim::CameraSystem cameraSystem;
    AppState state;
    // Points at the process-wide Settings, which SetUp configures over this fixture's empty store
    // before taking the address.
    Settings* settings = nullptr;
    // Each open() replaces the model, which destroys the previous one.
    std::unique_ptr<OnboardingModel> model;

    void SetUp() override {
        Settings::configure(store, loginItems);
        settings = &Settings::shared();
        // Calibrations are kept per camera: one must be active for them to be stored.
        settings->setActiveCamera("cam-1");
    }

    OnboardingModel& open() {
        model = std::make_unique<OnboardingModel>(
            state, *settings,
            OnboardingModel::Services{trust, cameraAccess, cameraSystem, loginItems, main});
        return *model;
    }

    // Built fresh on every call over the current model, so it needs open() to have run.
    OnboardingFlow flow() { return OnboardingFlow(*model, *settings, state); }

    static Display display(std::uint32_t id, const std::string& uuid, const std::string& name,
                           Rect bounds) {
        return Display{id, uuid, name, bounds};
    }
    static std::vector<Display> twoDisplays() {
        return {display(1, "uuid-a", "SIM-1", {0, 0, 1920, 1080}),
                display(2, "uuid-b", "SIM-2", {1920, 0, 1920, 1080})};
    }
    // Merges into the stored table rather than replacing it. Calling with {"uuid-a", "uuid-x"} and
    // then {"uuid-b"} leaves all three entries, each holding a default ScreenCalibration.
    void calibrate(const std::vector<std::string>& uuids) {
        auto table = settings->calibration();
        for (const auto& uuid : uuids) table[uuid] = ScreenCalibration{};
        settings->calibration = table;
    }
    static Pose face() {
        Pose pose;
        pose.faceHeight = 0.3;
        return pose;
    }
};

}  // namespace orvanti::testing
