/*
 * Checks text for well-formed UTF-8 one sequence at a time, and uses that check to decide what a
 * store may accept: the key must always pass, and the value only when it is a string.
 */
#include "platform/defaults.h"

namespace orvanti::platform {

bool isValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    auto continuation = [&](const unsigned char* at) { return at < end && (*at & 0xC0) == 0x80; };
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        // The range of the second byte excludes overlong forms, surrogates and code points past
        // U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;
        // Lead bytes C0 and C1 can only start overlong forms, and 80–BF or F5–FF start nothing, so
        // all of them fall to the last branch and fail.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // A sequence cut short by the end of the text fails here or in continuation(), which
        // checks the end before reading.
        if (p + 1 >= end || p[1] < low || p[1] > high) return false;
        for (int i = 2; i < length; ++i) {
            if (!continuation(p + i)) return false;
        }
        p += length;
    }
    return true;
}

bool isStorable(std::string_view key, const DefaultsValue& value) {
    if (!isValidUtf8(key)) return false;
    // Bool, double and Data values carry no text to check, so only the key decides for them.
    if (const auto* text = std::get_if<std::string>(&value)) return isValidUtf8(*text);
    return true;
}

}  // namespace orvanti::platform
