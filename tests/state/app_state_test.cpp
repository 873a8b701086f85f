#include <gtest/gtest.h>

#include "state/app_state.h"

namespace orvanti {
namespace {

// The windows open on this state before the first frame, camera reading or display list.
TEST(AppStateTest, StartsWithNothingTrackedAndNothingFlagged) {
    const AppState state;
    EXPECT_EQ(state.pose(), std::nullopt);
    EXPECT_EQ(state.gazeDisplay(), std::nullopt);
    EXPECT_EQ(state.facingUUID(), std::nullopt);
    EXPECT_EQ(state.gazePoint(), std::nullopt);
    EXPECT_TRUE(state.displays().empty());
    EXPECT_EQ(state.statusText(), "");
    EXPECT_EQ(state.cameraError(), std::nullopt);
    EXPECT_TRUE(state.driftedDisplays().empty());
    EXPECT_FALSE(state.layoutChanged());
}

}  // namespace
}  // namespace orvanti
