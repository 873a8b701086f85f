#pragma once

#include "platform/linux/x11/x11_connection.h"

namespace orvanti::x11 {

// Whether a compositing manager runs on the connection's screen (some client owns the
// _NET_WM_CM_S<screen> selection): only then does a window's alpha channel show what lies below
// it. One round trip. Main thread only.
bool compositorRunning(X11Connection& x11);

}  // namespace orvanti::x11
