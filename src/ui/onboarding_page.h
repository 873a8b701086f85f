#pragma once

#include <QString>
#include <QWidget>
#include <vector>

#include "core/published.h"
#include "state/app_state.h"
#include "state/settings.h"
#include "ui/onboarding_flow.h"
#include "ui/onboarding_model.h"
#include "widgets/deferred_call.h"

class QVBoxLayout;

namespace orvanti {

class Card;

// What every page reads and calls.
struct OnboardingContext {
    OnboardingModel& model;
    Settings& settings;
    AppState& state;
    const OnboardingActions& actions;

    OnboardingFlow flow() const { return OnboardingFlow(model, settings, state); }
};

// One page of the onboarding window: a column aligned to the leading edge that opens with the
// step's header. A page shows the state of the model, the settings and the live state; it watches
// the values it reads and shows them again once per pass of the event loop after any of them is
// assigned (values announce before they store, so the page waits until they have).
class OnboardingPage : public QWidget {
    Q_OBJECT

public:
    using Step = OnboardingModel::Step;
    static constexpr int padding = 44;  // left, right and top

    Step step() const { return step_; }
    // Shows the current state now instead of on the next pass of the event loop.
    void refreshNow();
    // Ends the page's own animations (rows, map).
    virtual void finishAnimations() {}

    // The page of a step.
    static OnboardingPage* make(Step step, const OnboardingContext& context,
                                QWidget* parent = nullptr);

protected:
    OnboardingPage(Step step, const OnboardingContext& context, int spacing, QWidget* parent);

    template <class T>
    void watch(Published<T>& value) {
        watched_.push_back(value.subscribe([this](const T&) { refresher_.request(); }));
    }
    virtual void refresh() {}

    void add(QWidget* widget, int stretch = 0, Qt::Alignment alignment = {});
    // The block that opens every page: "STEP n OF 6", the title and the subtitle.
    QWidget* header(const QString& title, const QString& subtitle);
    // The pause shortcut as running text names it ("Shift+Super+G"); key caps show display().
    QString hotKeyText() const;
    // A symbol beside a text, the way a labelled line shows.
    static QWidget* symbolLabel(const QString& symbol, const QString& text, const QFont& font,
                                const QColor& color);
    // A card of the pages: radius 16, white, with the border colour.
    static Card* pageCard();

    OnboardingContext context_;

private:
    Step step_;
    QVBoxLayout* stack_;
    DeferredCall refresher_{this, [this] { refresh(); }};
    std::vector<Subscription> watched_;
};

}  // namespace orvanti
