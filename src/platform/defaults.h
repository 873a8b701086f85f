#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/published.h"

namespace orvanti::platform {

using Data = std::vector<std::uint8_t>;
using DefaultsValue = std::variant<bool, double, std::string, Data>;

// The user-defaults store: a value of one of four kinds under a string key, with a registration
// domain of defaults that answers for keys never written. Implementations are safe to use from
// several threads (the tracking log reads one key on the camera queue).
class Defaults {
public:
    virtual ~Defaults() = default;

    // The stored value, else the registered default, else none.
    virtual std::optional<DefaultsValue> value(std::string_view key) const = 0;
    // Writes through at once; an abrupt exit afterwards loses nothing.
    virtual void set(std::string_view key, DefaultsValue value) = 0;
    virtual void remove(std::string_view key) = 0;
    // Defaults for keys that hold no stored value; never written to storage.
    virtual void registerDefaults(const std::map<std::string, DefaultsValue>& defaults) = 0;

    // Why the values could not be saved, as one line for the user; none while saving works.
    // Set on the main thread, when saving starts to fail, when the reason changes and when a
    // save succeeds again.
    Published<std::optional<std::string>>& saveFailure() { return saveFailure_; }

    // Typed reads: a value of another kind, or a Double that is not finite, reads as none.
    std::optional<bool> boolValue(std::string_view key) const { return as<bool>(key); }
    std::optional<double> doubleValue(std::string_view key) const {
        auto v = as<double>(key);
        return v && std::isfinite(*v) ? v : std::nullopt;
    }
    std::optional<std::string> stringValue(std::string_view key) const {
        return as<std::string>(key);
    }
    std::optional<Data> dataValue(std::string_view key) const { return as<Data>(key); }

    void setBool(std::string_view key, bool v) {
        set(key, DefaultsValue(std::in_place_type<bool>, v));
    }
    void setDouble(std::string_view key, double v) { set(key, DefaultsValue(v)); }
    void setString(std::string_view key, std::string v) { set(key, DefaultsValue(std::move(v))); }
    void setData(std::string_view key, Data v) { set(key, DefaultsValue(std::move(v))); }

protected:
    Published<std::optional<std::string>> saveFailure_;

private:
    template <class T>
    std::optional<T> as(std::string_view key) const {
        auto v = value(key);
        if (!v) return std::nullopt;
        if (auto* typed = std::get_if<T>(&*v)) return *typed;
        return std::nullopt;
    }
};

}  // namespace orvanti::platform
