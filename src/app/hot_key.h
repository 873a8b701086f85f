#pragma once

#include <functional>
#include <memory>

#include "platform/hot_key_service.h"
#include "state/hot_key_combo.h"

namespace orvanti {

// The global pause shortcut: one registered combination whose every press runs `action` on the
// main thread. Registration failures are not reported (the user sees that the key does nothing).
class HotKey {
public:
    explicit HotKey(platform::HotKeyService& service);
    // Unregisters, so no press reaches a gone object.
    ~HotKey();
    HotKey(const HotKey&) = delete;
    HotKey& operator=(const HotKey&) = delete;

    // Set by the core; run on the main thread at each press.
    std::function<void()> action;

    // Makes the combination the hot key. The one registered before is unregistered first, so
    // the old combination stops at once even when the new one is refused.
    void registerCombo(const HotKeyCombo& combo);
    // Whether a registration is held (the last one was accepted).
    bool registered() const { return registered_; }

private:
    platform::HotKeyService& service_;
    bool registered_ = false;
    // Presses already posted to the main queue when this object goes find it gone.
    std::shared_ptr<HotKey*> self_ = std::make_shared<HotKey*>(this);
};

}  // namespace orvanti
