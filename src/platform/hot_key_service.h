#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvanti::platform {

// Modifier-flag bits of a stored shortcut (kept in the form the stored settings use).
namespace hot_key_modifier {
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t command = 0x100000;
}  // namespace hot_key_modifier

// A combination as running text reads on this desktop: the modifiers spelled out in the order of
// their key-cap symbols (Ctrl, Alt, Shift, Super), then the key, joined by "+": "Shift+Super+G".
// A letter is written upper-case; the arrow, return, tab and backspace labels are spelled out.
std::string shortcutText(std::uint64_t modifiers, std::string_view key);

// The one global hot key. A combination is a virtual key code of the ANSI layout (5 is G) and the
// modifier-flag bits above; other bits are ignored.
class HotKeyService {
public:
    virtual ~HotKeyService() = default;

    // Makes the combination the global hot key, replacing the one registered before (which stops
    // triggering at once). action runs on the main thread, posted, at every press. A combination
    // the system refuses (unknown key, held by another program) leaves no hot key and gives false;
    // nothing is reported to the user.
    virtual bool registerHotKey(std::uint16_t keyCode, std::uint64_t modifiers,
                                std::function<void()> action) = 0;
    virtual void unregisterHotKey() = 0;
};

}  // namespace orvanti::platform
