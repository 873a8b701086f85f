// Overlay windows opened through the Qt factory: placed on the display's screen, taking the
// keyboard from whatever had it, handing key presses out as stored key codes, and gone when the
// overlay is destroyed, even from inside its own key handler.
#include "calibration/overlay_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <QWindow>
#include <memory>
#include <vector>

#include "calibration/calibration_view.h"
#include "calibration/qt_overlay_factory.h"
#include "platform/displays.h"
#include "platform/sim/display_source.h"
#include "widget_testing.h"
#include "widgets/theme.h"

namespace orvanti {
namespace {

// Returns the first visible OverlayWindow among the top-level widgets, or nullptr; the factory
// hands back an Overlay, so tests reach its window this way.
OverlayWindow* openWindow() {
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<OverlayWindow*>(widget); window && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

class OverlayTest : public ::testing::Test {
protected:
    // Three simulated displays side by side; the third, at x = 3840, is the one the factory
    // refuses in NoWindowWithoutTheDisplaysScreen.
    OverlayTest()
        : source({sim::DisplaySource::screen(1, "uuid-1", "Left", Rect(0, 0, 1920, 1080)),
                  sim::DisplaySource::screen(2, "uuid-2", "Right", Rect(1920, 0, 1920, 1080)),
                  sim::DisplaySource::screen(3, "uuid-3", "Gone", Rect(3840, 0, 800, 600))}),
          factory(source) {
        model.title = "Follow the dot";
    }
    // Runs pending deferred deletes, so a window removed with deleteLater is gone before the next
    // test looks for open windows.
    ~OverlayTest() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Looks the id up among Displays::all(source); a missing id records a failure and returns a
    // default Display.
    Display display(std::uint32_t id) {
        for (const auto& d : Displays::all(source)) {
            if (d.id == id) return d;
        }
        ADD_FAILURE() << "no display " << id;
        return {};
    }

    // Each key code the overlay hands out is appended to keys.
    std::unique_ptr<Overlay> open(std::uint32_t id) {
        return factory.open(display(id), model,
                            [this](std::uint16_t code) { keys.push_back(code); });
    }

    sim::DisplaySource source;
    QtOverlayFactory factory;
    CalibrationModel model;
    std::vector<std::uint16_t> keys;
};

TEST_F(OverlayTest, CoversTheDisplaysScreenAboveEverythingWithoutAFrame) {
    auto overlay = open(2);
    ASSERT_TRUE(overlay);
    auto* window = openWindow();
    ASSERT_NE(window, nullptr);
    // The window lands on the screen the simulation names for display 2, at that display's
    // rectangle, with the view filling it from its own origin.
    EXPECT_EQ(window->windowHandle()->screen()->name(), "SIM-2");
    EXPECT_EQ(window->geometry(), QRect(1920, 0, 1920, 1080));
    EXPECT_EQ(window->view().geometry(), QRect(0, 0, 1920, 1080));
    const auto flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::X11BypassWindowManagerHint) << "on every desktop, like a screen saver";
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));

    const QImage image = window->grab().toImage();
    // Away from the card, pixel (10, 10) carries the backdrop's opacity as its alpha, and the
    // card's centre shows the surface colour.
    EXPECT_NEAR(image.pixelColor(10, 10).alphaF(), CalibrationView::backdropOpacity, 0.005);
    EXPECT_EQ(image.pixelColor(window->view().cardGeometry().center()), Theme::surface);
    testing::saveScreenshot(*window, "overlay_on_second_screen");
}

TEST_F(OverlayTest, TakesTheKeyboardFromTheFocusedWindowAndHandsOutKeyCodes) {
    QWidget other;
    other.setGeometry(100, 100, 300, 200);
    other.show();
    // Another window is shown and activated first, so the overlay has to take the keyboard from a
    // focused window.
    other.activateWindow();
    QApplication::processEvents();

    auto overlay = open(1);
    ASSERT_TRUE(overlay);
    auto* window = openWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(QWidget::keyboardGrabber(), window);

    // Presses delivered to the other window reach the overlay.
    QTest::keyClick(other.windowHandle(), Qt::Key_Space);
    QTest::keyClick(other.windowHandle(), Qt::Key_Return);
    QTest::keyClick(other.windowHandle(), Qt::Key_Escape);
    // Keys that move focus or trigger shortcuts elsewhere reach it too; a modifier alone does not.
    QTest::keyClick(window, Qt::Key_Tab);
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Shift);
    // Codes pair with the clicks in order: Space 49, Return 36, Escape 53, Tab 48, Ctrl+A 0; Shift
    // alone adds none, so six clicks give five codes.
    EXPECT_EQ(keys, (std::vector<std::uint16_t>{49, 36, 53, 48, 0}));

    overlay.reset();
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr) << "the keyboard is given back";
    EXPECT_EQ(openWindow(), nullptr);
}

TEST_F(OverlayTest, WithoutAHandlerKeysAreSwallowed) {
    OverlayWindow window(model);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    // The event starts out ignored, so finding it accepted afterwards shows the window took it and
    // did not let it propagate.
    press.ignore();
    QApplication::sendEvent(&window, &press);
    EXPECT_TRUE(press.isAccepted()) << "not passed on";
}

TEST_F(OverlayTest, TheRunMayEndFromInsideTheKeyHandler) {
    std::unique_ptr<Overlay> overlay;
    overlay = factory.open(display(1), model, [&](std::uint16_t code) {
        keys.push_back(code);
        overlay.reset();  // Escape cancels the run: the controller drops its overlay
    });
    ASSERT_TRUE(overlay);
    // QPointer turns null once the window is deleted, which shows when the deletion happens.
    QPointer<OverlayWindow> window = openWindow();
    ASSERT_TRUE(window);
    QTest::keyClick(window.data(), Qt::Key_Escape);
    EXPECT_EQ(keys, std::vector<std::uint16_t>{53});
    // After the handler destroyed the overlay the window still exists, hidden and without the
    // grab, until deferred deletes run.
    ASSERT_TRUE(window) << "deleted once the press is over";
    EXPECT_FALSE(window->isVisible()) << "but off the screen at once";
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
}

TEST_F(OverlayTest, ADestroyedModelNoLongerReachesAClosedWindow) {
    auto ownModel = std::make_unique<CalibrationModel>();
    auto overlay = factory.open(display(1), *ownModel, {});
    ASSERT_TRUE(overlay);
    // Destroying the model first and then the overlay runs to SUCCEED without a crash.
    ownModel.reset();  // the controller's model can go first
    overlay.reset();
    SUCCEED();
}

TEST_F(OverlayTest, NoWindowWithoutTheDisplaysScreen) {
    EXPECT_FALSE(open(3)) << "a handle no screen carries";
    Display unknown = display(1);
    // A copy of display 1 with only its id changed to 9, so the id alone decides the refusal.
    unknown.id = 9;
    EXPECT_FALSE(factory.open(unknown, model, {})) << "a display the platform does not list";
    EXPECT_EQ(openWindow(), nullptr);
}

}  // namespace
}  // namespace orvanti
