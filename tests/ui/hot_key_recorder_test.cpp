// The shortcut recorder on real key events: what it stores, what it refuses, and that no key
// pressed while it records reaches another view or shortcut.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "core/manual_executor.h"
#include "platform/sim/camera.h"
#include "platform/sim/login_items.h"
#include "ui/hot_key_recorder.h"
#include "widget_testing.h"

namespace orvanti {
namespace {

// The recorder's text while it is recording.
const QString typeShortcut = QStringLiteral("Type shortcut\u2026");

// Where the user types: records the keys it receives, and leaves shortcuts alone (a text field
// would claim Shift+K for itself).
class KeySink : public QWidget {
public:
    using QWidget::QWidget;
    // Names of the keys this widget received, in order. Empty means something else took every
    // press.
    QString keys;

protected:
    // Appends the key's name, such as Q for Qt::Key_Q, ignoring modifiers.
    void keyPressEvent(QKeyEvent* event) override { keys += QKeySequence(event->key()).toString(); }
};

class RecorderTest : public ::testing::Test {
protected:
    RecorderTest() {
        auto* layout = new QVBoxLayout(&window);
        field = new KeySink(&window);
        field->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(field);
        recorder = new HotKeyRecorder(combo, ui, &window);
        // Counts beeps instead of sounding them.
        recorder->beep = [this] { ++beeps; };
        layout->addWidget(recorder);
        // An application-wide Shift+K shortcut that shows whether a key escapes the recorder to
        // shortcuts.
        shortcut = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_K), &window);
        shortcut->setContext(Qt::ApplicationShortcut);
        QObject::connect(shortcut, &QShortcut::activated, [this] { ++shortcuts; });
        window.show();
        window.activateWindow();
        // The offscreen platform reports the activation through the event queue.
        QApplication::processEvents();
        // Focus goes to the field, so presses land where the user's typing would.
        field->setFocus();
    }

    // Presses the key where the user types: in the focused field.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(field, key, modifiers);
    }

    ManualClock clock;
    ManualExecutor main{clock};
    sim::LoginItems loginItems;
    sim::CameraSystem cameras;
    SettingsUIState ui{loginItems, cameras, main};
    Published<HotKeyCombo> combo;
    int writes = 0;
    // Counts each value published to combo, to show that refused keys, Escape and stopping store
    // nothing.
    Subscription counting = combo.subscribe([this](const HotKeyCombo&) { ++writes; });
    QWidget window;
    KeySink* field = nullptr;
    HotKeyRecorder* recorder = nullptr;
    QShortcut* shortcut = nullptr;
    int beeps = 0;
    int shortcuts = 0;
};

TEST_F(RecorderTest, StoresTheFirstCombinationWithAModifierAndStops) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        HotKeyCombo stored;
        const char* title;
    };
    const Case cases[] = {
        {Qt::Key_Space,
         Qt::AltModifier | Qt::MetaModifier,
         {49, 0x180000, "Space"},
         "\u2325\u2318Space"},
        {Qt::Key_F5,
         Qt::ControlModifier | Qt::ShiftModifier,
         {96, 0x60000, "F5"},
         "\u2303\u21E7F5"},
        {Qt::Key_A, Qt::MetaModifier, {0, 0x100000, "A"}, "\u2318A"},
        {Qt::Key_J, Qt::MetaModifier, {38, 0x100000, "J"}, "\u2318J"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Each case clicks again to start recording, because storing a combination stops it.
        recorder->click();
        EXPECT_TRUE(ui.recordingHotKey());
        EXPECT_NE(ui.keyMonitor, nullptr);
        EXPECT_EQ(recorder->text(), typeShortcut);

        press(c.key, c.modifiers);
        // The stored combo and the button title follow from the key and its modifiers. Recording
        // then ends and the key monitor is released.
        EXPECT_EQ(combo(), c.stored);
        EXPECT_EQ(recorder->text(), QString::fromUtf8(c.title));
        EXPECT_FALSE(ui.recordingHotKey());
        EXPECT_EQ(ui.keyMonitor, nullptr);
    }
    EXPECT_EQ(writes, 4);
    EXPECT_EQ(beeps, 0);
    // No key pressed while recording reached the focused field.
    EXPECT_EQ(field->keys, "");
}

