#include "platform/hot_key_service.h"

#include <array>
#include <utility>

namespace orvanti::platform {

std::string shortcutText(std::uint64_t modifiers, std::string_view key) {
    namespace m = hot_key_modifier;
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> spelled{{
        {"\u21A9", "Return"},
        {"\u21E5", "Tab"},
        {"\u232B", "Backspace"},
        {"\u2190", "Left"},
        {"\u2192", "Right"},
        {"\u2193", "Down"},
        {"\u2191", "Up"},
        {" ", "Space"},
    }};
    std::string text;
    if (modifiers & m::control) text += "Ctrl+";
    if (modifiers & m::option) text += "Alt+";
    if (modifiers & m::shift) text += "Shift+";
    if (modifiers & m::command) text += "Super+";
    // A label in the table returns at once; control and shift with the left-arrow label give
    // "Ctrl+Shift+Left".
    for (const auto& [label, word] : spelled) {
        if (key == label) return text + std::string(word);
    }
    std::string name(key);
    // Only a single a–z is raised, so a longer name such as "f5" stays as given.
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') name[0] = char(name[0] - 'a' + 'A');
    return text + name;
}

}  // namespace orvanti::platform
