// The calibration overlay's drawing of its model, checked on rendered pixels: the card below the
// screen's centre with key hints or a progress bar, the optional symbol, and the dot with its
// idle and sampling looks and its glide.
#include "calibration/calibration_view.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>

#include "widget_testing.h"
#include "widgets/animation.h"
#include "widgets/key_cap.h"
#include "widgets/progress_bar.h"
#include "widgets/text_label.h"
#include "widgets/theme.h"

namespace orvanti {
namespace {

// The largest difference of one channel: edges are antialiased.
int distance(const QColor& a, const QColor& b) {
    // Alpha is left out, and the result is the worst single channel rather than a sum: (10, 20,
    // 30) against (12, 25, 29) gives 5.
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

// Members are built in declaration order, so model exists before view(model) runs; swapping the
// two fields would hand the view an unbuilt model.
class CalibrationViewTest : public ::testing::Test {
protected:
    // The texts are set after the view is built, and the tests likewise change model fields and
    // check the view right away with no call in between.
    CalibrationViewTest() : view(model) {
        model.step = "Screen 1 of 2 · Studio Display";
        model.title = "Follow the dot";
        model.subtitle =
            "Look at the dot the way you normally would — head and eyes.\nIt will move "
            "through 12 spots on this screen.";
        view.setAttribute(Qt::WA_TranslucentBackground);  // as in its window
        view.setGeometry(0, 0, 1920, 1080);
        view.show();
    }

    // Animations are finished before the screenshot and the grab, so each image shows the end
    // state of the last model change and not a frame of a glide.
    QImage render(const char* screenshot) {
        view.finishAnimations();
        testing::saveScreenshot(view, screenshot);
        return view.grab().toImage();
    }

    // The visible widget of a type inside the card, in view coordinates.
    template <class W>
    std::optional<QRect> visible() const {
        for (auto* w : view.findChildren<W*>()) {
            if (w->isVisibleTo(&view)) return QRect(w->mapTo(&view, QPoint(0, 0)), w->size());
        }
        return std::nullopt;
    }

    CalibrationModel model;
    CalibrationView view;
};

TEST_F(CalibrationViewTest, TheCardSitsBelowTheCentreAtMostItsWidthWithRoundedCorners) {
    const QImage image = render("calibration_intro");
    const QRect card = view.cardGeometry();
    // With width 580 the left edge is 670 and right() is 1249, so (670 + 1249) / 2 gives 959.
    EXPECT_EQ(card.center().x(), 960 - 1) << "centred across (Qt's centre rounds down)";
    EXPECT_NEAR(card.y() + card.height() / 2.0, 540 + 140, 1);
    EXPECT_EQ(card.width(), 580);

    EXPECT_EQ(image.pixelColor(card.center()), Theme::surface);
    EXPECT_EQ(image.pixelColor(card.left() + card.width() / 2, card.top()), Theme::border)
        << "stroked inside its edge";
    EXPECT_NE(image.pixelColor(card.topLeft() + QPoint(3, 3)), Theme::surface)
        << "corner radius 22 leaves the corner outside";

    // The nearly opaque backdrop, away from the card.
    const QColor backdrop = image.pixelColor(100, 100);
    EXPECT_NEAR(backdrop.alphaF(), 0.97, 0.005);
    EXPECT_NEAR(backdrop.red(), Theme::canvas.red(), 1);
    EXPECT_NEAR(backdrop.green(), Theme::canvas.green(), 1);
    EXPECT_NEAR(backdrop.blue(), Theme::canvas.blue(), 1);
}

TEST_F(CalibrationViewTest, KeyHintsWithoutProgressAndABarForAnyProgressEvenZero) {
    auto caps = view.findChildren<KeyCap*>();
    ASSERT_EQ(caps.size(), 2);
    EXPECT_EQ(caps[0]->text(), "Space");
    EXPECT_EQ(caps[1]->text(), "Esc");
    EXPECT_TRUE(visible<KeyCap>());
    EXPECT_FALSE(visible<ProgressBar>());

    // Zero is a progress, not its absence: setting it swaps the hints for the bar at once, with no
    // render in between.
    model.progress = 0.0;
    EXPECT_FALSE(visible<KeyCap>());
    ASSERT_TRUE(visible<ProgressBar>());
    const QRect bar = *visible<ProgressBar>();
    EXPECT_EQ(bar.width(), 280);
    QImage image = render("calibration_progress_zero");
    // At zero none of the 280 px bar is filled, so a point 10 px in shows the track's border
    // colour.
    EXPECT_EQ(image.pixelColor(bar.left() + 10, bar.center().y()), Theme::border) << "all to do";

    model.progress = 0.5;
    image = render("calibration_progress_half");
    // Half of 280 fills 140 px: 70 px in lies inside the fill, while right() − 70, about 209 px
    // in, lies in the unfilled track.
    EXPECT_EQ(image.pixelColor(bar.left() + 70, bar.center().y()), Theme::accent);
    EXPECT_EQ(image.pixelColor(bar.right() - 70, bar.center().y()), Theme::border);

    model.progress = std::nullopt;
    EXPECT_TRUE(visible<KeyCap>());
    EXPECT_FALSE(visible<ProgressBar>());
}

TEST_F(CalibrationViewTest, AnIconStandsAboveTheStepLine) {
    // Finds the step line by its upper-cased text and returns its top in view coordinates, or −1
    // when no label has that text.
    const auto stepTop = [&] {
        for (auto* label : view.findChildren<TextLabel*>()) {
            if (label->text() == "SCREEN 1 OF 2 · STUDIO DISPLAY")
                return label->mapTo(&view, QPoint(0, 0)).y();
        }
        return -1;
    };
    const QRect plainCard = view.cardGeometry();
    const int plainStep = stepTop();
    ASSERT_GE(plainStep, 0) << "the step line is shown in upper case";
    EXPECT_EQ(plainStep, plainCard.top() + 26) << "the card starts with the step line";

    model.icon = "eye";
    const QImage image = render("calibration_eyes_only");
    const QRect card = view.cardGeometry();
    // 26 + 40 + 4 + 10 = 80 px from the card's top to the step line once the symbol is shown; the
    // card grows by the same 54 px.
    EXPECT_EQ(stepTop() - card.top(), 26 + 40 + 4 + 10) << "symbol, its padding, the spacing";
    EXPECT_EQ(card.height() - plainCard.height(), 40 + 4 + 10);

    // Some of the symbol's pixels are in the accent.
    int accent = 0;
    // The 40 rows after the top padding and the 41 columns around the card's centre cover where
    // the symbol is drawn.
    for (int y = card.top() + 26; y < card.top() + 66; ++y) {
        for (int x = card.center().x() - 20; x <= card.center().x() + 20; ++x) {
            if (image.pixelColor(x, y) == Theme::accent) ++accent;
        }
    }
    EXPECT_GT(accent, 20);

    model.icon = std::nullopt;
    EXPECT_EQ(view.cardGeometry().height(), plainCard.height());
}

TEST_F(CalibrationViewTest, TheDotAtTheCentreIsInFrontOf140PxAboveTheCard) {
    const QImage none = render("calibration_no_dot");
    EXPECT_FALSE(view.dotCentre());
    // Without a dot the screen's centre shows the backdrop, so its green channel matches the
    // canvas within 1.
    EXPECT_NEAR(none.pixelColor(960, 540).green(), Theme::canvas.green(), 1);

    model.dot = Point{0.5, 0.5};
    const QImage image = render("calibration_dot_centre");
    ASSERT_TRUE(view.dotCentre());
    EXPECT_EQ(*view.dotCentre(), QPointF(960, 540));
    EXPECT_NEAR(view.cardGeometry().y() + view.cardGeometry().height() / 2.0 - 540, 140, 1);

    EXPECT_EQ(image.pixelColor(960, 540), Theme::ink) << "the idle core";
    EXPECT_EQ(image.pixelColor(960 + 20, 540), Theme::surface) << "the idle ring";
    // At scale 1 the ring's radius is 34 with a 2 px edge, so 33 px out lies in the edge and 35 px
    // out lies beyond it.
    EXPECT_LE(distance(image.pixelColor(960 + 33, 540), Theme::border), 3)
        << "its 2 px edge, inside 34";
    EXPECT_GT(distance(image.pixelColor(960 + 35, 540), Theme::border), 6)
        << "nothing of the ring outside";
}

TEST_F(CalibrationViewTest, SamplingShrinksTheDotAndTurnsItToTheAccent) {
    model.dot = Point{0.5, 0.5};
    model.sampling = true;
    // Setting sampling starts an animation rather than changing the scale, so the scale stays 1
    // until render() finishes it.
    EXPECT_EQ(view.dotScale(), 1.0) << "eased, not jumped";
    const QImage image = render("calibration_dot_sampling");
    EXPECT_DOUBLE_EQ(view.dotScale(), 0.85);
    EXPECT_EQ(image.pixelColor(960, 540), Theme::accent) << "the sampling core";
    EXPECT_EQ(image.pixelColor(960 + 20, 540), Theme::accentSoft) << "the sampling ring";
    // 28 px out is within the 28.9 px radius and 30 px is outside it, hence the loose limit of 40
    // here and the strict 100 below.
    EXPECT_LE(distance(image.pixelColor(960 + 28, 540), Theme::accent), 40)
        << "the accent edge inside 34 × 0.85 = 28.9";
    EXPECT_GT(distance(image.pixelColor(960 + 30, 540), Theme::accent), 100);

    model.sampling = false;
    render("calibration_dot_idle_again");
    EXPECT_EQ(view.dotScale(), 1.0);
}

TEST_F(CalibrationViewTest, ADotNearTheBottomLeftIsPlacedOnTheWholeScreen) {
    model.dot = Point{0.1, 0.9};
    const QImage image = render("calibration_dot_bottom_left");
    // Coordinates are fractions of the whole view: 0.1 × 1920 = 192 and 0.9 × 1080 = 972, with y
    // growing downward.
    EXPECT_EQ(*view.dotCentre(), QPointF(192, 972)) << "a tenth in from the left and the bottom";
    EXPECT_EQ(image.pixelColor(192, 972), Theme::ink);
}

TEST_F(CalibrationViewTest, ANewPositionGlidesThereOnACriticallyDampedSpring) {
    model.dot = Point{0.5, 0.5};
    // The first assignment places the dot outright because there was none; the second, from an
    // existing dot, starts a glide.
    model.dot = Point{0.1, 0.9};
    EXPECT_EQ(*view.dotCentre(), QPointF(960, 540)) << "starts where it was";
    view.finishAnimations();
    EXPECT_EQ(*view.dotCentre(), QPointF(192, 972));

    model.dot = std::nullopt;
    EXPECT_FALSE(view.dotCentre()) << "vanishes at once";
    // With no dot before it, 0.25 × 1920 = 480 and 0.25 × 1080 = 270 are taken without a glide.
    model.dot = Point{0.25, 0.25};
    EXPECT_EQ(*view.dotCentre(), QPointF(480, 270)) << "appears where it is put";
}

TEST(Curves, SpringAndEasings) {
    // omega = 2π / 0.5 ≈ 12.57; spring.at is compared with the critically damped step response 1 −
    // (1 + ωt)e^(−ωt), which is 0 at t = 0.
    const double omega = 2 * M_PI / 0.5;
    const Curve spring = Curve::spring(0.5);
    for (double t : {0.0, 0.05, 0.1, 0.25, 0.5}) {
        EXPECT_NEAR(spring.at(t), 1 - (1 + omega * t) * std::exp(-omega * t), 1e-12) << t;
    }
    // The formula alone gives about 0.986 at t = 0.5, so this check at spring.duration is a
    // condition of its own and does not follow from the loop above.
    EXPECT_NEAR(spring.at(spring.duration), 1, 1e-4) << "at rest when the move ends";
    for (double t = 0.01; t < 1; t += 0.01) EXPECT_LE(spring.at(t), 1) << "never overshoots";

    const Curve inOut = Curve::easeInOut(0.3);
    // For a 0.3 s ease-in-out, half the time (0.15) gives half the way, and a tenth of the time
    // (0.03) gives less than a tenth.
    EXPECT_NEAR(inOut.at(0.15), 0.5, 1e-3) << "symmetric";
    EXPECT_LT(inOut.at(0.03), 0.1) << "starts slowly";
    EXPECT_GT(Curve::easeOut(0.12).at(0.06), 0.6) << "ease-out is ahead at half time";
}

TEST(Curves, ATweenCanBeStoppedAnywhereInVirtualTime) {
    int changes = 0;
    Tween tween(Curve::easeInOut(0.3), [&] { ++changes; });
    // Toward 10, the 0.3 s ease-in-out at elapsed 0.15 is halfway, giving 5.
    tween.setTarget(10);
    tween.setElapsed(0.15);
    EXPECT_NEAR(tween.value(), 5, 0.01);
    // Retargeting keeps the current value as the new start, so with elapsed reset to 0 the value
    // is still 5 and does not jump.
    tween.setTarget(0);  // back from the middle
    tween.setElapsed(0);
    EXPECT_NEAR(tween.value(), 5, 0.01);
    // finish() jumps to the target and stops the tween, and the change callback has fired at least
    // once on the way.
    tween.finish();
    EXPECT_EQ(tween.value(), 0);
    EXPECT_FALSE(tween.running());
    EXPECT_GT(changes, 0);
}

}  // namespace
}  // namespace orvanti
