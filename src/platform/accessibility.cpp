/*
 * Maps each accessibility attribute the focus code uses to its conventional string name, used in
 * logs and diagnostics.
 */
#include "platform/accessibility.h"

namespace orvanti::platform {

// Each enumerator has its own case and there is no default, so a value not matched by any case
// leaves the switch and reaches the final return.
std::string_view attributeName(Attribute attribute) {
    switch (attribute) {
        case Attribute::role:
            return "AXRole";
        case Attribute::parent:
            return "AXParent";
        case Attribute::children:
            return "AXChildren";
        case Attribute::windows:
            return "AXWindows";
        case Attribute::focusedWindow:
            return "AXFocusedWindow";
        case Attribute::mainWindow:
            return "AXMainWindow";
        case Attribute::focusedElement:
            return "AXFocusedUIElement";
        case Attribute::position:
            return "AXPosition";
        case Attribute::size:
            return "AXSize";
        case Attribute::minimized:
            return "AXMinimized";
        case Attribute::focused:
            return "AXFocused";
        case Attribute::main:
            return "AXMain";
        case Attribute::frontmost:
            return "AXFrontmost";
        case Attribute::manualAccessibility:
            return "AXManualAccessibility";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    return "";
}

}  // namespace orvanti::platform
