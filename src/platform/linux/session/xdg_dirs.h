#pragma once

#include <filesystem>

namespace orvanti::session {

// The user's configuration directory: $XDG_CONFIG_HOME when it is an absolute path (a relative
// one is ignored, as the base-directory rules require), else ~/.config.
std::filesystem::path xdgConfigHome();

}  // namespace orvanti::session
