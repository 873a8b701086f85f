#pragma once

#include <cstdint>
#include <optional>

namespace orvanti::x11 {

// The stored shortcut keeps the virtual key codes of the ANSI layout; X speaks keysyms.
// The keysym of a stored key code (letters lower-case); none for a code with no X equivalent.
std::optional<std::uint32_t> keysymForKeyCode(std::uint16_t keyCode);
// The stored key code of a keysym (either case of a letter); none for a keysym without one.
std::optional<std::uint16_t> keyCodeForKeysym(std::uint32_t keysym);

// Core-protocol modifier masks as the server's modifier map assigns them. Command is Super.
struct ModifierMasks {
    std::uint16_t shift = 0x01;
    std::uint16_t control = 0x04;
    std::uint16_t alt = 0x08;    // Mod1 on common maps
    std::uint16_t super = 0x40;  // Mod4 on common maps
    std::uint16_t numLock = 0x10;
    std::uint16_t capsLock = 0x02;
};

// The X modifier mask for stored modifier-flag bits; unknown bits are dropped.
std::uint16_t xModifiers(std::uint64_t flags, const ModifierMasks& masks);
// The stored modifier-flag bits for an X state; NumLock, CapsLock and buttons are ignored.
std::uint64_t flagsForXModifiers(std::uint16_t state, const ModifierMasks& masks);

}  // namespace orvanti::x11
