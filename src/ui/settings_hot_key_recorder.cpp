/*
 * Decides what the shortcut recorder does with a single key press.
 */
#include "ui/settings_hot_key_recorder.h"

#include <utility>

namespace orvanti {

RecorderStep recorderStep(std::uint16_t keyCode, std::uint64_t modifiers, std::string label) {
    using Kind = RecorderStep::Kind;
    // Checked first, so Escape cancels even when modifiers are held.
    if (keyCode == recorderCancelKey) return {Kind::cancel, std::nullopt};
    constexpr auto required = HotKeyCombo::control | HotKeyCombo::option | HotKeyCombo::command;
    // Shift alone is rejected. Example: shift+command accepts with both bits kept, while
    // shift+caps lock rejects.
    if ((modifiers & required) == 0) return {Kind::reject, std::nullopt};
    constexpr auto kept = HotKeyCombo::shift | required;
    return {Kind::accept, HotKeyCombo{keyCode, modifiers & kept, std::move(label)}};
}

}  // namespace orvanti
