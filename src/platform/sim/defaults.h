#pragma once

#include <map>
#include <mutex>

#include "platform/defaults.h"

namespace orvanti::sim {

// An in-memory store; tests may put a value of any kind under any key, the wrong kind included,
// and count the writes.
class Defaults final : public platform::Defaults {
public:
    std::optional<platform::DefaultsValue> value(std::string_view key) const override;
    void set(std::string_view key, platform::DefaultsValue value) override;
    void remove(std::string_view key) override;
    void registerDefaults(const std::map<std::string, platform::DefaultsValue>& defaults) override;

    // The stored value only, registered defaults aside.
    std::optional<platform::DefaultsValue> stored(std::string_view key) const;
    // How many times set() was called for the key.
    int writes(std::string_view key) const;
    // Saving starts failing with that reason, or (none) works again.
    void setSaveFailure(std::optional<std::string> reason) { saveFailure_ = std::move(reason); }

private:
    mutable std::mutex mutex_;
    std::map<std::string, platform::DefaultsValue, std::less<>> stored_;
    std::map<std::string, platform::DefaultsValue, std::less<>> registered_;
    std::map<std::string, int, std::less<>> writes_;
};

}  // namespace orvanti::sim
