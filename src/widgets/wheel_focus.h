#pragma once

class QWidget;

namespace orvanti {

// Makes a control that the wheel would change (a slider, a picker) take the wheel only once it
// has keyboard focus, from a click or Tab: a wheel over it while it has none scrolls the page
// around it, as if the control were not there, so a value never changes because the pointer
// happened to pass over it during a scroll. Without a scroll area around it the wheel does
// nothing there.
void wheelOnlyWhenFocused(QWidget& control);

}  // namespace orvanti
