/*
 * Shared scene for the focus tests: a manual clock and main executor, a simulated desktop with
 * three applications, two 1920 × 1080 displays from a simulated source, simulated trust, camera
 * and permissions, and a FocusManager built on them. Members initialise in declaration order and
 * later ones use earlier ones, so the clock must precede the executor and permissions, and the
 * display source must precede displays and the manager.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "core/clock.h"
#include "core/manual_executor.h"
#include "focus/focus_manager.h"
#include "platform/displays.h"
#include "platform/permissions.h"
#include "platform/sim/desktop.h"
#include "platform/sim/display_source.h"
#include "platform/sim/permissions.h"

namespace orvanti {

// gtest finds these PrintTo overloads through the argument's namespace and uses them to show
// Points and Rects in failure messages.
inline void PrintTo(const Point& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "[" << r.minX() << ", " << r.minY() << ", " << r.width() << " x " << r.height() << "]";
}

}  // namespace orvanti

namespace orvanti::testing {

// Two 1920 × 1080 displays side by side, a simulated desktop with trust granted, and a focus
// manager on a manual main queue. Table cases build one scene each.
struct FocusScene {
    static constexpr platform::Pid browser = 100;   // an ordinary application
    static constexpr platform::Pid mail = 300;      // another one
    // The terminal's identifier "terminator" is what the target tests rely on to treat it as a
    // pane application.
    static constexpr platform::Pid terminal = 200;  // a pane application

    FocusScene() {
        desktop.addApplication(browser, "org.example.Browser");
        desktop.addApplication(mail, "org.example.Mail");
        desktop.addApplication(terminal, "terminator");
    }

    const Display& left() const { return displays[0]; }
    const Display& right() const { return displays[1]; }

    void setTrusted(bool trusted) {
        trust.trusted = trusted;
        platform::Permissions::reset();
    }

    ManualClock clock;
    ManualExecutor main{clock};
    sim::Desktop desktop;
    sim::DisplaySource displaySource{{
        sim::DisplaySource::screen(1, "UUID-LEFT", "Left", Rect(0, 0, 1920, 1080)),
        sim::DisplaySource::screen(2, "UUID-RIGHT", "Right", Rect(1920, 0, 1920, 1080)),
    }};
    std::vector<Display> displays = Displays::all(displaySource);
    sim::AccessibilityTrust trust;
    sim::CameraAccess camera;
    sim::PermissionsScope permissions{clock, trust, camera};
    // Held by unique_ptr so tests can destroy the manager mid-test and check that its pending
    // timers die with it; the simulated desktop fills three of its constructor parameters.
    std::unique_ptr<FocusManager> manager =
        std::make_unique<FocusManager>(main, displaySource, desktop, desktop, desktop);
};

class FocusFixture : public ::testing::Test, public FocusScene {};

}  // namespace orvanti::testing
