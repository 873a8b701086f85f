#include "ui/hot_key_recorder.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <utility>

#include "widgets/card.h"
#include "widgets/key_codes.h"
#include "widgets/theme.h"

namespace orvanti {

namespace {

// The recorder's application-wide key monitor: an event filter on the application object that
// hands every key press to the recorder and lets no key event or shortcut through.
class RecorderMonitor final : public QObject, public KeyMonitor {
public:
    explicit RecorderMonitor(std::function<void(const QKeyEvent&)> onKey)
        : onKey_(std::move(onKey)) {
        qApp->installEventFilter(this);
    }
    ~RecorderMonitor() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::ShortcutOverride:
                // Accepted: no shortcut fires, the press comes here as a key event instead.
                event->accept();
                return true;
            case QEvent::KeyRelease:
                return true;
            case QEvent::KeyPress: {
                // The handler may end recording and so destroy this monitor: call a copy, and touch
                // nothing of this object afterwards.
                auto onKey = onKey_;
                onKey(static_cast<const QKeyEvent&>(*event));
                return true;
            }
            default:
                return false;
        }
    }

private:
    std::function<void(const QKeyEvent&)> onKey_;
};

bool isModifierKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_ScrollLock:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_Mode_switch:
            return true;
        default:
            return false;
    }
}

}  // namespace

RecorderStep recorderStep(std::uint16_t keyCode, std::uint64_t modifiers, std::string label) {
    using Kind = RecorderStep::Kind;
    if (keyCode == recorderCancelKey) return {Kind::cancel, std::nullopt};
    constexpr auto required = HotKeyCombo::control | HotKeyCombo::option | HotKeyCombo::command;
    if ((modifiers & required) == 0) return {Kind::reject, std::nullopt};
    constexpr auto kept = HotKeyCombo::shift | required;
    return {Kind::accept, HotKeyCombo{keyCode, modifiers & kept, std::move(label)}};
}

HotKeyRecorder::HotKeyRecorder(Published<HotKeyCombo>& combo, SettingsUIState& ui, QWidget* parent)
    : StyledButton(QString(), ButtonStyle::secondary, false, parent),
      beep([] { QApplication::beep(); }),
      combo_(combo),
      ui_(ui) {
    setAccessibleName(QStringLiteral("Pause / resume shortcut"));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (recording()) {
            stop();
        } else {
            start();
        }
    });
    comboSubscription_ = combo_.subscribeNow(
        [this](const HotKeyCombo& value) { showState(value, ui_.recordingHotKey()); });
    recordingSubscription_ =
        ui_.recordingHotKey.subscribe([this](bool on) { showState(combo_(), on); });
}

HotKeyRecorder::~HotKeyRecorder() {
    comboSubscription_.cancel();
    recordingSubscription_.cancel();
    // The state outlives the recorder: leave it idle, with no monitor behind.
    if (ui_.keyMonitor) stop();
}

void HotKeyRecorder::start() {
    ui_.recordingHotKey.set(true);
    ui_.keyMonitor = std::make_unique<RecorderMonitor>([this](const QKeyEvent& e) { handle(e); });
}

void HotKeyRecorder::stop() {
    ui_.recordingHotKey.set(false);
    ui_.keyMonitor.reset();
}

void HotKeyRecorder::handle(const QKeyEvent& event) {
    if (event.key() == Qt::Key_Escape) {
        stop();
        return;
    }
    // A modifier on its own is the start of a combination, not a key of its own.
    if (isModifierKey(event.key())) return;
    const auto press = keyPress(event);
    const auto step = press ? recorderStep(press->keyCode, press->modifiers,
                                           keyLabel(press->keyCode, event.key()))
                            : RecorderStep{};
    switch (step.kind) {
        case RecorderStep::Kind::cancel:
            stop();
            return;
        case RecorderStep::Kind::reject:
            // Also a key without a code of its own: it could never be registered.
            if (beep) beep();
            return;
        case RecorderStep::Kind::accept:
            combo_.set(*step.combo);
            stop();
            return;
    }
}

void HotKeyRecorder::showState(const HotKeyCombo& combo, bool recording) {
    setText(recording ? QStringLiteral("Type shortcut\u2026")
                      : QString::fromStdString(combo.display()));
    updateGeometry();
    update();
}

QSize HotKeyRecorder::sizeHint() const {
    const QSize hint = StyledButton::sizeHint();
    return {std::max(minimumWidth, hint.width()), hint.height()};
}

QSize HotKeyRecorder::minimumSizeHint() const {
    const QSize hint = StyledButton::minimumSizeHint();
    return {std::max(minimumWidth, hint.width()), hint.height()};
}

void HotKeyRecorder::paintEvent(QPaintEvent* event) {
    StyledButton::paintEvent(event);
    if (!recording()) return;
    QPainter painter(this);
    // Stroked inside the edge, over the button.
    paintRoundedBox(painter, QRectF(rect()), metrics(false).cornerRadius, Qt::transparent,
                    Theme::accent, 2);
}

void HotKeyRecorder::hideEvent(QHideEvent* event) {
    StyledButton::hideEvent(event);
    if (recording()) stop();
}

}  // namespace orvanti
