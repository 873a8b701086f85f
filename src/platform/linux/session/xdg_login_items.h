#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/login_items.h"

namespace orvanti::session {

// The login item as an XDG autostart entry, <XDG config>/autostart/orvanti.desktop. Enabled
// means the file exists and is not marked Hidden=true. Registering writes the file atomically
// (a temporary file renamed over it); unregistering removes it.
class XdgLoginItems final : public platform::LoginItems {
public:
    // For this program (/proc/self/exe) in the user's autostart directory.
    XdgLoginItems();
    XdgLoginItems(std::filesystem::path autostartDirectory, std::string program);

    platform::LoginItemStatus status() const override;
    bool registerApp() override;
    bool unregisterApp() override;

    const std::filesystem::path& file() const { return file_; }
    // The Exec= value that runs the program: quoted as one argument and escaped for a desktop
    // entry, so a path with spaces, quotes, '$', '%' or backslashes runs exactly that path.
    static std::string execValue(std::string_view program);

private:
    std::filesystem::path directory_;
    std::filesystem::path file_;
    std::string program_;
};

}  // namespace orvanti::session
