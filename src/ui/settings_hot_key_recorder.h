#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "state/hot_key_combo.h"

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

}  // namespace orvanti
