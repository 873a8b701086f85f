/*
 * Checks the onboarding window's small pieces: the display map's geometry and drawing, the
 * fixed-height setting tile, the permission row, the sidebar step item, the checklist task row and
 * single-line name labels. Geometry is compared by running DisplayMapLayout::of against rectangles
 * worked out by hand. Drawn colours are read back by rendering a widget into an image. Widgets
 * that animate are first run to their end state with finishAnimations, and only then are their
 * colours or symbols read.
 */
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QImage>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "core/published.h"
#include "ui/display_map.h"
#include "ui/onboarding_rows.h"
#include "widgets/status_pill.h"
#include "widgets/styled_button.h"
#include "widgets/text_label.h"
#include "widgets/theme.h"

namespace orvanti {
namespace {

// Builds a display with a fixed number and the uuid in both string fields, so the cases only vary
// the uuid and the bounds.
Display display(const std::string& uuid, Rect bounds) {
    return Display{1, uuid, uuid, bounds};
}

// Where the map puts the tiles and the dot, for sizes and arrangements.
TEST(DisplayMapLayoutTest, ScalesCentresAndSeparatesTheTiles) {
    // One table row: the displays, map size, faced uuid and point go in; the expected scale, inset
    // tile rectangles and dot position come out.
    struct Case {
        const char* name;
        std::vector<Display> displays;
        QSizeF size;
        std::optional<std::string> facing;
        std::optional<Point> point;
        double scale;
        std::vector<QRectF> tiles;
        std::optional<QPointF> dot;
    };
    // 400x200 less a 10-pixel margin on every side leaves 380x180. A single 1920x1080 display
    // reaches the 180 height first, so the scale is 1/6. Its 320x180 tile is centred at x 40, y
    // 10, then pulled in by 3 on each side, giving 43, 13, 314, 174.
    const double s1 = 180.0 / 1080;  // the height limits
    // Two displays side by side make a 3840x1080 box, where 380/3840 is smaller than 180/1080, so
    // the width sets the scale; each tile is then 190 wide, starting at x 10 and x 200.
    const double s2 = 380.0 / 3840;  // the width limits
    // In the third case display b sits left of the main one, so its tile lands at x 10 even though
    // it is listed second. The point, the middle of b, maps to 10 + 95 = 105 and to the vertical
    // centre 100. With no displays the scale stays 1.0 and nothing is laid out.
    const std::vector<Case> cases = {
        {"one display",
         {display("a", {0, 0, 1920, 1080})},
         {400, 200},
         std::nullopt,
         std::nullopt,
         s1,
         {QRectF(43, 13, 314, 174)},
         std::nullopt},
        {"two side by side",
         {display("a", {0, 0, 1920, 1080}), display("b", {1920, 0, 1920, 1080})},
         {400, 200},
         std::nullopt,
         std::nullopt,
         s2,
         {QRectF(10 + 3, 100 - 1080 * s2 / 2 + 3, 1920 * s2 - 6, 1080 * s2 - 6),
          QRectF(200 + 3, 100 - 1080 * s2 / 2 + 3, 1920 * s2 - 6, 1080 * s2 - 6)},
         std::nullopt},
        {"left of the main display",
         {display("a", {0, 0, 1920, 1080}), display("b", {-1920, 0, 1920, 1080})},
         {400, 200},
         "b",
         Point{-960, 540},
         s2,
         {QRectF(200 + 3, 100 - 1080 * s2 / 2 + 3, 1920 * s2 - 6, 1080 * s2 - 6),
          QRectF(10 + 3, 100 - 1080 * s2 / 2 + 3, 1920 * s2 - 6, 1080 * s2 - 6)},
         QPointF(105, 100)},
        {"no display", {}, {400, 200}, std::nullopt, std::nullopt, 1.0, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto layout = DisplayMapLayout::of(c.displays, c.size, c.facing, c.point);
        EXPECT_NEAR(layout.scale, c.scale, 1e-9);
        ASSERT_EQ(layout.tiles.size(), c.tiles.size());
        for (std::size_t i = 0; i < c.tiles.size(); ++i) {
            const auto& got = layout.tiles[i].rect;
            EXPECT_NEAR(got.x(), c.tiles[i].x(), 1e-6) << i;
            EXPECT_NEAR(got.y(), c.tiles[i].y(), 1e-6) << i;
            EXPECT_NEAR(got.width(), c.tiles[i].width(), 1e-6) << i;
            EXPECT_NEAR(got.height(), c.tiles[i].height(), 1e-6) << i;
            // faced must be set exactly on the tile whose uuid equals the requested facing, and on
            // none when facing is empty.
            EXPECT_EQ(layout.tiles[i].faced, c.facing == c.displays[i].uuid) << i;
        }
        // A dot exists only when a point was passed in.
        ASSERT_EQ(layout.dot.has_value(), c.dot.has_value());
        if (c.dot) {
            EXPECT_NEAR(layout.dot->x(), c.dot->x(), 1e-6);
            EXPECT_NEAR(layout.dot->y(), c.dot->y(), 1e-6);
        }
    }
    // Two equal displays: 6 pixels apart.
    const auto pair = DisplayMapLayout::of(cases[1].displays, {400, 200}, {}, {});
    // Tile 0 ends at 13 + 184 = 197 and tile 1 starts at 200 + 3 = 203, so the 3-pixel inset on
    // both neighbours makes the 6-pixel gap.
    EXPECT_NEAR(pair.tiles[1].rect.left() - pair.tiles[0].rect.right(), 6, 1e-9);
}

// Renders the widget off screen into an image and reads the colour at the point rounded to whole
// pixels; the point has to lie inside the widget.
QColor pixel(QWidget& widget, QPointF at) {
    const QImage image = widget.grab().toImage();
    return image.pixelColor(at.toPoint());
}

// The faced tile and the dot as drawn.
TEST(DisplayMapTest, HighlightsTheFacedTileAndDrawsTheDotOnIt) {
    DisplayMap map;
    map.resize(400, 200);
    map.setDisplays({display("a", {0, 0, 1920, 1080}), display("b", {1920, 0, 1920, 1080})});
    map.setFacing(std::string("b"));
    // Colours are checked in their final state, so the fill transitions are run to their end
    // first.
    map.finishAnimations();
    auto layout = map.layoutNow();
    const QPointF quarter(layout.tiles[1].rect.left() + layout.tiles[1].rect.width() / 4,
                          layout.tiles[1].rect.top() + 10);
    // 20 pixels above the centre of the unfaced tile shows its plain muted fill.
    EXPECT_EQ(pixel(map, layout.tiles[0].rect.center() - QPointF(0, 20)), Theme::surfaceMuted);
    // A point a quarter of the way across and 10 pixels down the faced tile carries the
    // highlighted fill.
    EXPECT_EQ(pixel(map, quarter), Theme::accentSoft);
    // No point has been set yet, so there is no dot.
    EXPECT_FALSE(map.dotCenter());

    // A point at the middle of display b lies at the middle of its tile.
    map.setPoint(Point{2880, 540});
    // The first point places the dot at once, with no earlier position to glide from; 2880 is the
    // middle of b's 1920..3840 span and maps to its tile centre.
    EXPECT_NEAR(map.dotCenter()->x(), layout.tiles[1].rect.center().x(), 1e-6);
    EXPECT_NEAR(map.dotCenter()->y(), layout.tiles[1].rect.center().y(), 1e-6);
    EXPECT_EQ(pixel(map, *map.dotCenter()), Theme::accent);

    // A new point: the dot glides there rather than jumping.
    map.setPoint(Point{960, 540});
    // Until the animation finishes, the dot still sits at its old position over tile b.
    EXPECT_NEAR(map.dotCenter()->x(), layout.tiles[1].rect.center().x(), 1e-6);
    map.finishAnimations();
    EXPECT_NEAR(map.dotCenter()->x(), layout.tiles[0].rect.center().x(), 1e-6);
    // Clearing the point removes the dot outright rather than animating it away.
    map.setPoint(std::nullopt);
    EXPECT_FALSE(map.dotCenter());
}

TEST(SettingTileTest, KeepsItsHeightAndCutsALongTextAfterTwoLines) {
    const QString longText = QStringLiteral(
        "A much longer explanation that goes on and on about how far you turn before the screens "
        "switch, far more than two lines can hold here.");
    struct Case {
        QString body;
        int lines;
    };
    // The short body takes one line and the long one is capped at two.
    for (const auto& c : {Case{QStringLiteral("Short."), 1}, Case{longText, 2}}) {
        // Declared before holder, so the holder and the tile inside it are destroyed first at the
        // end of each pass.
        Published<bool> flag{true};
        QWidget holder;
        // Zero margins give the tile the holder's full 290-pixel width.
        auto* layout = new QHBoxLayout(&holder);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* tile = new SettingTile(QStringLiteral("timer"), QStringLiteral("Title"), c.body,
                                     new ToggleControl(flag));
        layout->addWidget(tile);
        // The holder is taller than a tile, so the height check also shows that the tile does not
        // stretch to fill it.
        holder.resize(290, 300);
        holder.show();
        EXPECT_EQ(tile->height(), SettingTile::tileHeight);
        auto* text = tile->textLabel();
        // Lines are counted at the label's actual laid-out width.
        EXPECT_EQ(text->lineCount(text->width()), c.lines);
        // Nothing of the tile's content spills below its padding.
        EXPECT_LE(text->geometry().bottom(), SettingTile::tileHeight - 14);
    }
    // The same text in the same font, measured with no cap at the width left after 14 pixels of
    // padding on each side of 290.
    TextLabel uncapped(longText, themeFont(TextStyle::callout));
    EXPECT_GT(uncapped.lineCount(290 - 28), 2);  // the long text really was cut
}

TEST(PermissionRowTest, GrantingRemovesTheButtonAndTurnsPillAndBorder) {
    int asked = 0;
    // Starts not granted; the closure counts how often the row asks for the permission.
    PermissionRow row(QStringLiteral("camera.fill"), QStringLiteral("Camera"),
                      QStringLiteral("Why"), false, QStringLiteral("Allow Camera"),
                      [&] { ++asked; });
    row.resize(560, 80);
    row.show();
    EXPECT_FALSE(row.button()->isHidden());
    EXPECT_EQ(row.pill()->text(), "Needed");
    EXPECT_EQ(row.pill()->kind(), StatusPill::Kind::attention);
    // While not granted, the border is the plain theme border.
    EXPECT_EQ(row.stroke(), Theme::border);
    row.button()->click();
    EXPECT_EQ(asked, 1);

    // Granting hides the button and flips the pill at once, while the border colour animates
    // toward the accent at 35% opacity.
    row.setGranted(true);
    EXPECT_TRUE(row.button()->isHidden());
    EXPECT_EQ(row.pill()->text(), "Allowed");
    EXPECT_EQ(row.pill()->kind(), StatusPill::Kind::good);
    EXPECT_NE(row.stroke(), withOpacity(Theme::accent, 0.35));  // on its way there
    row.finishAnimations();
    EXPECT_EQ(row.stroke(), withOpacity(Theme::accent, 0.35));
}

TEST(StepItemTest, DoneShowsTheCheckmarkAndNoNumber) {
    // Step 2 while current has no marker symbol, so the marker shows the number.
    StepItem item(2, QStringLiteral("Permissions"), StepStatus::current);
    EXPECT_EQ(item.markerSymbol(), QString());
    item.setStatus(StepStatus::done);
    EXPECT_EQ(item.markerSymbol(), QStringLiteral("checkmark"));
    item.resize(180, StepItem::itemHeight);
    item.finishAnimations();
    // The marker is filled with the accent around a white checkmark.
    const QImage image = item.grab().toImage();
    // x 12, y 18 lies inside the marker's filled area, off the checkmark itself.
    EXPECT_EQ(image.pixelColor(10 + 2, 18), Theme::accent);
}

TEST(TaskRowTest, DoneSwapsTheSymbolAndStrikesTheText) {
    // Starts not done, with the open circle and unstruck text.
    TaskRow row(false, QStringLiteral("Look back again"));
    EXPECT_EQ(row.symbol(), QStringLiteral("circle"));
    EXPECT_FALSE(row.label()->struck());
    row.setDone(true);
    // The symbol and the greyed colour are read after the transition completes.
    row.finishAnimations();
    EXPECT_EQ(row.symbol(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_TRUE(row.label()->struck());
    EXPECT_EQ(row.label()->color(), Theme::inkSecondary);
}

// A display's name in the calibration list sits beside flexible space and gets its natural width:
// at that width it must not wrap (a hyphen once made the measured width a pixel short).
TEST(OnboardingTextTest, ALabelAtItsNaturalWidthTakesOneLine) {
    for (const QString& name : {QStringLiteral("Built-in Display"), QStringLiteral("DELL U2720Q"),
                                QStringLiteral("Left-hand side-by-side monitor")}) {
        TextLabel label(name, themeFont(TextStyle::headline));
        // Uses the label's own size hint as the width, as the layout would, so a hint even one
        // pixel short shows up as a second line.
        EXPECT_EQ(label.lineCount(label.sizeHint().width()), 1) << name.toStdString();
    }
}

}  // namespace
}  // namespace orvanti
