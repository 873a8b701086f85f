/*
 * Holds one hot key at a time. Registering clears the old one and refuses taken combinations.
 * press() posts the stored action to the main executor on a masked match.
 */
#include "platform/sim/hot_key_service.h"

namespace orvanti::sim {

namespace {
constexpr std::uint64_t knownModifiers =
    platform::hot_key_modifier::control | platform::hot_key_modifier::option |
    platform::hot_key_modifier::shift | platform::hot_key_modifier::command;
}

bool HotKeyService::registerHotKey(std::uint16_t keyCode, std::uint64_t modifiers,
                                   std::function<void()> action) {
    // The old key is cleared before the taken check, so a refused registration still drops it.
    registered_.reset();
    action_ = nullptr;
    ++registrations_;
    const Combination combination{keyCode, modifiers & knownModifiers};
    if (taken_.contains(combination)) return false;
    registered_ = combination;
    action_ = std::move(action);
    return true;
}

void HotKeyService::unregisterHotKey() {
    ++unregistrations_;
    registered_.reset();
    action_ = nullptr;
}

bool HotKeyService::press(Combination combination) {
    // Unknown modifier bits are masked off as at registration, so extra flags still match.
    combination.modifiers &= knownModifiers;
    if (!registered_ || *registered_ != combination) return false;
    if (action_) main_.post(action_);
    return true;
}

}  // namespace orvanti::sim