TEST_F(RecorderTest, AKeyWithoutCommandOptionOrControlBeepsAndReachesNothingElse) {
    // Unrecorded, the key reaches the shortcut.
    press(Qt::Key_K, Qt::ShiftModifier);
    ASSERT_EQ(shortcuts, 1) << "the test's shortcut must work for the check below to mean much";
    // Forgets whatever the field received during the check above.
    field->keys.clear();

    recorder->click();
    press(Qt::Key_K, Qt::ShiftModifier);
    press(Qt::Key_X, Qt::NoModifier);
    // Shift does not count as a modifier here. Both presses beep and reach neither the shortcut
    // nor the field, and recording goes on.
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(shortcuts, 1);
    EXPECT_EQ(field->keys, "");
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(ui.recordingHotKey());
    EXPECT_NE(ui.keyMonitor, nullptr);
    EXPECT_EQ(recorder->text(), typeShortcut);

    // A modifier pressed on its own starts a combination: no beep.
    press(Qt::Key_Meta, Qt::MetaModifier);
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(ui.recordingHotKey());
}

TEST_F(RecorderTest, EscapeEndsRecordingWhateverTheModifiers) {
    for (auto modifiers : {Qt::KeyboardModifiers(Qt::MetaModifier), Qt::KeyboardModifiers()}) {
        recorder->click();
        press(Qt::Key_Escape, modifiers);
        EXPECT_FALSE(ui.recordingHotKey());
        EXPECT_EQ(ui.keyMonitor, nullptr);
        // Recording ends with the button back on the combo it showed before, here the default, and
        // nothing is written.
        EXPECT_EQ(recorder->text(), "\u21E7\u2318G");
    }
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(beeps, 0);
}

TEST_F(RecorderTest, TheButtonAgainStopsAndLetsKeysThroughOnceMore) {
    recorder->click();
    // A second click stops recording without storing anything.
    recorder->click();
    EXPECT_FALSE(ui.recordingHotKey());
    EXPECT_EQ(ui.keyMonitor, nullptr);
    press(Qt::Key_Q, Qt::NoModifier);
    EXPECT_EQ(field->keys, "Q");
    EXPECT_EQ(writes, 0);
}

TEST_F(RecorderTest, DisappearingWhileRecordingStops) {
    recorder->click();
    // Hiding the window that holds the recorder ends recording.
    window.hide();
    EXPECT_FALSE(ui.recordingHotKey());
    EXPECT_EQ(ui.keyMonitor, nullptr);

    window.show();
    recorder->click();
    // Deleting the recorder mid-recording must also end recording and release the monitor, so Q
    // reaches the field again. The pointer is not used after this.
    delete recorder;
    EXPECT_FALSE(ui.recordingHotKey());
    EXPECT_EQ(ui.keyMonitor, nullptr);
    press(Qt::Key_Q, Qt::NoModifier);
    EXPECT_EQ(field->keys, "Q");
}

TEST_F(RecorderTest, IsAtLeast110WideAndOutlinedWhileRecording) {
    // The size hint is at least minimumWidth, and a recording button must differ from an idle one
    // at the middle of its left edge.
    EXPECT_GE(recorder->sizeHint().width(), HotKeyRecorder::minimumWidth);
    recorder->resize(recorder->sizeHint());
    const QImage idle = recorder->grab().toImage();
    recorder->click();
    recorder->resize(recorder->sizeHint());
    const QImage recording = recorder->grab().toImage();
    // The 2 px accent outline at the middle of the left edge.
    const QPoint edge(0, recording.height() / 2);
    EXPECT_NE(idle.pixelColor(edge), recording.pixelColor(edge));
    // The pixel just inside that edge must have a green value within 30 of 122, which leaves room
    // for rendering differences.
    EXPECT_LT(std::abs(recording.pixelColor(1, recording.height() / 2).green() - 122), 30);
    testing::saveScreenshot(*recorder, "settings_recorder_recording");
}

}  // namespace
}  // namespace orvanti
