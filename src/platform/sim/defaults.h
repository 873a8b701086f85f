#pragma once

#include <map>
#include <mutex>

#include "platform/defaults.h"

namespace orvanti::sim {

// An in-memory store; tests may put a value of any kind under any key, the wrong kind included,
// count the writes, and make saving fail. Every write and flush() counts as one save, which
// announces saveFailure() on the calling thread (the main thread in tests). Lazy data is made at
// once.
class Defaults final : public platform::Defaults {
public:
    std::optional<platform::DefaultsValue> value(std::string_view key) const override;
    void set(std::string_view key, platform::DefaultsValue value) override;
    void setDataLazily(std::string_view key,
                       std::function<std::optional<platform::Data>()> produce) override;
    void remove(std::string_view key) override;
    void registerDefaults(const std::map<std::string, platform::DefaultsValue>& defaults) override;
    bool flush() override;

    // The stored value only, registered defaults aside.
    std::optional<platform::DefaultsValue> stored(std::string_view key) const;
    // How many times the key was written (refused values and lazy data that came to none
    // included).
    int writes(std::string_view key) const;
    int flushes() const;

    // From now on every save fails for this reason (values stay in memory); none makes saving
    // work again from the next write or flush().
    void failSaves(std::optional<std::string> reason);

private:
    void save();

    mutable std::mutex mutex_;
    std::map<std::string, platform::DefaultsValue, std::less<>> stored_;
    std::map<std::string, platform::DefaultsValue, std::less<>> registered_;
    std::map<std::string, int, std::less<>> writes_;
    int flushes_ = 0;
    std::optional<std::string> failure_;
};

}  // namespace orvanti::sim
