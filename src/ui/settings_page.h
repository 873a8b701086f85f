#pragma once

#include "ui/onboarding_page.h"

namespace orvanti {

// Step 4: the main settings as tiles.
class SettingsPage : public OnboardingPage {
    Q_OBJECT

public:
    SettingsPage(const OnboardingContext& context, QWidget* parent = nullptr);
};

}  // namespace orvanti
