#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/defaults.h"

namespace orvanti::session {

// The values of a settings file of the earlier INI form (QSettings), which kept the kinds as
// tags: "@Bool(true)", "@Double(0.5)", byte arrays for Data, and Strings as they are with a
// leading '@' doubled. Untagged "true"/"false" and numbers, as a person would type them, read as
// Bools and Doubles. A value of another shape (a list) is left out. None when the file does not
// exist.
std::optional<std::map<std::string, platform::DefaultsValue>> importQSettingsFile(
    const std::filesystem::path& file);

}  // namespace orvanti::session
