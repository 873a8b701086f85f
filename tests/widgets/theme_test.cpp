// The palette and the shared controls: the fixed colours, the disabled and pressed looks, the
// badge and icon geometry, checked on rendered pixels where the drawing is what matters.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

#include "widget_testing.h"
#include "widgets/controls.h"

namespace orvanti {
namespace {

// A plain host of one colour holding the widget 20 px in from its corner, rendered as shown.
class Host : public QWidget {
public:
    // setAutoFillBackground makes the palette's Window colour fill the whole host, so every pixel
    // around the child is that one colour. Reparenting hands the child to the host, and Qt deletes
    // it with the host. That is why the helpers create children with new and never delete them.
    // The child is sized to its sizeHint after the move, so it sits at (20, 20) at its preferred
    // size.
    Host(QWidget* child, QColor background, QSize size = {240, 120}) {
        setAutoFillBackground(true);
        QPalette p;
        p.setColor(QPalette::Window, background);
        setPalette(p);
        resize(size);
        child->setParent(this);
        child->move(20, 20);
        child->resize(child->sizeHint());
        show();
    }
    // grab() renders the host and its children as they would be shown, without needing a real
    // display.
    QImage image() { return grab().toImage(); }
};

// The pixel of the widget's fill left of its label, where no text or outline is drawn.
QColor fillPixel(QWidget& host, QWidget& button) {
    // The point is 12 px right of the button's left edge at half its height. The static_cast
    // requires that host really is a Host.
    const QPoint at = button.geometry().topLeft() + QPoint(12, button.height() / 2);
    return static_cast<Host&>(host).image().pixelColor(at);
}

// The opacity a disabled button is drawn at, read from its fill over black.
double disabledOpacity(ButtonStyle style) {
    // Over black, a fill drawn at opacity a has a green value of a · fill. Dividing by the fill's
    // own green value gives a: a green of 200 drawn at 0.45 reads 90, and 90 / 200 = 0.45.
    auto* button = new StyledButton("Continue", style, true);
    button->setEnabled(false);
    Host host(button, Qt::black);
    return fillPixel(host, *button).green() / double(StyledButton::colors(style).fill.green());
}

// How much a fully pressed button's fill is darkened, per channel (0…1).
double pressedDarkening(ButtonStyle style) {
    // finishAnimations is needed because the press eases in; without it the pixel would show only
    // the start of the press. The darkening is measured per channel out of 255: a fill green of
    // 122 read as 102 gives 20 / 255 ≈ 0.078. The release afterwards leaves the button unpressed
    // before the host deletes it.
    auto* button = new StyledButton("Continue", style);
    Host host(button, Qt::white);
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    button->finishAnimations();
    const int pressed = fillPixel(host, *button).green();
    QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
    return (StyledButton::colors(style).fill.green() - pressed) / 255.0;
}

// measured is a function, so each row is rendered only when the loop reaches it. A tolerance of 0
// demands an exact match.
struct Row {
    const char* name;
    std::function<double()> measured;
    double expected;
    double tolerance;
};

TEST(Theme, EdgeCases) {
    const Row rows[] = {
        {"surface is pure white", [] { return double(Theme::surface.rgba()); }, 0xFFFFFFFF, 0},
        {"the accent for drawing outside widgets has the accent's channels",
         [] { return double(Theme::accentArgb); }, double(QColor(30, 122, 85).rgba()), 0},
        {"a disabled primary button is drawn at 0.45 (over black)",
         [] { return disabledOpacity(ButtonStyle::primary); }, Theme::disabledOpacity, 0.01},
        {"a disabled secondary button is drawn at 0.45 (over black)",
         [] { return disabledOpacity(ButtonStyle::secondary); }, Theme::disabledOpacity, 0.01},
        {"a pressed primary button is darkened by 0.08",
         [] { return pressedDarkening(ButtonStyle::primary); }, 0.08, 0.005},
        {"a pressed secondary button is darkened by 0.04",
         [] { return pressedDarkening(ButtonStyle::secondary); }, 0.04, 0.005},
        {"the press eases in rather than jumping",
         [] {
             // No events run between the press and this read, so an eased press has not advanced
             // yet and reads 0.
             StyledButton b("Back", ButtonStyle::secondary);
             QTest::mousePress(&b, Qt::LeftButton, {}, b.rect().center());
             const double first = b.pressAmount();
             QTest::mouseRelease(&b, Qt::LeftButton, {}, b.rect().center());
             return first;
         },
         0, 0},
        {"IconBadge 36: symbol size", [] { return IconBadge::geometry(36).symbolPixelSize; }, 15.84,
         1e-9},
        {"IconBadge 36: corner radius", [] { return IconBadge::geometry(36).cornerRadius; }, 10.08,
         1e-9},
        {"IconBadge 36: a 36 px square",
         [] { return double(IconBadge("eye", 36, Theme::accent, Theme::accentSoft).width()); }, 36,
         0},
        {"IconBadge 36: the corner starts (1 − 1/√2)·10.08 in along the diagonal",
         [] {
             // The badge's red background has a green value of 0, while the white host's is 255.
             // Walking the diagonal from the badge's corner at (20, 20), the first pixel darker
             // than 128 in green is where the rounded corner begins: about (1 − 1/√2) · 10.08 ≈
             // 2.95 px in, with 1 px of tolerance.
             auto* badge = new IconBadge("eye", 36, Theme::accent, Qt::red);
             Host host(badge, Qt::white);
             const QImage image = host.image();
             for (int d = 0; d < 18; ++d) {
                 if (image.pixelColor(20 + d, 20 + d).green() < 128) return double(d);
             }
             return -1.0;
         },
         (1 - 1 / std::sqrt(2.0)) * 10.08, 1},
        {"AppIconView 56: shadow radius", [] { return AppIconView::shadowFor(56).radius; }, 4.48,
         1e-9},
        {"AppIconView 56: shadow offset down", [] { return AppIconView::shadowFor(56).offset.y(); },
         2.24, 1e-9},
        {"AppIconView 56: shadow opacity", [] { return AppIconView::shadowFor(56).color.alphaF(); },
         0.12, 0.002},
    };
    // All of the expected values are numbers, so one EXPECT_NEAR covers exact values, colours cast
    // to double and measured pixels alike.
    for (const auto& row : rows) {
        EXPECT_NEAR(row.measured(), row.expected, row.tolerance) << row.name;
    }
}

// The window icon is set to a plain red square so that the view's pixels can be told apart from
// the white host. The icon spans 20 to 76, so y = 78 is 2 px below it and y = 18 is 2 px above it.
// The icon is cleared again so that later tests do not draw it.
TEST(Theme, TheAppIconCastsItsShadowDownward) {
    QPixmap square(64, 64);
    square.fill(QColor(200, 30, 30));
    QApplication::setWindowIcon(QIcon(square));
    auto* icon = new AppIconView(56);
    Host host(icon, Qt::white, {100, 110});
    const QImage image = host.image();
    QApplication::setWindowIcon(QIcon());

    EXPECT_EQ(image.pixelColor(48, 48), QColor(200, 30, 30)) << "the icon fills its square";
    const int below = image.pixelColor(48, 20 + 56 + 2).green();
    const int above = image.pixelColor(48, 20 - 2).green();
    EXPECT_LT(below, 250) << "a shadow under the icon";
    EXPECT_LT(below, above) << "offset downward";
}

// The sample point (140, 144) lies 4 px below the card's bottom edge at its horizontal centre,
// where only its shadow can darken the parent. processEvents lets the deletion and repaint settle
// before the grab.
TEST(Theme, ShadowedWidgetsComeAndGoWithTheirParents) {
    auto parent = std::make_unique<QWidget>();
    parent->resize(400, 300);
    auto* card = new Card(16, Theme::surface, Theme::border, parent.get());
    card->setGeometry(40, 40, 200, 100);
    new StyledButton("Continue", ButtonStyle::primary, false, parent.get());
    auto* moving = new Card(16, Theme::surface, Theme::border, parent.get());
    moving->setGeometry(40, 180, 100, 60);
    parent->show();

    // Below the card, its shadow darkens the parent.
    const auto below = [&] { return parent->grab().toImage().pixelColor(140, 40 + 100 + 4); };
    const QColor shaded = below();
    delete card;
    QApplication::processEvents();
    EXPECT_NE(below(), shaded) << "a deleted card leaves no shadow";

    // A card moved to another parent before its first parent dies must still render. A null grab
    // would mean it was left broken.
    QWidget other;
    moving->setParent(&other);
    QApplication::processEvents();
    parent.reset();  // its remaining shadowed child goes with it
    QApplication::processEvents();
    other.resize(200, 100);
    EXPECT_FALSE(other.grab().isNull());
}

// The window starts with a dark palette. The child is created after lightTheme, yet it still
// inherits the light colours, so lightTheme's palette overrides the one the window had.
TEST(Theme, LightThemeForcesTheLightPalette) {
    QWidget window;
    QPalette dark;
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    window.setPalette(dark);
    lightTheme(window);
    QSlider child(&window);
    EXPECT_EQ(child.palette().color(QPalette::Window), Theme::canvas);
    EXPECT_EQ(child.palette().color(QPalette::WindowText), Theme::ink);
    EXPECT_EQ(child.palette().color(QPalette::Highlight), Theme::accent);
}

TEST(Theme, StatusPillTones) {
    using Kind = StatusPill::Kind;
    const struct {
        Kind kind;
        QColor tone, soft;
    } cases[] = {{Kind::good, Theme::accent, Theme::accentSoft},
                 {Kind::attention, Theme::warning, Theme::warningSoft},
                 {Kind::neutral, Theme::inkSecondary, Theme::surfaceMuted}};
    for (const auto& c : cases) {
        auto* pill = new StatusPill("Calibrated", c.kind);
        Host host(pill, Qt::black);
        const QImage image = host.image();
        // The dot sits 10 px in and is 7 px across; the capsule shows just right of it.
        const QPoint dot = pill->geometry().topLeft() + QPoint(13, pill->height() / 2);
        EXPECT_EQ(image.pixelColor(dot), c.tone);
        EXPECT_EQ(image.pixelColor(dot + QPoint(5, 0)), c.soft);
    }
}

// Each line is as tall as a one-line label, and the spacing goes between lines only. n lines
// therefore take n · oneLine + (n − 1) · 3. Capping at two lines gives 2 · oneLine + 3, however
// many lines the text would need.
TEST(Theme, TextLabelWrapsCapsAndKeepsItsHeight) {
    TextLabel label("one two three four five six seven eight nine ten", themeFont(15));
    const int oneLine = TextLabel("x", themeFont(15)).heightForWidth(400);
    EXPECT_EQ(label.lineCount(2000), 1);
    EXPECT_GT(label.lineCount(120), 2);
    label.setLineSpacing(3);
    EXPECT_EQ(label.heightForWidth(120),
              label.lineCount(120) * oneLine + (label.lineCount(120) - 1) * 3);
    label.setMaximumLines(2);
    EXPECT_EQ(label.lineCount(120), 2);
    EXPECT_EQ(label.heightForWidth(120), 2 * oneLine + 3);
}

// Ink of a symbol drawn alone, in pixels of full coverage.
double ink(const QString& name, int side, SymbolWeight weight) {
    // Alpha is summed over every pixel, so a fully covered pixel counts 1 and a half-covered edge
    // counts 0.5. The sum is comparable across weights at one size.
    const QImage image = symbolIcon(name, Qt::black, side, 1.0, weight).toImage();
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) sum += image.pixelColor(x, y).alphaF();
    }
    return sum;
}

