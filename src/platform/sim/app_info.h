/*
 * App info for tests: each getter returns a public field as it stands, so a test changes
 * versionText, buildText or system before the code reads them.
 */
#pragma once

#include <string>

#include "platform/app_info.h"

namespace orvanti::sim {

// Fixed answers a test may change.
class AppInfo final : public platform::AppInfo {
public:
    std::string version() const override { return versionText; }
    std::string build() const override { return buildText; }
    std::string operatingSystem() const override { return system; }

    std::string versionText = "1.0.0";
    std::string buildText = "abc1234";
    std::string system = "Linux Test OS 1 (kernel 6.0.0-test)";
};

}  // namespace orvanti::sim
