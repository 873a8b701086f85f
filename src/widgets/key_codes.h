#pragma once

#include <QtCore/qnamespace.h>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QKeyEvent;

namespace orvanti {

// A key press in the form the stored shortcut and the calibration overlay use: the virtual key
// code of the ANSI layout (A 0, S 1, Return 36, Space 49, Escape 53, F5 96 …) and the modifier
// bits of platform::hot_key_modifier (shift, control, option = Alt, command = Meta/Super).
struct KeyPress {
    std::uint16_t keyCode = 0;
    std::uint64_t modifiers = 0;

    friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

// The stored key code of a Qt key. Qt names the symbol a key produced, so a shifted symbol ("!",
// Backtab) gives the code of the key that makes it; keypad keys (Qt::KeypadModifier) have codes of
// their own. None for modifier keys pressed alone and keys the layout does not have.
std::optional<std::uint16_t> keyCodeForQtKey(int key, Qt::KeyboardModifiers modifiers = {});

// The stored modifier bits of Qt's modifiers; keypad and group-switch state are dropped.
std::uint64_t modifierFlags(Qt::KeyboardModifiers modifiers);

// The press an event stands for, read from its Qt key and modifiers, never from its text (Control
// turns that into control characters) or its native codes (synthetic events have none).
std::optional<KeyPress> keyPress(const QKeyEvent& event);

// The label of the keys a recorded shortcut names by symbol ("Space", "↩", "F5" …); none for the
// others, whose label is their character.
std::optional<std::string_view> specialKeyLabel(std::uint16_t keyCode);

// The label a recorded shortcut shows for the key: the special label of its code, else its
// character in upper case, else the key's name ("Home"), else "?".
std::string keyLabel(std::uint16_t keyCode, int qtKey);

}  // namespace orvanti
