#pragma once

#include "platform/updater.h"

namespace orvanti::sim {

// Counts the checks.
class Updater final : public platform::Updater {
public:
    void checkForUpdates() override { ++checks; }
    int checks = 0;
};

}  // namespace orvanti::sim
