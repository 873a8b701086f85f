#pragma once

#include <QCoreApplication>
#include <memory>

#include "onboarding_fixture.h"
#include "ui/onboarding_view.h"

namespace orvanti::testing {

// The onboarding window's content over the simulated system, with the core's four callbacks
// counted.
struct OnboardingViewFixture : OnboardingFixture {
    int cameraRequests = 0;
    int accessibilityRequests = 0;
    int calibrations = 0;
    int finishes = 0;
    std::unique_ptr<OnboardingView> view;

    OnboardingActions actions() {
        return {[this] { ++accessibilityRequests; }, [this] { ++cameraRequests; },
                [this] { ++calibrations; }, [this] { ++finishes; }};
    }

    // Opens the window on a step (as if the user had walked there) and lets it settle.
    OnboardingView& show(Step step = Step::welcome) {
        if (!model) open();
        model->step = step;
        view = std::make_unique<OnboardingView>(*model, *settings, state, actions());
        view->show();
        settle();
        return *view;
    }

    // Runs what is due on the main executor and in Qt's queue, and ends every animation.
    void settle() {
        main.runDue();
        QCoreApplication::processEvents();
        view->finishAnimations();
        // A row whose text rewraps lays its neighbours out again on later passes.
        for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
    }

    template <class Page>
    Page& page() {
        auto* page = qobject_cast<Page*>(view->page());
        EXPECT_NE(page, nullptr);
        return *page;
    }
};

}  // namespace orvanti::testing
