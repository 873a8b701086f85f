#pragma once

#include <optional>
#include <utility>

#include "platform/accessibility.h"
#include "platform/linux/atspi/atspi_bridge.h"
#include "platform/linux/x11/x11_accessibility.h"
#include "platform/linux/x11/x11_desktop.h"

namespace orvanti::atspi {

// The accessibility interface of a Linux desktop: applications and their windows come from X11
// (EWMH), the elements inside windows (split panes, text areas) from AT-SPI. An element inside a
// window belongs to the X11 window of the same process whose frame holds it.
class DesktopAccessibility final : public platform::Accessibility {
public:
    DesktopAccessibility(x11::X11Desktop& desktop, x11::X11Accessibility& windows,
                         AtspiBridge& elements)
        : desktop_(desktop), windows_(windows), elements_(elements) {}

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

    // The AT-SPI node behind an element inside a window; none for applications and windows.
    static std::optional<AtspiNode> nodeOf(const platform::Element& element);

private:
    platform::Element wrap(AtspiNode node, platform::Pid pid) const;
    std::optional<platform::Value> elementAttribute(const AtspiNode& node, platform::Pid pid,
                                                    platform::Attribute attribute) const;
    // The frame of the process's front-most shown window that holds the point.
    std::optional<Rect> frontFrame(platform::Pid pid, Point p) const;

    x11::X11Desktop& desktop_;
    x11::X11Accessibility& windows_;
    AtspiBridge& elements_;
    // The extents the last position read gave, for the size read that follows it.
    mutable std::optional<std::pair<AtspiNode, Rect>> lastExtents_;
};

}  // namespace orvanti::atspi
