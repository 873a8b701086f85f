/*
 * Builds the shared frame of every onboarding page and picks the page class for a step. make
 * constructs the step's page, whose constructor adds its content through add. It then closes the
 * column with a stretch and draws the current state at once. Later redraws come from the page's
 * watched values through the deferred refresher. The helpers give pages their common pieces: the
 * numbered header, the shortcut text, a line with a symbol beside its text, and the standard card.
 */
#include "ui/onboarding_page.h"

#include "ui/calibration_page.h"
#include "ui/done_page.h"
#include "ui/permissions_page.h"
#include "ui/settings_page.h"
#include "ui/try_it_page.h"
#include "ui/welcome_page.h"
#include "widgets/card.h"
#include "widgets/layouts.h"
#include "widgets/strings.h"
#include "widgets/symbol.h"
#include "widgets/text_label.h"
#include "widgets/theme.h"

namespace orvanti {

OnboardingPage::OnboardingPage(Step step, const OnboardingContext& context, int spacing,
                               QWidget* parent)
    : QWidget(parent), context_(context), step_(step) {
    stack_ = columnLayout(this, spacing, {padding, padding, padding, 0});
    // A click on the page takes the focus from a slider or picker (see wheelOnlyWhenFocused).
    setFocusPolicy(Qt::ClickFocus);
}

// Every step has its own page class. Content added by the derived constructor sits above the
// stretch added here, so it stays at the top.
OnboardingPage* OnboardingPage::make(Step step, const OnboardingContext& context, QWidget* parent) {
    OnboardingPage* page = nullptr;
    switch (step) {
        case Step::welcome:
            page = new WelcomePage(context, parent);
            break;
        case Step::permissions:
            page = new PermissionsPage(context, parent);
            break;
        case Step::calibration:
            page = new CalibrationPage(context, parent);
            break;
        case Step::settings:
            page = new SettingsPage(context, parent);
            break;
        case Step::tryIt:
            page = new TryItPage(context, parent);
            break;
        case Step::done:
            page = new DonePage(context, parent);
            break;
    }
    // Content at the top; the rest of the page stays empty.
    page->stack_->addStretch(1);
    // Runs after construction has finished, so refresh reaches the derived page's override; a
    // virtual call made inside the base constructor would reach only the empty base version.
    page->refreshNow();
    // Ends the animations that the first refresh started, so a new page appears already settled.
    page->finishAnimations();
    return page;
}

void OnboardingPage::refreshNow() {
    refresher_.runNow();
}

void OnboardingPage::add(QWidget* widget, int stretch, Qt::Alignment alignment) {
    stack_->addWidget(widget, stretch, alignment);
}

QWidget* OnboardingPage::header(const QString& title, const QString& subtitle) {
    auto* block = new QWidget;
    auto* layout = columnLayout(block, 8);
    QFont captionFont = themeFont(11, QFont::Bold);
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    // Step numbers start at one: calibration, raw value 2, reads "STEP 3 OF 6".
    const int number = OnboardingModel::raw(step_) + 1;
    layout->addWidget(
        text(QStringLiteral("STEP %1 OF %2").arg(number).arg(OnboardingModel::stepCount),
             captionFont, Theme::accent));
    layout->addWidget(text(title, themeFont(28, QFont::Bold), Theme::ink));
    auto* sub = text(subtitle, themeFont(15), Theme::inkSecondary);
    sub->setLineSpacing(2);
    sub->setMaximumWidth(560);
    // In a row, so that its height is asked at the width it gets rather than the page's.
    auto* subRow = rowLayout(nullptr, 0);
    subRow->addWidget(sub, 1);
    subRow->addStretch(0);
    layout->addLayout(subRow);
    return block;
}

QString OnboardingPage::hotKeyText() const {
    return qs(context_.settings.hotKey().text());
}

QWidget* OnboardingPage::symbolLabel(const QString& symbol, const QString& body, const QFont& font,
                                     const QColor& color) {
    auto* line = new QWidget;
    auto* layout = rowLayout(line, 6);
    // The symbol is sized one more than the font's pixel size and weighted to match the font.
    layout->addWidget(new SymbolView(symbol, font.pixelSize() + 1, color, symbolWeight(font)), 0,
                      Qt::AlignVCenter);
    layout->addWidget(text(body, font, color), 1, Qt::AlignVCenter);
    return line;
}

Card* OnboardingPage::pageCard() {
    return new Card(16, Theme::surface, Theme::border);
}

}  // namespace orvanti
