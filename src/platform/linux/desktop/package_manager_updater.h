#pragma once

#include "platform/alerts.h"
#include "platform/updater.h"

namespace orvanti::desktop {

// Updates come with the system's packages: a check says so and fetches nothing.
class PackageManagerUpdater final : public platform::Updater {
public:
    explicit PackageManagerUpdater(platform::Alerts& alerts) : alerts_(alerts) {}
    void checkForUpdates() override;

    static platform::Alert alert();

private:
    platform::Alerts& alerts_;
};

}  // namespace orvanti::desktop
