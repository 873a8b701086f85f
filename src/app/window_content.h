#pragma once

// The content of the program's two windows, built here and nowhere else.
#include <memory>

#include "app/host_window.h"
#include "app/settings_window.h"
#include "platform/app_services.h"
#include "state/app_state.h"
#include "state/settings.h"
#include "ui/onboarding_model.h"

namespace orvanti {

// The onboarding window's view of `model`, which it keeps alive; its buttons call `actions`.
WindowContent makeOnboardingContent(std::shared_ptr<OnboardingModel> model, Settings& settings,
                                    AppState& state, const OnboardingActions& actions);

// The settings window's view with its own interface state (kept with the window for the life
// of the process); its buttons call `actions`.
WindowContent makeSettingsContent(AppServices& services, Settings& settings, AppState& state,
                                  const SettingsActions& actions);

}  // namespace orvanti
