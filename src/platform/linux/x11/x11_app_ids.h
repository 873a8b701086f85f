#pragma once

#include <string>
#include <string_view>

namespace orvanti::x11 {

// The application id the focus code knows for a Linux application id (`_GTK_APPLICATION_ID`, the
// `WM_CLASS` class or a desktop-file id): the split-pane applications come in several spellings
// (konsole, Konsole, org.kde.konsole.desktop) and map onto their desktop-file id; every other id
// comes back unchanged, without a ".desktop" suffix.
std::string applicationIdentifier(std::string_view linuxId);

}  // namespace orvanti::x11
