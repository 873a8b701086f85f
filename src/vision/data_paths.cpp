// Where the program finds its data: apart from the eye network's code, so that the program asks
// without loading the vision module.
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "vision/opencv_eye_network.h"

namespace orvanti::vision {

// Search order: the user's data folder first (XDG_DATA_HOME, else HOME/.local/share), then
// share/orvanti under the executable's parent folder, then the executable's own folder. Relative
// or empty variables are skipped. For example, a binary at /opt/x/bin/app adds
// /opt/x/share/orvanti, then /opt/x/bin.
std::vector<std::string> dataDirectories() {
    std::vector<std::string> directories;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        directories.push_back(std::string(xdg) + "/orvanti");
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        directories.push_back(std::string(home) + "/.local/share/orvanti");
    }
    std::error_code error;
    // When /proc/self/exe cannot be read, only the user folder is listed, so the list may be
    // empty.
    const auto binary = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto dir = binary.parent_path();
        directories.push_back((dir.parent_path() / "share" / "orvanti").string());
        directories.push_back(dir.string());
    }
    return directories;
}

// The first directory holding a regular file named eyeModelFileName wins. Errors from
// is_regular_file count as not found, and an empty list gives nullopt.
std::optional<std::string> eyeModelPath(const std::vector<std::string>& directories) {
    for (const auto& directory : directories) {
        const auto path = std::filesystem::path(directory) / eyeModelFileName;
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error)) return path.string();
    }
    return std::nullopt;
}

}  // namespace orvanti::vision
