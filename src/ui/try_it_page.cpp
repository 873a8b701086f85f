/*
 * Builds and updates the onboarding "try it" step: a display map with a line saying which screen
 * is faced, a checklist of screen changes and a pause toggle, and a warning while calibration is
 * missing. The constructor lays the widgets out once with empty or placeholder content and passes
 * each value it depends on to watch(). refresh() then rewrites every widget from the app state,
 * the onboarding model's counters and the settings. tasks(), showsWarning() and finishAnimations()
 * give callers that result without changing it.
 */
#include "ui/try_it_page.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/display_map.h"
#include "ui/onboarding_rows.h"
#include "widgets/card.h"
#include "widgets/layouts.h"
#include "widgets/symbol.h"
#include "widgets/text_label.h"
#include "widgets/theme.h"

namespace orvanti {

TryItPage::TryItPage(const OnboardingContext& context, QWidget* parent)
    : OnboardingPage(Step::tryIt, context, 20, parent) {
    add(header(QStringLiteral("Try it out"),
               QStringLiteral("Look around your screens. The map highlights the screen you're "
                              "facing; the dot shows where Orvanti thinks you're looking.")));

    auto* cards = new QWidget;
    // The map card takes the row's spare width through stretch 1 while the checklist keeps its
    // fixed 250 px; both align to the top so a taller card does not stretch the other.
    auto* row = rowLayout(cards, 14);

    auto* mapCard = pageCard();
    auto* mapStack = columnLayout(mapCard, 12, {16, 16, 16, 16});
    map_ = new DisplayMap;
    map_->setFixedHeight(200);
    mapStack->addWidget(map_);
    auto* facing = rowLayout(nullptr, 8);
    facingSymbol_ = new SymbolView(QStringLiteral("eye"), 15, Theme::accent);
    facingText_ = text(QString(), themeFont(TextStyle::headline), Theme::ink);
    facingText_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    facing->addStretch(1);
    facing->addWidget(facingSymbol_, 0, Qt::AlignVCenter);
    facing->addWidget(facingText_, 0, Qt::AlignVCenter);
    facing->addStretch(1);
    mapStack->addLayout(facing);
    row->addWidget(mapCard, 1, Qt::AlignTop);

    auto* checklist = pageCard();
    checklist->setFixedWidth(250);
    auto* tasks = columnLayout(checklist, 14, {16, 16, 16, 16});
    tasks->addWidget(
        text(QStringLiteral("Your checklist"), themeFont(TextStyle::headline), Theme::ink));
    other_ = new TaskRow(false, QStringLiteral("Look at your other screen"));
    back_ = new TaskRow(false, QStringLiteral("Look back again"));
    // Its text starts empty because it names the current hot key, which refresh() fills in.
    pause_ = new TaskRow(false, QString());
    tasks->addWidget(other_);
    tasks->addWidget(back_);
    tasks->addWidget(pause_);
    row->addWidget(checklist, 0, Qt::AlignTop);
    add(cards);

    warning_ = symbolLabel(QStringLiteral("exclamationmark.triangle.fill"),
                           QStringLiteral("Calibrate your screens first (step 3) to try it out."),
                           themeFont(TextStyle::callout), Theme::warning);
    add(warning_, 0, Qt::AlignLeft);

    // The watched values are the state, model counters and settings that refresh() reads, directly
    // or through hotKeyText() and flow().
    auto& state = context_.state;
    watch(state.displays);
    watch(state.facingUUID);
    watch(state.gazePoint);
    watch(state.gazeDisplay);
    watch(state.pose);
    watch(context_.model.screenChanges);
    watch(context_.model.pauseToggles);
    watch(context_.settings.hotKey);
    watch(context_.settings.calibration);
}

void TryItPage::refresh() {
    const auto& state = context_.state;
    const auto& model = context_.model;
    map_->setDisplays(state.displays());
    map_->setFacing(state.facingUUID());
    map_->setPoint(state.gazePoint());

    const bool face = state.pose().has_value();
    facingSymbol_->setSymbol(face ? QStringLiteral("eye") : QStringLiteral("eye.slash"));
    facingSymbol_->setColor(face ? Theme::accent : Theme::warning);
    // A named gaze display takes precedence over the face check; without one, a missing pose shows
    // the search message and a present pose shows a dash.
    if (const auto& name = state.gazeDisplay()) {
        facingText_->setText(QStringLiteral("Facing ") + QString::fromStdString(*name));
    } else if (!face) {
        facingText_->setText(QStringLiteral("Looking for your face…"));
    } else {
        facingText_->setText(QStringLiteral("—"));
    }

    // With a single display the two screen tasks are hidden, so tasks() then returns only the
    // pause row.
    const bool several = state.displays().size() >= 2;
    other_->setVisible(several);
    back_->setVisible(several);
    // Screen changes tick the rows in order: 0 leaves both open, 1 ticks the first, 2 or more tick
    // both; two pause toggles stand for one pause and one resume.
    other_->setDone(model.screenChanges() > 0);
    back_->setDone(model.screenChanges() >= 2);
    pause_->setText(QStringLiteral("Pause and resume with ") + hotKeyText());
    pause_->setDone(model.pauseToggles() >= 2);

    warning_->setVisible(!context_.flow().isCalibrated());
}

std::vector<TaskRow*> TryItPage::tasks() const {
    std::vector<TaskRow*> shown;
    for (auto* task : {other_, back_, pause_}) {
        // isHidden() reads only this widget's own hidden flag, so the list matches what refresh()
        // set even while the page itself is off screen.
        if (!task->isHidden()) shown.push_back(task);
    }
    return shown;
}

bool TryItPage::showsWarning() const {
    return !warning_->isHidden();
}

void TryItPage::finishAnimations() {
    map_->finishAnimations();
    for (auto* task : {other_, back_, pause_}) task->finishAnimations();
}

}  // namespace orvanti
