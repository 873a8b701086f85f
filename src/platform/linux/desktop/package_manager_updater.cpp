/*
 * Shows where updates come from for a program file. checkForUpdates settles which executable to
 * judge. alert picks the source-checkout text or the package-manager text. sourceCheckout walks up
 * from the executable's folder looking for a checkout.
 */
#include "platform/linux/desktop/package_manager_updater.h"

#include <QCoreApplication>
#include <filesystem>
#include <system_error>

namespace orvanti::desktop {

std::optional<std::string> PackageManagerUpdater::sourceCheckout(const std::string& executable) {
    namespace fs = std::filesystem;
    if (executable.empty()) return std::nullopt;
    std::error_code error;
    // weakly_canonical resolves symlinks and relative parts, and the search starts in the
    // executable's own folder.
    fs::path dir = fs::weakly_canonical(fs::path(executable), error).parent_path();
    if (error) return std::nullopt;
    for (; !dir.empty(); dir = dir.parent_path()) {
        // For /src/orvanti/build/bin/orvanti the loop checks bin, then build, then orvanti, and
        // stops at the first folder holding both files. An error from is_regular_file counts as
        // false.
        if (fs::is_regular_file(dir / "scripts" / "run", error) &&
            fs::is_regular_file(dir / "CMakeLists.txt", error)) {
            return dir.string();
        }
        // The parent of the root is the root itself, so this check ends the loop.
        if (dir == dir.root_path()) break;
    }
    return std::nullopt;
}

platform::Alert PackageManagerUpdater::alert(const std::string& executable) {
    if (auto checkout = sourceCheckout(executable)) {
        return {"Updates Come with Your Source Checkout",
                "This Orvanti was built from the source checkout in " + *checkout +
                    ". To update it, update that checkout from where it came from (for example "
                    "with \xE2\x80\x9Cgit pull\xE2\x80\x9D), then rebuild and start it with "
                    "scripts/run.",
                "OK"};
    }
    return {"Updates Come with Your System",
            "Orvanti is updated by your system\xE2\x80\x99s package manager, together with your "
            "other software. Use your usual software updater to get the latest version.",
            "OK"};
}

void PackageManagerUpdater::checkForUpdates() {
    // An empty stored executable means the running program's file.
    const std::string executable =
        executable_.empty() ? QCoreApplication::applicationFilePath().toStdString() : executable_;
    alerts_.show(alert(executable), nullptr);
}

}  // namespace orvanti::desktop
