#pragma once

#include <QObject>

#include "core/published.h"
#include "platform/display_source.h"
#include "platform/linux/x11/x11_connection.h"

namespace orvanti::x11 {

// The RandR monitors, the primary first. A monitor's id is its name atom, stable while the server
// runs; its UUID comes from the EDID of its first output (from its name when it has none).
class X11DisplaySource final : public platform::DisplaySource {
public:
    explicit X11DisplaySource(X11Connection& x11);

    std::vector<platform::Screen> screens() const override;
    // Announced from the main loop once the server's burst of layout events is in.
    Subscription subscribeChanges(std::function<void()> onChange) override;

private:
    X11Connection& x11_;
    Published<int> changes_{0};  // only its subscriptions are used
    // One change makes the server send a burst of events: they are announced once, after it.
    QObject announcer_;
    bool announcing_ = false;
    Subscription events_;
};

}  // namespace orvanti::x11
