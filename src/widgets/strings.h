#pragma once

#include <QString>
#include <string>

namespace orvanti {

// The core's text (UTF-8 in std::string) for a widget.
inline QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace orvanti
