#pragma once

#include <optional>
#include <string>

#include "state/app_state.h"
#include "state/settings.h"
#include "ui/onboarding_model.h"

namespace orvanti {

// How a sidebar entry shows its step against the one shown.
enum class StepStatus { done, current, upcoming };

// What the footer shows for the current step and state.
struct OnboardingFooter {
    enum class Action { next, calibrate, finish };

    // "Back" keeps its place when hidden, but cannot be seen or used.
    bool backShown = false;
    std::optional<std::string> hint;
    std::string forwardTitle;
    bool forwardPrimary = true;
    bool forwardEnabled = true;
    Action forwardAction = Action::next;

    friend bool operator==(const OnboardingFooter&, const OnboardingFooter&) = default;
};

// The onboarding's step navigation and the conditions the footer and the pages test, computed on
// demand from the model, the settings and the live state. Holds no state of its own.
class OnboardingFlow {
public:
    using Step = OnboardingModel::Step;

    OnboardingFlow(OnboardingModel& model, Settings& settings, const AppState& state)
        : model_(model), settings_(settings), state_(state) {}

    static const char* sidebarTitle(Step step);
    static StepStatus status(Step item, Step current);

    // Displays are connected and every one has a calibration.
    bool isCalibrated() const;
    // The calibration page is shown and a connected display still lacks its calibration.
    bool needsCalibration() const;
    // Camera allowed, working and seeing a face.
    bool cameraReady() const;
    // False only on the permissions page until both permissions are granted.
    bool canContinue() const;
    std::string continueTitle() const;
    std::optional<std::string> footerHint() const;
    OnboardingFooter footer() const;

    // Moves by `delta` steps (negative goes back); false, and nothing changes, when that leaves
    // the six steps. On the way into the try-it page tracking is turned on and both checklist
    // counters are zeroed before the step changes, so that turning tracking on is not counted.
    bool go(int delta);
    // The step count a tap on a sidebar entry moves by: back to an earlier step, nothing for the
    // current or a later one (going forward is only through the footer).
    std::optional<int> sidebarJump(Step tapped) const;

private:
    OnboardingModel& model_;
    Settings& settings_;
    const AppState& state_;
};

}  // namespace orvanti
