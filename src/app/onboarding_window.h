#pragma once

#include <functional>

#include "app/host_window.h"
#include "ui/onboarding_model.h"

namespace orvanti {

// The onboarding window: a fixed 900 × 620 content area, titled and closable, neither resizable
// nor minimisable. It keeps the callbacks its content was built with, and reports every close
// (its close button, the window manager, close()) to `closing` before it hides.
class OnboardingWindow final : public HostWindow {
    Q_OBJECT

public:
    static constexpr int contentWidth = 900;
    static constexpr int contentHeight = 620;
    static inline const QString title = QStringLiteral("Welcome to Orvanti");

    OnboardingWindow(WindowContent content, OnboardingActions actions,
                     std::function<void()> closing);

    const OnboardingActions& actions() const { return actions_; }

    // Kept above other windows by the window manager, or back at the normal level.
    void setFloating(bool floating);
    bool floating() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    OnboardingActions actions_;
    std::function<void()> closing_;
};

}  // namespace orvanti
