/*
 * Resolves the user's configuration directory, falling back from $XDG_CONFIG_HOME to .config under
 * the home directory.
 */
#include "platform/linux/session/xdg_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace orvanti::session {
namespace {

// Home is an absolute $HOME, else the password entry of the real user id, else "/" when neither is
// available.
std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
        return found->pw_dir;
    }
    return "/";
}

}  // namespace

std::filesystem::path xdgConfigHome() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        return config;
    }
    return homeDirectory() / ".config";
}

}  // namespace orvanti::session
