#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/published.h"
#include "state/hot_key_combo.h"
#include "ui/settings_ui_state.h"
#include "widgets/styled_button.h"

class QKeyEvent;

namespace orvanti {

// What one key press does while the shortcut recorder records.
struct RecorderStep {
    enum class Kind {
        cancel,  // Escape, whatever the modifiers: recording ends, nothing stored
        reject,  // no control, option or command: a beep, recording goes on
        accept,  // `combo` is stored and recording ends
    };
    Kind kind = Kind::reject;
    std::optional<HotKeyCombo> combo;

    friend bool operator==(const RecorderStep&, const RecorderStep&) = default;
};

// The escape key's stored code.
inline constexpr std::uint16_t recorderCancelKey = 53;

// Decides a key press given as its stored key code, modifier bits and label. Only shift, control,
// option and command are kept; caps lock and every other bit are dropped.
RecorderStep recorderStep(std::uint16_t keyCode, std::uint64_t modifiers, std::string label);

// The pause shortcut's button: shows the combination (⇧⌘G); pressed, it reads "Type shortcut…"
// and takes the next key press of the whole application (no other view, shortcut or menu sees
// it) until a combination with control, option or command is typed, Escape is pressed, the
// button is pressed again or it disappears. Only an accepted combination is written to the store.
class HotKeyRecorder : public StyledButton {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 110;

    HotKeyRecorder(Published<HotKeyCombo>& combo, SettingsUIState& ui, QWidget* parent = nullptr);
    ~HotKeyRecorder() override;

    void start();
    void stop();
    bool recording() const { return ui_.recordingHotKey(); }

    // Plays the refusal of a key without control, option or command (the system beep).
    std::function<void()> beep;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void handle(const QKeyEvent& event);
    void showState(const HotKeyCombo& combo, bool recording);

    Published<HotKeyCombo>& combo_;
    SettingsUIState& ui_;
    Subscription comboSubscription_;
    Subscription recordingSubscription_;
};

}  // namespace orvanti
