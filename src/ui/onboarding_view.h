#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <vector>

#include "core/published.h"
#include "state/app_state.h"
#include "state/settings.h"
#include "ui/onboarding_flow.h"
#include "ui/onboarding_model.h"
#include "ui/onboarding_page.h"
#include "widgets/animation.h"
#include "widgets/deferred_call.h"

namespace orvanti {

class StepItem;
class StyledButton;
class TextLabel;

// The content of the onboarding window: the sidebar with the six steps, the page of the current
// step and the footer with the navigation buttons, on a fixed 900 × 620 layout in the light
// theme. The core hosts it in a window of that content size and releases it when the window
// closes; `model`, `settings` and `state` must outlive it. It holds no state of its own beyond
// what it shows: every page and the footer follow the three stores.
class OnboardingView : public QWidget {
    Q_OBJECT

public:
    using Step = OnboardingModel::Step;

    static constexpr int viewWidth = 900;
    static constexpr int viewHeight = 620;
    static constexpr int sidebarWidth = 220;
    // Pages slide and fade on this spring; both directions enter from the trailing edge.
    static constexpr double pageSpring = 0.45;

    OnboardingView(OnboardingModel& model, Settings& settings, AppState& state,
                   OnboardingActions actions, QWidget* parent = nullptr);
    ~OnboardingView() override;

    // Moves by that many steps (negative goes back); nothing outside the six steps.
    void go(int delta);

    // Shows the stores' current values now rather than on the next pass of the event loop.
    void refreshNow();
    // Ends the page transition and every animation on the sidebar and the page.
    void finishAnimations();
    bool transitioning() const;
    // Shows the page transition as it is that many seconds after it began.
    void seekTransition(double seconds);

    // What a test or the host looks at.
    OnboardingPage* page() const { return page_; }
    StepItem* stepItem(Step step) const { return steps_[static_cast<std::size_t>(step)]; }
    StyledButton* backButton() const { return back_; }
    StyledButton* forwardButton() const { return forward_; }
    std::optional<QString> footerHint() const;
    OnboardingFooter footer() const { return flow().footer(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    OnboardingFlow flow() const { return context_.flow(); }
    QWidget* buildSidebar();
    QWidget* buildFooter();
    void refresh();
    void showStep(Step step);
    void placePages();
    void forward();

    OnboardingActions actions_;
    OnboardingContext context_;
    std::array<StepItem*, OnboardingModel::stepCount> steps_{};
    QWidget* pageArea_ = nullptr;
    OnboardingPage* page_ = nullptr;
    OnboardingPage* leaving_ = nullptr;
    Tween transition_;  // 0 … 1 while a new page comes in
    StyledButton* back_ = nullptr;
    StyledButton* forward_ = nullptr;
    TextLabel* hint_ = nullptr;
    OnboardingFooter::Action forwardAction_ = OnboardingFooter::Action::next;
    DeferredCall refresher_{this, [this] { refresh(); }};
    std::vector<Subscription> watched_;
};

}  // namespace orvanti
