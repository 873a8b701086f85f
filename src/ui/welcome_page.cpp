/*
 * Builds the onboarding welcome step: a header, a three-step "how it works" row joined by arrows,
 * and a card about staying in control. Only the control card's sentence changes after
 * construction, so the hot key is the single watched setting and refresh() rewrites just that
 * sentence.
 */
#include "ui/welcome_page.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/onboarding_rows.h"
#include "widgets/card.h"
#include "widgets/icon_badge.h"
#include "widgets/layouts.h"
#include "widgets/symbol.h"
#include "widgets/text_label.h"
#include "widgets/theme.h"

namespace orvanti {

namespace {

// A symbol centred in a frame of its own width (the welcome page's arrows).
QWidget* arrow() {
    // A fixed 26 px frame keeps each arrow narrow, so the steps' stretch factors divide the rest
    // of the row.
    auto* frame = new QWidget;
    frame->setFixedWidth(26);
    auto* layout = rowLayout(frame, 0);
    layout->addWidget(
        new SymbolView(QStringLiteral("chevron.right"), 13, Theme::inkTertiary, SymbolWeight::bold),
        0, Qt::AlignCenter);
    return frame;
}

}  // namespace

WelcomePage::WelcomePage(const OnboardingContext& context, QWidget* parent)
    : OnboardingPage(Step::welcome, context, 28, parent) {
    add(header(QStringLiteral("Focus follows where you look"),
               QStringLiteral("Stop clicking a window before you type. Orvanti uses your "
                              "computer's camera to notice which screen, window or split pane "
                              "you're looking at — and gives it keyboard focus.")));

    auto* how = new QWidget;
    auto* howLayout = columnLayout(how, 12);
    howLayout->addWidget(
        text(QStringLiteral("How it works"), themeFont(TextStyle::headline), Theme::ink));
    auto* steps = rowLayout(nullptr, 0);
    // Each step gets stretch factor 1, so the three steps share equally the width left after the
    // two fixed-width arrows.
    steps->addWidget(new HowStep(1, QStringLiteral("eye"), QStringLiteral("Look at a screen"),
                                 QStringLiteral("Just turn toward the monitor, window or pane you "
                                                "want.")),
                     1);
    steps->addWidget(arrow());
    steps->addWidget(
        new HowStep(2, QStringLiteral("camera.viewfinder"), QStringLiteral("Orvanti notices"),
                    QStringLiteral("The camera estimates your head and eye "
                                   "direction.")),
        1);
    steps->addWidget(arrow());
    steps->addWidget(new HowStep(3, QStringLiteral("keyboard"), QStringLiteral("Start typing"),
                                 QStringLiteral("Focus is already there — no click needed.")),
                     1);
    howLayout->addLayout(steps);
    add(how);

    auto* control = pageCard();
    auto* row = rowLayout(control, 14, {16, 16, 16, 16});
    row->addWidget(
        new IconBadge(QStringLiteral("hand.raised.fill"), 36, Theme::accent, Theme::accentSoft), 0,
        Qt::AlignVCenter);
    // The text column gets stretch 1 below, so it takes the width beside the badge and the badge
    // stays at its own size.
    auto* texts = columnLayout(nullptr, 2);
    texts->addWidget(text(QStringLiteral("You're always in control"),
                          themeFont(TextStyle::headline), Theme::ink));
    // Starts empty; refresh() supplies the text because it names the current hot key.
    controlText_ = text(QString(), themeFont(TextStyle::callout), Theme::inkSecondary);
    texts->addWidget(controlText_);
    row->addLayout(texts, 1);
    add(control);

    // The hot key is the only value refresh() depends on, so it is the only one watched here.
    watch(context_.settings.hotKey);
}

void WelcomePage::refresh() {
    // hotKeyText() is read on every refresh, so a changed hot key replaces the whole sentence
    // rather than a part of it.
    controlText_->setText(QStringLiteral("Pause anytime with ") + hotKeyText() +
                          QStringLiteral(" or from the eye icon in the system tray. While you "
                                         "use the mouse, Orvanti stays out of the way."));
}

}  // namespace orvanti
