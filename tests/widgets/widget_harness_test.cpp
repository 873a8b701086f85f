// The widget test programs' shared set-up: two offscreen screens named like the simulated display
// handles, the pinned font, and screenshots under the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QFontInfo>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "platform/sim/display_source.h"
#include "widget_testing.h"

namespace orvanti::testing {
namespace {

// The simulated screens are built with the same bounds the Qt side is expected to have. Each Qt
// screen is found by the handle's name and must match those bounds exactly. A device pixel ratio
// of 1 makes grabbed pixels equal to logical pixels, and a third name must find nothing.
TEST(WidgetHarness, TwoScreensNamedLikeTheSimulatedDisplays) {
    const auto left = sim::DisplaySource::screen(1, "uuid-1", "Left", Rect(0, 0, 1920, 1080));
    const auto right = sim::DisplaySource::screen(2, "uuid-2", "Right", Rect(1920, 0, 1920, 1080));
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    for (const auto& screen : {left, right}) {
        QScreen* qt = screenNamed(QString::fromStdString(screen.handle.name));
        ASSERT_NE(qt, nullptr) << screen.handle.name;
        EXPECT_EQ(qt->geometry(), QRectF(screen.bounds.minX(), screen.bounds.minY(),
                                         screen.bounds.width(), screen.bounds.height())
                                      .toRect());
        EXPECT_EQ(qt->devicePixelRatio(), 1.0);
    }
    EXPECT_EQ(screenNamed("SIM-3"), nullptr);
}

TEST(WidgetHarness, TextUsesThePinnedFontInPixels) {
    // QFontInfo reports the font actually resolved. A fallback family or a point-based size would
    // therefore fail here, even though main only checks that the family is installed.
    const QFontInfo info(QApplication::font());
    EXPECT_EQ(info.family(), QString::fromLatin1(fontFamily));
    EXPECT_EQ(info.pixelSize(), fontPixelSize);
}

TEST(WidgetHarness, AWindowOnTheSecondScreenIsWrittenAsAScreenshot) {
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(10, 200, 30));
    window.setPalette(palette);
    // x = 2000 lies within the second screen's span from 1920 to 3840, so the window is placed on
    // "SIM-2".
    window.setGeometry(2000, 100, 320, 200);
    window.show();
    ASSERT_NE(window.windowHandle(), nullptr);
    EXPECT_EQ(window.windowHandle()->screen()->name(), "SIM-2");

    const QString path = saveScreenshot(window, "harness_second_screen");
    ASSERT_FALSE(path.isEmpty());
    const QImage written(path);
    // At a device pixel ratio of 1 the written image has the window's logical size, and its centre
    // shows the plain fill colour.
    ASSERT_EQ(written.size(), QSize(320, 200));
    EXPECT_EQ(written.pixelColor(160, 100), QColor(10, 200, 30));
}

}  // namespace
}  // namespace orvanti::testing
