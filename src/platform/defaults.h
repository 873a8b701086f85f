#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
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

// The kind of a value, in the order of DefaultsValue's alternatives.
enum class ValueKind { boolean, number, string, data };
inline ValueKind kindOf(const DefaultsValue& value) {
    return static_cast<ValueKind>(value.index());
}

// True for well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool isValidUtf8(std::string_view text);
// What a store accepts: a key and String values in valid UTF-8.
bool isStorable(std::string_view key, const DefaultsValue& value);

// The user-defaults store: a value of one of four kinds under a string key, with a registration
// domain of defaults that answers for keys never written. Implementations are safe to use from
// several threads (the tracking log reads one key on the camera queue).
class Defaults {
public:
    virtual ~Defaults() = default;

    // The stored value, else the registered default, else none.
    virtual std::optional<DefaultsValue> value(std::string_view key) const = 0;
    // Every later read sees the value at once; it reaches storage shortly after, off the caller's
    // thread (a burst of writes is saved once). A String that is not valid UTF-8 is refused.
    virtual void set(std::string_view key, DefaultsValue value) = 0;
    // Data made later, so that a large value costs the caller nothing: `produce` runs once, on the
    // saving thread, or on the first read of the key if that comes first (other reads wait for
    // it). When it gives none, the key keeps the value it had before. It must own what it encodes
    // (it may run after the caller has moved on) and must not use the store.
    virtual void setDataLazily(std::string_view key,
                               std::function<std::optional<Data>()> produce) = 0;
    virtual void remove(std::string_view key) = 0;
    // Defaults for keys that hold no stored value; never written to storage.
    virtual void registerDefaults(const std::map<std::string, DefaultsValue>& defaults) = 0;
    // Saves now whatever is not saved yet and waits for it; true when storage holds every value.
    // Called at quit (the destructor saves too); a failed save is tried again here.
    virtual bool flush() = 0;

    // Why the values could not be saved, in a few words for the user ("disk full"); none while
    // saving works. Set on the main thread, when saving starts to fail, when the reason changes
    // and when a save succeeds again. Values that could not be saved stay in memory; the store
    // tries again by itself until a save works.
    Published<std::optional<std::string>>& saveFailure() { return saveFailure_; }

    // Where the stored values were kept when they could not be read and the store moved them
    // aside to start from the defaults (during this run); none otherwise. Set on the main thread.
    Published<std::optional<std::string>>& movedAside() { return movedAside_; }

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
    Published<std::optional<std::string>> movedAside_;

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
