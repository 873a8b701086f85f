#include "platform/linux/desktop/package_manager_updater.h"

namespace orvanti::desktop {

platform::Alert PackageManagerUpdater::alert() {
    return {"Updates Come with Your System",
            "Orvanti is updated by your system\xE2\x80\x99s package manager, together with your "
            "other software. Use your usual software updater to get the latest version.",
            "OK"};
}

void PackageManagerUpdater::checkForUpdates() {
    alerts_.show(alert(), nullptr);
}

}  // namespace orvanti::desktop
