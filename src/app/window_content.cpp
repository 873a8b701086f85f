/*
 * Builds the content of the onboarding and settings windows. Each pairs a view with the shared
 * object it reads, and WindowContent holds both, so the model or interface state lives exactly as
 * long as the window that shows it.
 */
#include "app/window_content.h"

#include "ui/onboarding_view.h"
#include "ui/settings_ui_state.h"
#include "ui/settings_view.h"

namespace orvanti {

WindowContent makeOnboardingContent(std::shared_ptr<OnboardingModel> model, Settings& settings,
                                    AppState& state, const OnboardingActions& actions) {
    // The view keeps a reference to *model, so the model's pointer has to be moved into the
    // content after that.
    auto view = std::make_unique<OnboardingView>(*model, settings, state, actions);
    return {std::move(view), std::move(model)};
}

WindowContent makeSettingsContent(AppServices& services, Settings& settings, AppState& state,
                                  const SettingsActions& actions) {
    // Shared so the content can own it while the view reads it by reference.
    auto ui =
        std::make_shared<SettingsUIState>(services.loginItems, services.cameras, services.main);
    auto view = std::make_unique<SettingsView>(settings, state, *ui, actions.recalibrate,
                                               actions.calibrateMissing);
    return {std::move(view), std::move(ui)};
}

}  // namespace orvanti
