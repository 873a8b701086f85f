#include <gtest/gtest.h>

#include <limits>

#include "platform/sim/defaults.h"

namespace orvanti {
namespace {

TEST(DefaultsTest, TypedReadsFallBackToRegisteredAndRefuseOtherKinds) {
    sim::Defaults defaults;
    defaults.registerDefaults({{"dwellMs", 400.0}, {"enabled", true}});
    EXPECT_EQ(defaults.doubleValue("dwellMs"), 400.0);
    defaults.setDouble("dwellMs", 250.0);
    EXPECT_EQ(defaults.doubleValue("dwellMs"), 250.0);

    defaults.setString("enabled", "yes");  // the wrong kind reads as absent
    EXPECT_EQ(defaults.boolValue("enabled"), std::nullopt);
    defaults.remove("enabled");
    EXPECT_EQ(defaults.boolValue("enabled"), true);

    defaults.setDouble("switchPoint", std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(defaults.doubleValue("switchPoint"), std::nullopt);
    EXPECT_EQ(defaults.writes("switchPoint"), 1);
}

}  // namespace
}  // namespace orvanti
