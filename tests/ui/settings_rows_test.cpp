// Info buttons and their popovers, section headers and rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include "core/manual_executor.h"
#include "platform/sim/camera.h"
#include "platform/sim/login_items.h"
#include "ui/info_button.h"
#include "ui/settings_rows.h"
#include "widget_testing.h"

namespace orvanti {
namespace {

// Hosts rows in one window, with a manual clock and executor behind the settings UI state and a
// shared bool that toggles bind to.
class RowsTest : public ::testing::Test {
protected:
    // The layout is parented to window, so add reaches it through window.layout().
    RowsTest() { new QVBoxLayout(&window); }
    // Clears the open popover id while the window and its rows still exist; the members are then
    // destroyed in reverse order, window before ui.
    ~RowsTest() override { ui.info.set(std::nullopt); }

    template <class W>
    W* add(W* widget) {
        // The layout reparents the widget to window, which then owns and deletes it.
        window.layout()->addWidget(widget);
        return widget;
    }

    ManualClock clock;
    ManualExecutor main{clock};
    sim::LoginItems loginItems;
    sim::CameraSystem cameras;
    SettingsUIState ui{loginItems, cameras, main};
    Published<bool> flag{true};
    QWidget window;
};

TEST_F(RowsTest, OnePopoverOpenAtATimeAndItsButtonClosesIt) {
    // A row without a hint uses its title alone as its info id.
    auto* a = add(new ToggleRow("A", std::nullopt, "About A", ui, flag));
    auto* b = add(new ToggleRow("B", QString("hint"), "About B", ui, flag));
    window.show();
    auto& buttonA = a->infoButton();
    auto& buttonB = b->infoButton();
    EXPECT_EQ(buttonA.toolTip(), "More about this setting");

    buttonA.click();
    // Clicking sets the shared id, and that makes this button's popover appear.
    EXPECT_EQ(ui.info(), "A");
    ASSERT_NE(buttonA.popover(), nullptr);
    EXPECT_EQ(buttonA.popover()->text(), "About A");
    EXPECT_EQ(buttonA.popover()->width(), InfoPopover::popoverWidth);
    // Below the button.
    EXPECT_GE(buttonA.popover()->y(), buttonA.mapToGlobal(QPoint(0, buttonA.height())).y());

    buttonB.click();
    // B's id is its title followed by its hint with no separator; taking the id closes A's
    // popover.
    EXPECT_EQ(ui.info(), "Bhint");
    EXPECT_EQ(buttonA.popover(), nullptr);
    EXPECT_NE(buttonB.popover(), nullptr);

    // Clicking the open popover's own button again clears the id and closes it.
    buttonB.click();
    EXPECT_EQ(ui.info(), std::nullopt);
    EXPECT_EQ(buttonB.popover(), nullptr);
}

TEST_F(RowsTest, ADismissedPopoverClearsOnlyItsOwnId) {
    auto* a = add(new ToggleRow("A", std::nullopt, "About A", ui, flag));
    window.show();
    a->infoButton().click();
    auto* popover = a->infoButton().popover();
    ASSERT_NE(popover, nullptr);
    popover->close();  // a click outside
    EXPECT_EQ(ui.info(), std::nullopt);
    a->infoButton().click();
    popover = a->infoButton().popover();
    ASSERT_NE(popover, nullptr);
    QTest::keyClick(popover, Qt::Key_Escape);
    // Escape hides the popover and clears the id as well.
    EXPECT_FALSE(popover->isVisible());
    EXPECT_EQ(ui.info(), std::nullopt);

    // Another popover took the id before this one's dismissal arrived: it stays open.
    a->infoButton().click();
    popover = a->infoButton().popover();
    // Another id takes over right after opening, so this popover hides.
    ui.info.set("other");
    ASSERT_NE(popover, nullptr);
    EXPECT_FALSE(popover->isVisible());
    // Its late dismissal must not clear an id it no longer holds.
    popover->onDismissed();
    EXPECT_EQ(ui.info(), "other");

    // The window closing takes the open popover with it.
    ui.info.set(std::nullopt);
    a->infoButton().click();
    // Hiding the window while a popover is open clears the id.
    window.hide();
    EXPECT_EQ(ui.info(), std::nullopt);
}

TEST_F(RowsTest, PopoverIsAsTallAsItsTextAndReadsOnTheLightTheme) {
    auto* a = add(new ToggleRow("A", std::nullopt,
                                "A long explanation that wraps over several lines of the popover "
                                "because it is far wider than two hundred and eighty pixels.",
                                ui, flag));
    window.show();
    a->infoButton().click();
    auto* popover = a->infoButton().popover();
    ASSERT_NE(popover, nullptr);
    // The width stays fixed at 280 whatever the text length; the height grows with the wrapped
    // lines instead.
    EXPECT_EQ(popover->width(), 280);
    // The wrapped text needs more than 42 pixels of height here.
    EXPECT_GT(popover->height(), 3 * 14);
    EXPECT_FALSE(popover->mask().isEmpty()) << "cut to its shape, never on a transparent window";
    testing::saveScreenshot(*popover, "settings_info_popover");

    // Near the bottom of the screen it opens above the button instead.
    ui.info.set(std::nullopt);
    // Moves the window so its bottom is 4 pixels above y 1080, leaving no room below the button.
    window.move(200, 1080 - window.height() - 4);
    a->infoButton().click();
    // Reopening reuses the same popover object.
    ASSERT_EQ(a->infoButton().popover(), popover);
    // Its bottom lies at or above the button's top edge in screen coordinates.
    EXPECT_LE(popover->geometry().bottom(), a->infoButton().mapToGlobal(QPoint(0, 0)).y());
    testing::saveScreenshot(*popover, "settings_info_popover_above");
}

TEST_F(RowsTest, HeadersShowAnInfoButtonOnlyWithTextAndState) {
    // The three headers differ only in having explanation text and a UI state; the button exists
    // only when both are given.
    SectionHeader withBoth("keyboard", "Typing", QString("Why"), &ui);
    SectionHeader noText("keyboard", "Typing", std::nullopt, &ui);
    SectionHeader noState("keyboard", "Typing", QString("Why"), nullptr);
    ASSERT_NE(withBoth.infoButton(), nullptr);
    // Section ids carry a "section:" prefix, so they differ from a row id with the same title.
    EXPECT_EQ(withBoth.infoButton()->id(), "section:Typing");
    EXPECT_EQ(noText.infoButton(), nullptr);
    EXPECT_EQ(noState.infoButton(), nullptr);
    EXPECT_TRUE(noText.findChildren<InfoButton*>().isEmpty());
    EXPECT_TRUE(noState.findChildren<InfoButton*>().isEmpty());
}

TEST_F(RowsTest, RowsOfOneTitleKeepSeparatePopovers) {
    Published<double> value{300};
    // Both sliders share a title and a value; only their hints differ, and the hint is part of the
    // id.
    SliderRow quick("Delay before switching",
                    QString("Quick glances shorter than this are ignored."), "one", ui, value,
                    {50, 1000, 50}, "Fast", "Deliberate", [](double) { return std::string(); });
    SliderRow pane("Delay before switching",
                   QString("How long to look at a pane before it gets focus."), "two", ui, value,
                   {50, 1500, 50}, "Fast", "Deliberate", [](double) { return std::string(); });
    // With equal ids, opening one popover would open both.
    EXPECT_NE(quick.row().infoButton().id(), pane.row().infoButton().id());
    quick.row().infoButton().click();
    EXPECT_EQ(ui.info(), quick.row().infoButton().id());
}

TEST_F(RowsTest, SliderWritesOnlyWhatTheUserChoseAndShowsItsFormat) {
    Published<double> value{0.55};
    int writes = 0;
    auto counting = value.subscribe([&](double) { ++writes; });
    // The range 0.3 to 0.7 in 0.05 steps gives (0.7 - 0.3) / 0.05 = 8 slider positions above 0,
    // and 0.55 sits at (0.55 - 0.3) / 0.05 = 5.
    SliderRow row("Head turn needed", QString("hint"), "info", ui, value, {0.3, 0.7, 0.05},
                  "Slight", "Full",
                  [](double v) { return std::to_string(static_cast<int>(v * 100)); });
    // The formatter turns 0.55 into 55.
    EXPECT_EQ(row.value().text(), "55");
    EXPECT_EQ(row.slider().minimum(), 0);
    EXPECT_EQ(row.slider().maximum(), 8);
    EXPECT_EQ(row.slider().value(), 5);

    value.set(2.0);  // beyond the range: the slider shows its end, the store keeps the value
    EXPECT_EQ(row.slider().value(), 8);
    EXPECT_EQ(value(), 2.0);
    // Only the test's own set is counted; showing the clamped end did not write back.
    EXPECT_EQ(writes, 1);

    row.slider().setValue(2);  // the user moves it
    // Position 2 writes 0.3 + 2 x 0.05 = 0.4, which the formatter shows as 40.
    EXPECT_DOUBLE_EQ(value(), 0.4);
    EXPECT_EQ(row.value().text(), "40");
    EXPECT_EQ(writes, 2);
}

}  // namespace
}  // namespace orvanti
