#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace orvanti {

// The pause shortcut. Key code and modifier bits keep the values of the stored form (the key codes
// of the ANSI layout and the modifier flags below); the X11 hot-key service maps to and from them.
struct HotKeyCombo {
    static constexpr std::uint64_t control = 0x40000;
    static constexpr std::uint64_t option = 0x80000;
    static constexpr std::uint64_t shift = 0x20000;
    static constexpr std::uint64_t command = 0x100000;

    std::uint16_t keyCode = 5;  // G
    std::uint64_t modifiers = shift | command;
    std::string key = "G";

    // The modifier symbols in the order control, option, shift, command, then the key: "⇧⌘G".
    std::string display() const;
    // The same as running text reads on this desktop, modifiers spelled out: "Shift+Super+G".
    std::string text() const;

    friend bool operator==(const HotKeyCombo&, const HotKeyCombo&) = default;
};

// {"keyCode": …, "modifiers": …, "key": …}
nlohmann::json hotKeyComboToJson(const HotKeyCombo& combo);
// None unless all three keys are present with a key code in 0…65535, modifiers a non-negative
// integer and the key a string.
std::optional<HotKeyCombo> hotKeyComboFromJson(const nlohmann::json& value);

}  // namespace orvanti
