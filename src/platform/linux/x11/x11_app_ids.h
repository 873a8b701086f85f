#pragma once

#include <string>
#include <string_view>

namespace orvanti::x11 {

// The identifier the focus code knows for a Linux application id (`_GTK_APPLICATION_ID`, the
// `WM_CLASS` class or a desktop-file id): terminals and editors with split panes map onto the
// identifiers of their counterparts; every other id comes back unchanged.
std::string applicationIdentifier(std::string_view linuxId);

}  // namespace orvanti::x11
