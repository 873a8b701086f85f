/*
 * Tests TrayStatusItem on the offscreen platform. Its static helpers turn a KeyEquivalent into a
 * QKeySequence and into menu text, where the command modifier becomes Meta and reads as Super.
 * fill() rebuilds a QMenu from a MenuModel, replacing earlier actions, escaping ampersands,
 * disabling labels and, unless told not to, writing the shortcut after a tab. An item instance
 * asks for its model through the menu-will-open callback before its menu shows. icon() gives a
 * drawable icon only for known status symbols.
 */
#include "platform/linux/desktop/tray_status_item.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <string>
#include <vector>

#include "widget_application.h"

namespace orvanti {
namespace {

using desktop::TrayStatusItem;
using platform::KeyEquivalent;
using platform::MenuItem;
using platform::MenuModel;
namespace mod = platform::hot_key_modifier;

TEST(TrayStatusItemTest, KeyEquivalentsReadWithSuperForCommand) {
    testing::widgetApplication();
    struct Case {
        KeyEquivalent key;
        const char* sequence;  // Qt's portable form
        const char* shown;     // as the menu writes it
    };
    // An uppercase key adds Shift by itself, so "Z" gives Meta+Shift+Z. An empty key and a
    // multi-letter name such as Space both give an empty sequence and empty text.
    const Case cases[] = {
        {{"g", mod::shift | mod::command}, "Meta+Shift+G", "Shift+Super+G"},
        {{",", mod::command}, "Meta+,", "Super+,"},
        {{"q", mod::command}, "Meta+Q", "Super+Q"},
        {{"Z", mod::command}, "Meta+Shift+Z", "Shift+Super+Z"},
        {{"k", mod::control | mod::option}, "Ctrl+Alt+K", "Ctrl+Alt+K"},
        {{"", mod::command}, "", ""},
        {{"Space", mod::command}, "", ""},
    };
    for (const auto& c : cases) {
        // Qt's portable form names the modifier Meta and puts it first, while the menu text says
        // Super and puts Shift first, so each form is checked on its own.
        EXPECT_EQ(TrayStatusItem::keySequence(c.key).toString().toStdString(), c.sequence)
            << c.key.key;
        EXPECT_EQ(TrayStatusItem::shortcutText(c.key).toStdString(), c.shown) << c.key.key;
    }
}

TEST(TrayStatusItemTest, TheMenuShowsTheModelAndRunsItsActions) {
    testing::widgetApplication();
    QMenu menu;
    int paused = 0;
    const MenuModel model{{
        MenuItem::makeLabel("Tracking — facing Dell & LG"),
        MenuItem::makeSeparator(),
        MenuItem::makeItem("Pause Tracking",
                           [&] {
                               ++paused;
                               // The handler empties the very menu its action belongs to, which
                               // must be allowed while that action is being triggered.
                               TrayStatusItem::fill(menu, {});  // rebuilds its own menu
                           },
                           {"g", mod::shift | mod::command}),
        MenuItem::makeItem("Quit Orvanti", [] {}, {"q", mod::command}),
    }};
    TrayStatusItem::fill(menu, model);
    TrayStatusItem::fill(menu, model);  // a rebuild replaces, never appends

    const auto actions = menu.actions();
    ASSERT_EQ(actions.size(), 4);
    // A single & would be read by Qt as a mnemonic marker, so fill doubles it.
    EXPECT_EQ(actions[0]->text(), "Tracking — facing Dell && LG") << "no mnemonic from a name";
    // Labels are disabled so they cannot be chosen.
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), "Pause Tracking\tShift+Super+G") << "Qt draws the shortcut";
    EXPECT_EQ(actions[2]->shortcut().toString(), "Meta+Shift+G");
    EXPECT_TRUE(actions[2]->isShortcutVisibleInContextMenu());
    EXPECT_EQ(actions[3]->text(), "Quit Orvanti\tSuper+Q");
    EXPECT_TRUE(actions[3]->isEnabled());

    QMenu exported;  // a StatusNotifierItem host writes the sequence itself
    // With false as the third argument the title carries no tab or shortcut text, but the action's
    // shortcut is still set.
    TrayStatusItem::fill(exported, model, false);
    EXPECT_EQ(exported.actions()[2]->text(), "Pause Tracking");
    EXPECT_EQ(exported.actions()[2]->shortcut().toString(), "Meta+Shift+G");

    // Runs the model's callback, whose rebuild leaves the menu with no actions.
    actions[2]->trigger();
    EXPECT_EQ(paused, 1);
    EXPECT_TRUE(menu.actions().isEmpty());
}

TEST(TrayStatusItemTest, OpeningTheMenuAsksForTheModelFirst) {
    testing::widgetApplication();
    TrayStatusItem item;
    EXPECT_FALSE(item.trayAvailable()) << "the offscreen platform has no tray";
    EXPECT_TRUE(item.announcesMenuOpening());
    int opened = 0;
    // The callback replaces the model, so the label text seen after popup proves it ran before the
    // menu was shown.
    item.setMenuWillOpen([&] {
        ++opened;
        item.setMenu({{MenuItem::makeLabel("Opened " + std::to_string(opened))}});
    });
    // The callback must run synchronously within popup(), since the checks follow at once with no
    // event loop.
    item.menu().popup({10, 10});
    EXPECT_EQ(opened, 1);
    ASSERT_EQ(item.menu().actions().size(), 1);
    EXPECT_EQ(item.menu().actions()[0]->text(), "Opened 1");
    // Hides the popup so it does not stay open into later tests.
    item.menu().hide();
}

TEST(TrayStatusItemTest, EverySymbolHasAnIcon) {
    testing::widgetApplication();
    for (const char* symbol : {platform::status_symbol::eye, platform::status_symbol::warning,
                               platform::status_symbol::slash}) {
        const QIcon icon = TrayStatusItem::icon(symbol);
        EXPECT_FALSE(icon.isNull()) << symbol;
        // Also asks for a pixmap at tray size, so an icon with nothing to draw fails too.
        EXPECT_FALSE(icon.pixmap(22, 22).isNull()) << symbol;
    }
    EXPECT_TRUE(TrayStatusItem::icon("eye.unknown").isNull());
    // A name with a path component must give no icon rather than be looked up outside the icon
    // set.
    EXPECT_TRUE(TrayStatusItem::icon("../status/eye").isNull());
}

}  // namespace
}  // namespace orvanti
