#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "platform/defaults.h"

class QSettings;

namespace orvanti::session {

// The user-defaults store as a QSettings INI file, synced to disk after every write so that an
// abrupt exit loses nothing. INI keeps no types, so each value carries its kind: Bools and Doubles
// are tagged text, Data is a byte array and Strings are plain (a leading '@' doubled). All access
// is serialised, so any thread may use it.
class QSettingsDefaults final : public platform::Defaults {
public:
    // <XDG config>/orvanti/orvanti.conf
    QSettingsDefaults();
    explicit QSettingsDefaults(const std::filesystem::path& file);
    ~QSettingsDefaults() override;

    static std::filesystem::path defaultFile();

    std::optional<platform::DefaultsValue> value(std::string_view key) const override;
    void set(std::string_view key, platform::DefaultsValue value) override;
    void remove(std::string_view key) override;
    void registerDefaults(const std::map<std::string, platform::DefaultsValue>& defaults) override;

private:
    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;
    std::map<std::string, platform::DefaultsValue, std::less<>> registered_;
};

}  // namespace orvanti::session
