/*
 * Converts the pause shortcut to and from its stored JSON object and renders it as symbols or as
 * this desktop's shortcut wording. Reading checks every field and yields none rather than a
 * partial combination. The key code must fit in 16 bits, the modifiers may be any non-negative
 * 64-bit integer, and the key must be a string.
 */
#include "state/hot_key_combo.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/hot_key_service.h"

namespace orvanti {
namespace {

// An integral JSON number within [0, max]; a float counts when it is an exact whole number.
std::optional<std::uint64_t> unsignedOf(const nlohmann::json& value, std::uint64_t max) {
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v <= max) return v;
    } else if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        // A negative value is rejected before the cast, which would otherwise wrap it into a huge
        // unsigned number.
        if (v >= 0 && static_cast<std::uint64_t>(v) <= max) return static_cast<std::uint64_t>(v);
    } else if (value.is_number_float()) {
        // For example, 5.0 reads as 5, while 5.5, NaN or 1e20 read as none.
        double v = value.get<double>();
        // 2^64 itself is out of range, so compare strictly against it.
        if (std::isfinite(v) && v >= 0 && v == std::floor(v) && v < 18446744073709551616.0 &&
            static_cast<std::uint64_t>(v) <= max) {
            return static_cast<std::uint64_t>(v);
        }
    }
    return std::nullopt;
}

}  // namespace

std::string HotKeyCombo::display() const {
    std::string text;
    if (modifiers & control) text += "\u2303";
    if (modifiers & option) text += "\u2325";
    if (modifiers & shift) text += "\u21E7";
    if (modifiers & command) text += "\u2318";
    return text + key;
}

std::string HotKeyCombo::text() const {
    return platform::shortcutText(modifiers, key);
}

nlohmann::json hotKeyComboToJson(const HotKeyCombo& combo) {
    return {{"keyCode", combo.keyCode}, {"modifiers", combo.modifiers}, {"key", combo.key}};
}

std::optional<HotKeyCombo> hotKeyComboFromJson(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    auto keyCode = value.find("keyCode");
    auto modifiers = value.find("modifiers");
    auto key = value.find("key");
    if (keyCode == value.end() || modifiers == value.end() || key == value.end() ||
        !key->is_string()) {
        return std::nullopt;
    }
    auto code = unsignedOf(*keyCode, std::numeric_limits<std::uint16_t>::max());
    auto flags = unsignedOf(*modifiers, std::numeric_limits<std::uint64_t>::max());
    if (!code || !flags) return std::nullopt;
    // The narrowing cast cannot truncate, because unsignedOf was given the uint16_t maximum.
    return HotKeyCombo{static_cast<std::uint16_t>(*code), *flags, key->get<std::string>()};
}

}  // namespace orvanti
