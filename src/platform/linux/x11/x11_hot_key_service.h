#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <optional>

#include "core/executor.h"
#include "platform/hot_key_service.h"
#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_keys.h"

namespace orvanti::x11 {

// The global hot key as a passive key grab on the root window, taken for the combination with
// and without NumLock and CapsLock so that either lock leaves it working.
class X11HotKeyService final : public platform::HotKeyService {
public:
    X11HotKeyService(X11Connection& x11, Executor& main);
    ~X11HotKeyService() override;
    X11HotKeyService(const X11HotKeyService&) = delete;
    X11HotKeyService& operator=(const X11HotKeyService&) = delete;

    bool registerHotKey(std::uint16_t keyCode, std::uint64_t modifiers,
                        std::function<void()> action) override;
    void unregisterHotKey() override;

private:
    struct Grab {
        std::uint16_t keyCode;  // the stored code, to grab again after a keyboard remap
        std::uint64_t flags;
        xcb_keycode_t keycode;
        std::uint16_t modifiers;
    };

    void readModifierMap();
    std::optional<Grab> grab(std::uint16_t keyCode, std::uint64_t flags);
    void ungrab(const Grab& grab);
    void onEvent(const xcb_generic_event_t& event);

    X11Connection& x11_;
    Executor& main_;
    xcb_key_symbols_t* symbols_;
    ModifierMasks masks_;
    std::optional<Grab> grab_;
    std::function<void()> action_;
    xcb_timestamp_t lastRelease_ = 0;
    Subscription events_;
};

}  // namespace orvanti::x11
