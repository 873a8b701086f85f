/*
 * In-memory defaults: reads check stored values before registered defaults. A write or flush()
 * ends in save(), which only announces the failure reason set by failSaves() through saveFailure_.
 * Writes are counted per key before the value is checked, so refused values still count.
 */
#include "platform/sim/defaults.h"

namespace orvanti::sim {

std::optional<platform::DefaultsValue> Defaults::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (auto it = stored_.find(key); it != stored_.end()) return it->second;
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return std::nullopt;
}

void Defaults::set(std::string_view key, platform::DefaultsValue value) {
    {
        std::lock_guard lock(mutex_);
        ++writes_[std::string(key)];
        // A refused value counts as a write but returns before save(), leaving the stored value
        // and saveFailure untouched.
        if (!platform::isStorable(key, value)) return;
        stored_.insert_or_assign(std::string(key), std::move(value));
    }
    save();
}

void Defaults::setDataLazily(std::string_view key,
                             std::function<std::optional<platform::Data>()> produce) {
    // With a null producer, or one that yields none, the write is counted and nothing is stored or
    // saved. Otherwise it is an ordinary set(), counted there once.
    if (auto data = produce ? produce() : std::nullopt) {
        set(key, std::move(*data));
        return;
    }
    std::lock_guard lock(mutex_);
    ++writes_[std::string(key)];
}

void Defaults::remove(std::string_view key) {
    {
        std::lock_guard lock(mutex_);
        // Removing an absent key still saves; a registered default for the key stays and shows
        // through value().
        if (auto it = stored_.find(key); it != stored_.end()) stored_.erase(it);
    }
    save();
}

void Defaults::registerDefaults(const std::map<std::string, platform::DefaultsValue>& defaults) {
    std::lock_guard lock(mutex_);
    // A later registration overwrites an earlier one for the same key.
    for (const auto& [key, value] : defaults) registered_.insert_or_assign(key, value);
}

bool Defaults::flush() {
    {
        std::lock_guard lock(mutex_);
        ++flushes_;
    }
    save();
    // True when the save just made left no failure announced.
    return !saveFailure_().has_value();
}

void Defaults::save() {
    // The reason is copied under the lock and announced only when it differs from the current one,
    // so repeated saves failing for the same reason announce once.
    std::optional<std::string> failure;
    {
        std::lock_guard lock(mutex_);
        failure = failure_;
    }
    // Announced outside the lock: a subscriber may read the store.
    if (saveFailure_() != failure) saveFailure_.set(std::move(failure));
}

std::optional<platform::DefaultsValue> Defaults::stored(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (auto it = stored_.find(key); it != stored_.end()) return it->second;
    return std::nullopt;
}

int Defaults::writes(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = writes_.find(key);
    return it == writes_.end() ? 0 : it->second;
}

int Defaults::flushes() const {
    std::lock_guard lock(mutex_);
    return flushes_;
}

void Defaults::failSaves(std::optional<std::string> reason) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(reason);
}

}  // namespace orvanti::sim
