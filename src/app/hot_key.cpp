/*
 * Registers one combination with the platform service, replacing the previous one. The press
 * callback reaches the object only through a weak pointer to self_, so presses after destruction
 * do nothing.
 */
#include "app/hot_key.h"

namespace orvanti {

HotKey::HotKey(platform::HotKeyService& service) : service_(service) {}

HotKey::~HotKey() {
    if (registered_) service_.unregisterHotKey();
}

void HotKey::registerCombo(const HotKeyCombo& combo) {
    if (registered_) {
        service_.unregisterHotKey();
        registered_ = false;
    }
    namespace m = platform::hot_key_modifier;
    // Only the control, option, shift and command bits are passed on; any other bits in
    // combo.modifiers are dropped.
    const auto modifiers = combo.modifiers & (m::control | m::option | m::shift | m::command);
    std::weak_ptr<HotKey*> weak = self_;
    registered_ = service_.registerHotKey(combo.keyCode, modifiers, [weak] {
        auto self = weak.lock();
        if (self && (*self)->action) (*self)->action();
    });
}

}  // namespace orvanti
