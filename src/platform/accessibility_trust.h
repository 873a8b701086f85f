#pragma once

namespace orvanti::platform {

// Whether this process may read and activate other applications' windows. On Linux that is an X11
// session with an EWMH window manager; there is nothing to grant, so there is no prompt.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;
    // The current answer, asked of the system each time; never prompts.
    virtual bool isTrusted() const = 0;
};

}  // namespace orvanti::platform
