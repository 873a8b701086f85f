#pragma once

#include "platform/accessibility.h"
#include "platform/accessibility_trust.h"
#include "platform/linux/x11/x11_desktop.h"

namespace orvanti::x11 {

// The window half of the accessibility interface: an application's windows are its EWMH
// clients, their frames the X geometry, minimised the hidden state; raising is an activation.
// Elements inside windows (panes, text areas) come from AT-SPI; here they answer no value.
class X11Accessibility final : public platform::Accessibility {
public:
    explicit X11Accessibility(X11Desktop& desktop) : desktop_(desktop) {}

    platform::Element applicationElement(platform::Pid pid) const override;
    platform::Element systemWide() const override;
    std::optional<platform::Value> attribute(const platform::Element& element,
                                             platform::Attribute attribute) const override;
    std::optional<bool> isSettable(const platform::Element& element,
                                   platform::Attribute attribute) const override;
    bool setAttribute(const platform::Element& element, platform::Attribute attribute,
                      const platform::Value& value) override;
    bool perform(const platform::Element& element, platform::Action action) override;
    std::optional<platform::Element> elementAt(const platform::Element& application,
                                               Point p) const override;
    bool setMessagingTimeout(const platform::Element& element, double seconds) override;

    // The element of a top-level client window.
    static platform::Element windowElement(xcb_window_t window);
    // The window behind a window element; none for any other element.
    static std::optional<xcb_window_t> windowOf(const platform::Element& element);
    // The process behind an application element; none for any other element.
    static std::optional<platform::Pid> applicationPid(const platform::Element& element);

private:
    std::optional<platform::Value> applicationAttribute(platform::Pid pid,
                                                        platform::Attribute attribute) const;
    std::optional<platform::Value> windowAttribute(xcb_window_t window,
                                                   platform::Attribute attribute) const;

    X11Desktop& desktop_;
};

// Trusted while an EWMH window manager runs: only then can other applications' windows be read
// and activated.
class X11AccessibilityTrust final : public platform::AccessibilityTrust {
public:
    explicit X11AccessibilityTrust(X11Connection& x11) : x11_(x11) {}
    bool isTrusted() const override;

private:
    X11Connection& x11_;
};

}  // namespace orvanti::x11
