/*
 * Holds one global hot key as a passive grab on the root window and posts its action to the main
 * executor when the combination is pressed. The stored key code becomes a keysym and then the
 * server's keycode. The stored flags become X masks taken from the server's modifier map. On a
 * keyboard remap, onEvent reads the map again and takes the grab anew with the same action.
 */
#include "platform/linux/x11/x11_hot_key_service.h"

#include <X11/keysym.h>

#include <array>
#include <vector>

namespace orvanti::x11 {

namespace {

// The lock states a grab must also cover.
std::array<std::uint16_t, 4> lockVariants(const ModifierMasks& m) {
    // No lock, NumLock, CapsLock, and both: four grabs per hot key.
    return {0, m.numLock, m.capsLock, static_cast<std::uint16_t>(m.numLock | m.capsLock)};
}

}  // namespace

X11HotKeyService::X11HotKeyService(X11Connection& x11, Executor& main)
    : x11_(x11), main_(main), symbols_(xcb_key_symbols_alloc(x11.xcb())) {
    readModifierMap();
    events_ = x11_.subscribe([this](const xcb_generic_event_t& e) { onEvent(e); });
}

X11HotKeyService::~X11HotKeyService() {
    // Releases the server-side grab before the key-symbol table is freed.
    unregisterHotKey();
    xcb_key_symbols_free(symbols_);
}

void X11HotKeyService::readModifierMap() {
    ModifierMasks masks;
    auto cookie = xcb_get_modifier_mapping(x11_.xcb());
    XcbPtr<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(x11_.xcb(), cookie, nullptr));
    if (reply) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
        const int perModifier = reply->keycodes_per_modifier;
        // Which of Mod1..Mod5 carries NumLock, Alt and Super depends on the keyboard map.
        std::uint16_t numLock = 0, alt = 0, super = 0;
        // The map lists keycodes per modifier in the order Shift, Lock, Control, Mod1 to Mod5, so
        // indices 3 to 7 are Mod1 to Mod5; index 3 gives bit 0x08.
        for (int mod = 3; mod < 8; ++mod) {
            for (int k = 0; k < perModifier; ++k) {
                const xcb_keycode_t code = codes[mod * perModifier + k];
                if (code == 0) continue;
                const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols_, code, 0);
                const auto bit = static_cast<std::uint16_t>(1u << mod);
                // The first modifier carrying each keysym wins. Masks not found keep the
                // ModifierMasks defaults, which also stand whole when the reply fails.
                if (sym == XK_Num_Lock && !numLock) numLock = bit;
                if ((sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_Meta_L) && !alt) alt = bit;
                if ((sym == XK_Super_L || sym == XK_Super_R) && !super) super = bit;
            }
        }
        if (numLock) masks.numLock = numLock;
        if (alt) masks.alt = alt;
        if (super) masks.super = super;
    }
    masks_ = masks;
}

std::optional<X11HotKeyService::Grab> X11HotKeyService::grab(std::uint16_t keyCode,
                                                             std::uint64_t flags) {
    const auto keysym = keysymForKeyCode(keyCode);
    if (!keysym) return std::nullopt;
    XcbPtr<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols_, *keysym));
    // Only the first keycode that produces the keysym is grabbed.
    if (!codes || codes.get()[0] == XCB_NO_SYMBOL) return std::nullopt;
    Grab g{keyCode, flags, codes.get()[0], xModifiers(flags, masks_)};

    std::vector<xcb_void_cookie_t> cookies;
    for (auto lock : lockVariants(masks_)) {
        cookies.push_back(xcb_grab_key_checked(x11_.xcb(), 0, x11_.root(), g.modifiers | lock,
                                               g.keycode, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC));
    }
    bool ok = true;
    // Every cookie is checked, so the call waits on each grab request and leaves no error pending.
    for (auto cookie : cookies) {
        // BadAccess: another client holds the combination. Checked here, so it never reaches
        // an error handler that would end the process.
        if (XcbPtr<xcb_generic_error_t> error{xcb_request_check(x11_.xcb(), cookie)}) ok = false;
    }
    if (!ok) {
        // A partial grab is undone in all four lock variants.
        ungrab(g);
        return std::nullopt;
    }
    return g;
}

void X11HotKeyService::ungrab(const Grab& g) {
    for (auto lock : lockVariants(masks_)) {
        xcb_ungrab_key(x11_.xcb(), g.keycode, x11_.root(), g.modifiers | lock);
    }
    x11_.flush();
}

bool X11HotKeyService::registerHotKey(std::uint16_t keyCode, std::uint64_t modifiers,
                                      std::function<void()> action) {
    // Only one hot key exists at a time: the old grab is released even when the new one fails,
    // which leaves none and returns false.
    unregisterHotKey();
    grab_ = grab(keyCode, modifiers);
    if (!grab_) return false;
    action_ = std::move(action);
    return true;
}

void X11HotKeyService::unregisterHotKey() {
    if (grab_) ungrab(*grab_);
    grab_.reset();
    action_ = nullptr;
}

void X11HotKeyService::onEvent(const xcb_generic_event_t& event) {
    const auto type = event.response_type & 0x7F;
    if (type == XCB_MAPPING_NOTIFY) {
        // The keyboard was remapped: the key may sit on another keycode now.
        auto mapping = reinterpret_cast<const xcb_mapping_notify_event_t*>(&event);
        // The key symbols are refreshed on every mapping change; only pointer remaps leave the
        // grab alone.
        xcb_refresh_keyboard_mapping(symbols_, const_cast<xcb_mapping_notify_event_t*>(mapping));
        if (mapping->request == XCB_MAPPING_POINTER) return;
        // grab_ and action_ are copied first because unregisterHotKey clears both.
        auto keep = grab_;
        auto action = action_;
        unregisterHotKey();
        readModifierMap();
        if (keep) registerHotKey(keep->keyCode, keep->flags, std::move(action));
        return;
    }
    if (!grab_ || (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)) return;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(&event);
    if (key->detail != grab_->keycode) return;
    // Releases only record their time for the repeat check below.
    if (type == XCB_KEY_RELEASE) {
        lastRelease_ = key->time;
        return;
    }
    // Auto-repeat sends a release and a press with one timestamp: a held key toggles once.
    if (key->time == lastRelease_) return;
    const auto locks = static_cast<std::uint16_t>(masks_.numLock | masks_.capsLock);
    // The low eight bits are the modifiers. With NumLock and CapsLock removed, they must equal the
    // grabbed mask exactly, so an extra Shift gives no match.
    if ((key->state & 0xFF & ~locks) != grab_->modifiers) return;
    // The action is posted rather than called, so it runs later on the main executor.
    if (action_) main_.post(action_);
}

}  // namespace orvanti::x11
