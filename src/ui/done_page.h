#pragma once

#include "ui/onboarding_page.h"

namespace orvanti {

class InfoRow;
class ToggleSwitch;

// Step 6: where to find the program, the shortcut and launch at login.
class DonePage : public OnboardingPage {
    Q_OBJECT

public:
    DonePage(const OnboardingContext& context, QWidget* parent = nullptr);
    InfoRow* shortcutRow() const { return shortcut_; }
    ToggleSwitch* launchToggle() const { return launch_; }

protected:
    void refresh() override;

private:
    InfoRow* shortcut_;
    ToggleSwitch* launch_;
};

}  // namespace orvanti
