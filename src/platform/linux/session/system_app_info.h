#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_info.h"

namespace orvanti::session {

// The version and source revision this program was built from, and the system it runs on:
// "Linux " + the distribution's PRETTY_NAME from os-release + " (kernel " + the kernel release +
// ")", or "Linux (kernel …)" when no os-release file names the distribution.
class SystemAppInfo final : public platform::AppInfo {
public:
    // os-release files, the first that can be read wins (the standard two unless told).
    explicit SystemAppInfo(std::vector<std::filesystem::path> osRelease = {"/etc/os-release",
                                                                           "/usr/lib/os-release"});

    std::string version() const override;
    std::string build() const override;
    std::string operatingSystem() const override;

    // The PRETTY_NAME of an os-release text (shell-style assignments, values optionally quoted);
    // empty when it has none.
    static std::string prettyName(std::string_view osRelease);
    // The running kernel's release ("6.1.0-18-amd64"); "unknown" when it cannot be read.
    static std::string kernelRelease();

private:
    std::vector<std::filesystem::path> osRelease_;
};

}  // namespace orvanti::session
