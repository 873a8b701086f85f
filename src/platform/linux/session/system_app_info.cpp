/*
 * Reports the version and build from compile-time constants and describes the running system.
 * operatingSystem opens the os-release paths in order and stops at the first readable one. It
 * passes that file's text to prettyName, which unquotes the last PRETTY_NAME assignment
 * shell-style, then appends the kernel release from uname.
 */
#include "platform/linux/session/system_app_info.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

#include "build_info.h"

namespace orvanti::session {

namespace {

// The value of one assignment: a run of unquoted, "double-quoted" (backslash escapes \" \\ \$ \`)
// and 'single-quoted' pieces, as a shell would read it.
std::string unquote(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (c == '"') {
            // An unterminated quote runs to the end of the value.
            for (++i; i < v.size() && v[i] != '"'; ++i) {
                // Only these four characters take an escape; before any other character the
                // backslash is kept, so "a\nb" yields a, backslash, n, b.
                if (v[i] == '\\' && i + 1 < v.size() &&
                    std::string_view("\"\\$`").find(v[i + 1]) != std::string_view::npos) {
                    ++i;
                }
                out += v[i];
            }
        } else if (c == '\'') {
            for (++i; i < v.size() && v[i] != '\''; ++i) out += v[i];
        } else if (c == '\\' && i + 1 < v.size()) {
            out += v[++i];
        } else if (c == ' ' || c == '\t' || c == '#') {
            break;  // an unquoted blank ends the value; what follows is a comment or junk
        } else {
            out += c;
        }
    }
    return out;
}

std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

}  // namespace

SystemAppInfo::SystemAppInfo(std::vector<std::filesystem::path> osRelease)
    : osRelease_(std::move(osRelease)) {}

std::string SystemAppInfo::version() const {
    return ORVANTI_VERSION;
}

std::string SystemAppInfo::build() const {
    return ORVANTI_BUILD;
}

std::string SystemAppInfo::prettyName(std::string_view text) {
    std::string name;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        const auto l = trimmed(line);
        constexpr std::string_view key = "PRETTY_NAME=";
        // Lines are trimmed first, so leading blanks are allowed but "PRETTY_NAME =" is not
        // matched; a later match overrides an earlier one.
        if (l.substr(0, key.size()) == key) name = unquote(l.substr(key.size()));
    }
    return std::string(trimmed(name));
}

std::string SystemAppInfo::kernelRelease() {
    utsname u{};
    // A failed uname or an empty release string both give "unknown".
    if (::uname(&u) != 0 || u.release[0] == '\0') return "unknown";
    return u.release;
}

std::string SystemAppInfo::operatingSystem() const {
    std::string name;
    for (const auto& path : osRelease_) {
        std::ifstream file(path);
        if (!file) continue;
        std::ostringstream text;
        text << file.rdbuf();
        name = prettyName(text.str());
        // Stops at the first file that opens even if it has no PRETTY_NAME, so later paths are
        // never read.
        break;
    }
    const std::string kernel = " (kernel " + kernelRelease() + ")";
    // For example, "Debian GNU/Linux 12" and "6.1.0" give "Linux Debian GNU/Linux 12 (kernel
    // 6.1.0)"; an empty name gives "Linux (kernel 6.1.0)".
    return name.empty() ? "Linux" + kernel : "Linux " + name + kernel;
}

}  // namespace orvanti::session
