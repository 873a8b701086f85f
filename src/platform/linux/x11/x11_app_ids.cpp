/*
 * Normalises Linux application ids. A key that is lower-cased and stripped of its suffix is looked
 * up in a small alias table. Ids not in the table come back in their original case, with only a
 * trailing .desktop removed.
 */
#include "platform/linux/x11/x11_app_ids.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace orvanti::x11 {

namespace {

// Keys are lower-case; a desktop-file id's ".desktop" suffix is dropped before the lookup.
constexpr std::pair<std::string_view, std::string_view> aliases[] = {
    {"terminator", "terminator"},    {"com.gexperts.tilix", "com.gexperts.Tilix"},
    {"tilix", "com.gexperts.Tilix"}, {"org.kde.konsole", "org.kde.konsole"},
    {"konsole", "org.kde.konsole"},  {"qterminal", "qterminal"},
};

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

std::string applicationIdentifier(std::string_view linuxId) {
    std::string key = lower(linuxId);
    constexpr std::string_view suffix = ".desktop";
    if (key.ends_with(suffix)) key.resize(key.size() - suffix.size());
    for (const auto& [alias, identifier] : aliases) {
        if (key == alias) return std::string(identifier);
    }
    std::string id(linuxId);
    // The suffix test ignores case, so "Foo.DESKTOP" becomes "Foo"; "Konsole.desktop" matches the
    // table instead and becomes org.kde.konsole.
    if (lower(id).ends_with(suffix)) id.resize(id.size() - suffix.size());
    return id;
}

}  // namespace orvanti::x11
