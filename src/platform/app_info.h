#pragma once

#include <string>

namespace orvanti::platform {

// What the program and the system it runs on say about themselves, for diagnostics.
class AppInfo {
public:
    virtual ~AppInfo() = default;
    // The release ("0.1.0").
    virtual std::string version() const = 0;
    // The build of that release (the source revision); "unknown" when it cannot be told.
    virtual std::string build() const = 0;
    // One line naming the operating system and its version.
    virtual std::string operatingSystem() const = 0;
};

}  // namespace orvanti::platform
