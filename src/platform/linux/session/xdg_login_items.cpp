/*
 * Manages the program's XDG autostart entry. registerApp writes a desktop entry whose Exec line
 * comes from execValue, status parses that file, and unregisterApp deletes it. A write fills and
 * syncs a uniquely named temporary file in the same directory, then renames it over the entry.
 */
#include "platform/linux/session/xdg_login_items.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "platform/linux/session/xdg_dirs.h"

namespace orvanti::session {
namespace {

// Empty when /proc/self/exe cannot be read; registerApp then refuses to write an entry.
std::string ownProgram() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// Loops because write may accept only part of the text; EINTR retries, and a zero or failed write
// returns false.
bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

XdgLoginItems::XdgLoginItems()
    : XdgLoginItems(session::xdgConfigHome() / "autostart", ownProgram()) {}

XdgLoginItems::XdgLoginItems(std::filesystem::path autostartDirectory, std::string program)
    : directory_(std::move(autostartDirectory)),
      file_(directory_ / "orvanti.desktop"),
      program_(std::move(program)) {}

std::string XdgLoginItems::execValue(std::string_view program) {
    // Quoting of the command line: inside double quotes, '"', '`', '$' and '\' take a backslash.
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        // '%' starts a field code; a literal one is doubled.
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // Then the escapes of every string value, which readers undo first.
    std::string value;
    // Example: a single backslash in the path becomes two after quoting and four in the stored
    // value; "/a b/x%y" becomes "/a b/x%%y" inside quotes.
    for (char c : quoted) {
        switch (c) {
            case '\\':
                value += "\\\\";
                break;
            case '\n':
                value += "\\n";
                break;
            case '\t':
                value += "\\t";
                break;
            case '\r':
                value += "\\r";
                break;
            default:
                value += c;
        }
    }
    return value;
}

platform::LoginItemStatus XdgLoginItems::status() const {
    std::ifstream in(file_);
    if (!in) return platform::LoginItemStatus::notRegistered;
    bool inEntry = false;
    // Only keys inside the [Desktop Entry] group count; any other group header turns matching off
    // until that header appears again.
    for (std::string line; std::getline(in, line);) {
        const std::string text = trimmed(line);
        if (text.starts_with('[')) {
            inEntry = text == "[Desktop Entry]";
            continue;
        }
        const auto equals = text.find('=');
        if (!inEntry || equals == std::string::npos) continue;
        // A readable file without Hidden=true in that group reports enabled, even one with no
        // entry group at all.
        if (trimmed(std::string_view(text).substr(0, equals)) == "Hidden" &&
            trimmed(std::string_view(text).substr(equals + 1)) == "true") {
            return platform::LoginItemStatus::notRegistered;
        }
    }
    return platform::LoginItemStatus::enabled;
}

bool XdgLoginItems::registerApp() {
    if (program_.empty()) return false;
    std::error_code error;
    std::filesystem::create_directories(directory_, error);
    if (error) return false;

    const std::string contents =
        "[Desktop Entry]\nType=Application\nName=Orvanti\nExec=" + execValue(program_) +
        "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    std::string temporary = (directory_ / ".orvanti.desktop.XXXXXX").string();
    // mkostemp rewrites the XXXXXX suffix in place with a unique name and creates the file
    // owner-only; fchmod widens it to 0644 before any content is written.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::fchmod(fd, 0644) == 0 && writeAll(fd, contents) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    // On any failure the temporary file is unlinked so no dot-file is left behind; on success the
    // rename has consumed it.
    if (!written || !closed || ::rename(temporary.c_str(), file_.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself lasts only once the directory is on disk too.
    if (const int dir = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool XdgLoginItems::unregisterApp() {
    std::error_code error;
    // remove sets no error when the file is already absent, so unregistering twice succeeds.
    std::filesystem::remove(file_, error);
    return !error;
}

}  // namespace orvanti::session
