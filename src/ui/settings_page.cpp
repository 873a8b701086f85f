/*
 * Builds the onboarding settings step: a header, then a two-column grid of tiles whose sliders and
 * switches take the shared settings from the onboarding context, so each change goes straight to
 * the stored setting. Five tiles fill two rows of two and a last row, where one tile spans both
 * columns.
 */
#include "ui/settings_page.h"

#include <QGridLayout>

#include "ui/onboarding_rows.h"
#include "widgets/captioned_slider.h"
#include "widgets/toggle_switch.h"

namespace orvanti {

namespace {

// A tile's slider: its knob shows the hand as it is dragged.
CaptionedSlider* slider(Published<double>& value, CaptionedSlider::Range range, const QString& low,
                        const QString& high) {
    // The control gets `value` by reference, so its range and its two captions, low end first,
    // apply to that stored setting.
    auto* control = new CaptionedSlider(value, range, low, high);
    control->slider()->setCursor(Qt::PointingHandCursor);
    return control;
}

}  // namespace

SettingsPage::SettingsPage(const OnboardingContext& context, QWidget* parent)
    : OnboardingPage(Step::settings, context, 20, parent) {
    add(header(QStringLiteral("Adjust how it feels"),
               QStringLiteral("The defaults suit most people — change them anytime in Settings.")));
    auto& settings = context_.settings;
    auto* grid = new QWidget;
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setHorizontalSpacing(12);
    cells->setVerticalSpacing(12);
    // Equal stretch on both columns keeps the two tiles of a row the same width, whatever their
    // text.
    cells->setColumnStretch(0, 1);
    cells->setColumnStretch(1, 1);
    cells->addWidget(
        new SettingTile(QStringLiteral("arrow.left.and.right"), QStringLiteral("Head turn needed"),
                        QStringLiteral("How far you turn before switching screens."),
                        slider(settings.switchPoint, Settings::switchPointRange,
                               QStringLiteral("Slight"), QStringLiteral("Full"))),
        0, 0);
    cells->addWidget(
        new SettingTile(QStringLiteral("timer"), QStringLiteral("Delay before switching"),
                        QStringLiteral("Quick glances shorter than this are ignored."),
                        slider(settings.dwellMs, Settings::dwellMsRange, QStringLiteral("Fast"),
                               QStringLiteral("Deliberate"))),
        0, 1);
    cells->addWidget(
        new SettingTile(QStringLiteral("rectangle.split.3x1"), QStringLiteral("Windows & panes"),
                        QStringLiteral("Also focus the window or pane you look at."),
                        new ToggleControl(settings.focusWithinScreen)),
        1, 0);
    cells->addWidget(
        new SettingTile(QStringLiteral("keyboard"), QStringLiteral("Wait while typing"),
                        QStringLiteral("Focus stays put while you type."),
                        new ToggleControl(settings.pauseWhileTyping)),
        1, 1);
    // Placed at row 2, column 0, one row high and two columns wide, so this last tile runs across
    // the whole grid.
    cells->addWidget(
        new SettingTile(QStringLiteral("cursorarrow.click.2"), QStringLiteral("Learn from clicks"),
                        QStringLiteral("Each click quietly improves accuracy."),
                        new ToggleControl(settings.learnFromClicks)),
        2, 0, 1, 2);
    // The grid is added as one widget after the header, so the tiles sit below it.
    add(grid);
}

}  // namespace orvanti
