#pragma once

#include <optional>
#include <set>
#include <utility>

#include "core/executor.h"
#include "platform/hot_key_service.h"

namespace orvanti::sim {

// Records the registered combination; press() delivers a press of it through the main executor,
// as the real service does. Combinations marked taken are refused like a key another program holds.
class HotKeyService final : public platform::HotKeyService {
public:
    struct Combination {
        std::uint16_t keyCode = 0;
        std::uint64_t modifiers = 0;
        friend bool operator==(const Combination&, const Combination&) = default;
        // NOLINTNEXTLINE(modernize-use-nullptr): clang-tidy 14 misreads a defaulted <=>
        friend auto operator<=>(const Combination&, const Combination&) = default;
    };

    explicit HotKeyService(Executor& main) : main_(main) {}

    bool registerHotKey(std::uint16_t keyCode, std::uint64_t modifiers,
                        std::function<void()> action) override;
    void unregisterHotKey() override;

    std::optional<Combination> registered() const { return registered_; }
    int registrations() const { return registrations_; }
    // unregisterHotKey() calls made by the user of the service.
    int unregistrations() const { return unregistrations_; }
    void markTaken(Combination combination) { taken_.insert(combination); }
    // A press of the combination on the keyboard: true when it is the registered one.
    bool press(Combination combination);

private:
    Executor& main_;
    std::optional<Combination> registered_;
    std::function<void()> action_;
    std::set<Combination> taken_;
    int registrations_ = 0;
    int unregistrations_ = 0;
};

}  // namespace orvanti::sim
