#pragma once

#include <functional>
#include <string>

namespace orvanti::platform {

// A modal message with one button. A warning says something failed (it shows the warning icon);
// anything else informs.
struct Alert {
    enum class Style { informational, warning };

    std::string title;
    std::string informativeText;
    std::string buttonTitle = "OK";
    Style style = Style::informational;
    friend bool operator==(const Alert&, const Alert&) = default;
};

// Messages to the user that wait for acknowledgement without blocking the program. Main thread.
class Alerts {
public:
    virtual ~Alerts() = default;
    // Brings the program forward and shows the alert; returns at once. dismissed (may be empty)
    // runs on the main thread once the user has dismissed it.
    virtual void show(Alert alert, std::function<void()> dismissed) = 0;
};

}  // namespace orvanti::platform
