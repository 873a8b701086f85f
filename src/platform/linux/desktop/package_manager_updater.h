#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/alerts.h"
#include "platform/updater.h"

namespace orvanti::desktop {

// Orvanti fetches no updates itself: a check says where they come from for the copy that runs.
// A program built in a source checkout (which no package owns) is updated in that checkout and
// rebuilt with scripts/run; any other comes from the system's package manager.
class PackageManagerUpdater final : public platform::Updater {
public:
    // executable: the program file to judge; empty for the running program.
    explicit PackageManagerUpdater(platform::Alerts& alerts, std::string executable = {})
        : alerts_(alerts), executable_(std::move(executable)) {}
    void checkForUpdates() override;

    // The source checkout that holds the program file (the nearest folder above it with
    // scripts/run and CMakeLists.txt); none for an installed program.
    static std::optional<std::string> sourceCheckout(const std::string& executable);
    static platform::Alert alert(const std::string& executable);

private:
    platform::Alerts& alerts_;
    std::string executable_;
};

}  // namespace orvanti::desktop