TEST(Theme, SymbolsAreDrawnAtTheWeightTheyAreAskedFor) {
    const SymbolWeight weights[] = {SymbolWeight::regular, SymbolWeight::medium,
                                    SymbolWeight::semibold, SymbolWeight::bold,
                                    SymbolWeight::heavy};
    // Every drawing takes every weight; lines grow with it, filled shapes never shrink.
    const QStringList names = QDir(QStringLiteral(":/icons")).entryList({"*.svg"}, QDir::Files);
    // The guard keeps an empty or missing resource list from making the loops below pass with
    // nothing checked.
    ASSERT_GT(names.size(), 20);
    for (QString name : names) {
        // chop(4) strips the ".svg" suffix to leave the symbol name that symbolIcon takes.
        name.chop(4);
        double previous = 0;
        for (auto weight : weights) {
            const double now = ink(name, 24, weight);
            EXPECT_GT(now, 0) << name.toStdString();
            EXPECT_GE(now, previous) << name.toStdString() << " weight " << int(weight);
            previous = now;
        }
    }
    // Line drawings: the stroke itself is heavier, about in proportion to the width.
    for (const char* line : {"checkmark", "chevron.right", "eye"}) {
        const double regular = ink(line, 24, SymbolWeight::regular);
        EXPECT_GT(ink(line, 24, SymbolWeight::bold) / regular, 1.35) << line;
        EXPECT_GT(ink(line, 24, SymbolWeight::heavy) / regular, 1.7) << line;
    }
    // The sidebar's done mark: a heavy check at 10 px is no hairline.
    EXPECT_GT(ink("checkmark", 10, SymbolWeight::heavy),
              1.7 * ink("checkmark", 10, SymbolWeight::regular));
    // A symbol beside text takes the text's weight.
    EXPECT_EQ(symbolWeight(themeFont(12)), SymbolWeight::regular);
    // Only the font's weight decides the symbol weight: the pixel size changes from 12 to 13 here
    // without any effect on the expected weight.
    EXPECT_EQ(symbolWeight(themeFont(12, QFont::Medium)), SymbolWeight::medium);
    EXPECT_EQ(symbolWeight(themeFont(13, QFont::DemiBold)), SymbolWeight::semibold);
    EXPECT_EQ(symbolWeight(themeFont(13, QFont::Bold)), SymbolWeight::bold);
    EXPECT_EQ(symbolWeight(themeFont(13, QFont::Black)), SymbolWeight::heavy);
}

