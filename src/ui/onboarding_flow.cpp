/*
 * Derives the onboarding window's navigation from model_, state_ and settings_: sidebar titles and
 * statuses, whether calibration is still needed, and the footer's back button, hint and forward
 * button. go() and sidebarJump() move between steps by a signed distance in the steps' raw order.
 */
#include "ui/onboarding_flow.h"

#include <algorithm>

namespace orvanti {

namespace {

using platform::CameraAuthorization;

}  // namespace

const char* OnboardingFlow::sidebarTitle(Step step) {
    switch (step) {
        case Step::welcome:
            return "Welcome";
        case Step::permissions:
            return "Permissions";
        case Step::calibration:
            return "Calibrate";
        case Step::settings:
            return "Preferences";
        case Step::tryIt:
            return "Try it";
        case Step::done:
            return "Done";
    }
    return "";
}

StepStatus OnboardingFlow::status(Step item, Step current) {
    if (item == current) return StepStatus::current;
    // Relies on Step's declared order: steps before the current one count as done.
    return item < current ? StepStatus::done : StepStatus::upcoming;
}

bool OnboardingFlow::isCalibrated() const {
    const auto& displays = state_.displays();
    const auto& calibration = settings_.calibration();
    // No displays counts as not calibrated. Otherwise every connected display's uuid must have an
    // entry, and entries for other displays are ignored.
    return !displays.empty() && std::all_of(displays.begin(), displays.end(), [&](const auto& d) {
        return calibration.contains(d.uuid);
    });
}

bool OnboardingFlow::needsCalibration() const {
    // With no display connected this stays false, so the calibration step shows Continue instead
    // of asking to calibrate.
    return model_.step() == Step::calibration && !isCalibrated() && !state_.displays().empty();
}

bool OnboardingFlow::cameraReady() const {
    return model_.camera() == CameraAuthorization::authorized && !state_.cameraError() &&
           model_.faceDetected();
}

bool OnboardingFlow::canContinue() const {
    if (model_.step() != Step::permissions) return true;
    return model_.accessibilityGranted() && model_.camera() == CameraAuthorization::authorized;
}

std::string OnboardingFlow::continueTitle() const {
    if (model_.step() == Step::welcome) return "Get Started";
    // On the try-it step with two or more displays, the button reads Skip until the user has
    // changed screens twice: after one change it still reads Skip, after two it reads Continue.
    if (model_.step() == Step::tryIt && state_.displays().size() >= 2 &&
        model_.screenChanges() < 2) {
        return "Skip";
    }
    return "Continue";
}

std::optional<std::string> OnboardingFlow::footerHint() const {
    switch (model_.step()) {
        case Step::calibration:
            if (needsCalibration()) return "Needed to tell your screens apart";
            return std::nullopt;
        case Step::permissions:
            if (!canContinue()) return "Allow both to continue";
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

OnboardingFooter OnboardingFlow::footer() const {
    OnboardingFooter footer;
    const Step step = model_.step();
    footer.backShown = step != Step::welcome && step != Step::done;
    footer.hint = footerHint();
    if (step == Step::done) {
        footer.forwardTitle = "Start Using Orvanti";
        footer.forwardAction = OnboardingFooter::Action::finish;
    } else if (needsCalibration()) {
        footer.forwardTitle = "Start Calibration";
        footer.forwardAction = OnboardingFooter::Action::calibrate;
        footer.forwardEnabled = cameraReady();
    } else {
        footer.forwardTitle = continueTitle();
        footer.forwardAction = OnboardingFooter::Action::next;
        if (footer.forwardTitle.starts_with("Skip")) {
            footer.forwardPrimary = false;
        } else {
            footer.forwardEnabled = canContinue();
        }
    }
    return footer;
}

bool OnboardingFlow::go(int delta) {
    const auto target = OnboardingModel::stepFromRaw(OnboardingModel::raw(model_.step()) + delta);
    // stepFromRaw rejects a raw value past either end, so going back from the first step or on
    // from the last returns false and changes nothing.
    if (!target) return false;
    // Entering try it from either side turns settings.enabled on and zeroes both counters before
    // the step changes.
    if (*target == Step::tryIt) {
        settings_.enabled = true;
        model_.screenChanges = 0;
        model_.pauseToggles = 0;
    }
    model_.step = *target;
    return true;
}

std::optional<int> OnboardingFlow::sidebarJump(Step tapped) const {
    if (tapped >= model_.step()) return std::nullopt;
    // Only earlier steps can be jumped to, so the result is always negative: a step two before the
    // current one gives -2, which go() accepts.
    return OnboardingModel::raw(tapped) - OnboardingModel::raw(model_.step());
}

}  // namespace orvanti
