#pragma once

#include "ui/onboarding_page.h"

namespace orvanti {

class TextLabel;

// Step 1: what the program does, and that the user can always pause it.
class WelcomePage : public OnboardingPage {
    Q_OBJECT

public:
    WelcomePage(const OnboardingContext& context, QWidget* parent = nullptr);
    TextLabel* controlText() const { return controlText_; }

protected:
    void refresh() override;

private:
    TextLabel* controlText_;
};

}  // namespace orvanti
