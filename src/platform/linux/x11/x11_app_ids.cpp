#include "platform/linux/x11/x11_app_ids.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace orvanti::x11 {

namespace {

// Keys are lower-case; a desktop-file id's ".desktop" suffix is dropped before the lookup.
constexpr std::pair<std::string_view, std::string_view> aliases[] = {
    {"kitty", "net.kovidgoyal.kitty"},
    {"org.wezfurlong.wezterm", "com.github.wez.wezterm"},
    {"wezterm", "com.github.wez.wezterm"},
    {"wezterm-gui", "com.github.wez.wezterm"},
    {"com.mitchellh.ghostty", "com.mitchellh.ghostty"},
    {"ghostty", "com.mitchellh.ghostty"},
    {"dev.warp.warp", "dev.warp.Warp-Stable"},
    {"dev.warp.warp-stable", "dev.warp.Warp-Stable"},
    {"warp", "dev.warp.Warp-Stable"},
    {"hyper", "co.zeit.hyper"},
    // The desktop's own terminals, split-pane ones among them, take the system terminal's place.
    {"org.kde.konsole", "com.apple.Terminal"},
    {"konsole", "com.apple.Terminal"},
    {"com.gexperts.tilix", "com.apple.Terminal"},
    {"tilix", "com.apple.Terminal"},
    {"terminator", "com.apple.Terminal"},
    {"org.gnome.terminal", "com.apple.Terminal"},
    {"gnome-terminal", "com.apple.Terminal"},
    {"gnome-terminal-server", "com.apple.Terminal"},
    {"org.gnome.console", "com.apple.Terminal"},
    {"kgx", "com.apple.Terminal"},
    {"xfce4-terminal", "com.apple.Terminal"},
    {"code", "com.microsoft.VSCode"},
    {"code-oss", "com.microsoft.VSCode"},
    {"com.visualstudio.code", "com.microsoft.VSCode"},
    {"code-insiders", "com.microsoft.VSCodeInsiders"},
    {"codium", "com.vscodium"},
    {"vscodium", "com.vscodium"},
    {"com.vscodium.codium", "com.vscodium"},
    {"cursor", "com.todesktop.230313mzl4w4u92"},
    {"windsurf", "com.exafunction.windsurf"},
    {"dev.zed.zed", "dev.zed.Zed"},
    {"zed", "dev.zed.Zed"},
    {"sublime_text", "com.sublimetext.4"},
    {"com.sublimetext.three", "com.sublimetext.4"},
    {"jetbrains-studio", "com.google.android.studio"},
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
    // JetBrains IDEs name their windows' class "jetbrains-<product>".
    constexpr std::string_view jetbrains = "jetbrains-";
    if (key.starts_with(jetbrains) && key.size() > jetbrains.size()) {
        return "com.jetbrains." + key.substr(jetbrains.size());
    }
    std::string id(linuxId);
    if (lower(id).ends_with(suffix)) id.resize(id.size() - suffix.size());
    return id;
}

}  // namespace orvanti::x11
