#pragma once

#include "core/published.h"
#include "platform/display_source.h"
#include "platform/linux/x11_connection.h"

namespace orvanti::native {

// The RandR monitors, the primary first. A monitor's id is its name atom, stable while the server
// runs; its UUID comes from the EDID of its first output (from its name when it has none).
class X11DisplaySource final : public platform::DisplaySource {
public:
    explicit X11DisplaySource(X11Connection& x11);

    std::vector<platform::Screen> screens() const override;
    Subscription subscribeChanges(std::function<void()> onChange) override;

private:
    X11Connection& x11_;
    Published<int> changes_{0};  // only its subscriptions are used
    Subscription events_;
};

}  // namespace orvanti::native