// With a width of 216 and a 16 px knob, the knob's centre runs from 7 to 207, a span of 200. Value
// 75 gives 7 + 150 = 157, and QRect(150, 3, 16, 16) has its centre at (150 + 165) / 2 = 157. A
// click at 57 gives (57 − 7) / 200 · 100 = 25, and dragging to 107 gives 50.
TEST(Theme, TheSliderKnobIsWhereItIsDrawnAndAClickJumpsThere) {
    ThemeSlider slider;
    slider.setRange(0, 100);
    slider.resize(216, ThemeSlider::height);
    slider.show();
    // The knob's centre pixel runs from 7 to 207: value 75 sits at 157.
    slider.setValue(75);
    EXPECT_EQ(slider.knobRect(), QRect(150, 3, 16, 16));
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(57, 11));  // a quarter along
    EXPECT_EQ(slider.value(), 25);
    EXPECT_EQ(slider.knobRect().center().x(), 57);
    // Dragging the knob moves it with the pointer.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(57, 11));
    // The move event carries the held left button in its buttons argument, so the slider sees a
    // drag rather than a hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(107, 11), slider.mapToGlobal(QPointF(107, 11)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&slider, &move);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(107, 11));
    EXPECT_EQ(slider.value(), 50);
}

// The window's own widgets are not checked pixel by pixel: the only assertion is that the
// screenshot file is written. The picture is for a person to look at.
TEST(Theme, Gallery) {
    // A stand-in application icon: the accent square with an eye.
    QPixmap appIcon(128, 128);
    appIcon.fill(Qt::transparent);
    {
        QPainter p(&appIcon);
        paintRoundedBox(p, QRectF(8, 8, 112, 112), 26, Theme::accent, Qt::transparent, 0);
        paintSymbol(p, QRectF(30, 30, 68, 68), "eye", Qt::white);
    }
    // The icon is set before any AppIconView is built, and cleared at the end, so it appears only
    // in this render.
    QApplication::setWindowIcon(QIcon(appIcon));

    QWidget window;
    lightTheme(window);
    window.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto* card = new Card(16, Theme::surface, Theme::border);
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(16, 16, 16, 16);
    cardRow->setSpacing(16);
    cardRow->addWidget(new AppIconView(52));
    auto* text = new QVBoxLayout;
    text->addWidget(new TextLabel("Orvanti", themeFont(15, QFont::Bold)));
    text->addWidget(new TextLabel("Focus follows your eyes across two screens.",
                                  themeFont(TextStyle::callout), Theme::inkSecondary));
    auto* keys = new QHBoxLayout;
    keys->setSpacing(4);
    keys->addWidget(
        new TextLabel("Pause anytime with", themeFont(TextStyle::caption), Theme::inkSecondary));
    keys->addWidget(new KeyCap(QString::fromUtf8("⇧⌘G")));
    keys->addStretch();
    text->addLayout(keys);
    cardRow->addLayout(text, 1);
    auto* toggle = new ToggleSwitch(ToggleSwitch::Size::large);
    toggle->setChecked(true);
    cardRow->addWidget(toggle);
    column->addWidget(card);

    auto* pills = new QHBoxLayout;
    pills->setSpacing(8);
    pills->addWidget(new StatusPill("Active", StatusPill::Kind::good));
    pills->addWidget(new StatusPill("Needs calibration", StatusPill::Kind::attention));
    pills->addWidget(new StatusPill("Paused", StatusPill::Kind::neutral));
    pills->addWidget(new IconBadge("eye", 36, Theme::accent, Theme::accentSoft));
    pills->addWidget(new IconBadge("eye", 44, Theme::inkSecondary, Theme::surfaceMuted));
    pills->addWidget(new ToggleSwitch(ToggleSwitch::Size::small));
    pills->addStretch();
    column->addLayout(pills);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(new StyledButton("Back", ButtonStyle::secondary, true));
    auto* disabled = new StyledButton("Start Calibration", ButtonStyle::primary, true);
    disabled->setEnabled(false);
    buttons->addWidget(disabled);
    buttons->addWidget(new StyledButton("Continue", ButtonStyle::primary, true));
    buttons->addWidget(new StyledButton("Recalibrate…", ButtonStyle::secondary));
    buttons->addStretch();
    column->addLayout(buttons);

    column->addWidget(new Divider(64));
    auto* progress = new ProgressBar;
    progress->setValue(0.4);
    progress->setFixedWidth(280);
    column->addWidget(progress);
    auto* slider = new ThemeSlider;
    slider->setValue(40);
    column->addWidget(slider);

    column->addStretch();

    // The window is shown before the grab so that its layouts have placed every widget.
    window.resize(640, 420);
    window.show();
    EXPECT_FALSE(testing::saveScreenshot(window, "theme_gallery").isEmpty());
    QApplication::setWindowIcon(QIcon());
}

}  // namespace
}  // namespace orvanti
