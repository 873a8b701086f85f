// This program's own windows report frames in device pixels, like every other X11 frame.
#include <gtest/gtest.h>

#include "platform/linux/x11/x11_workspace.h"

namespace orvanti::x11 {
namespace {

TEST(OwnWindowFrames, LogicalGeometryScalesAroundItsScreensOrigin) {
    struct Case {
        const char* name;
        QRect logical;
        QPoint screen;
        double ratio;
        Rect device;
    };
    const Case cases[] = {
        {"unscaled", QRect(100, 50, 800, 600), QPoint(0, 0), 1.0, Rect(100, 50, 800, 600)},
        {"doubled on the primary screen", QRect(100, 50, 800, 600), QPoint(0, 0), 2.0,
         Rect(200, 100, 1600, 1200)},
        // A second screen keeps its corner: its windows move away from that corner, not from
        // the global origin.
        {"doubled on a screen to the right", QRect(2020, 50, 400, 300), QPoint(1920, 0), 2.0,
         Rect(2120, 100, 800, 600)},
        {"one and a half, rounded", QRect(101, 33, 201, 99), QPoint(0, 0), 1.5,
         Rect(152, 50, 302, 149)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(deviceFrame(c.logical, c.screen, c.ratio), c.device);
    }
}

}  // namespace
}  // namespace orvanti::x11
