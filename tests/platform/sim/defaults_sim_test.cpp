/*
 * Exercises sim::Defaults, the in-memory store that settings tests run on. Typed reads fall back
 * to registered defaults, and a value of another kind reads as absent. Non-finite numbers and
 * strings that are not UTF-8 leave nothing readable, yet every set call is counted. Lazily made
 * data is built at once. Injected save failures are announced, and the UTF-8 check decides which
 * strings the store accepts.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/sim/defaults.h"

namespace orvanti {
namespace {

TEST(DefaultsTest, TypedReadsFallBackToRegisteredAndRefuseOtherKinds) {
    sim::Defaults defaults;
    defaults.registerDefaults({{"dwellMs", 400.0}, {"enabled", true}});
    // Nothing is stored yet, so the registered default answers.
    EXPECT_EQ(defaults.doubleValue("dwellMs"), 400.0);
    defaults.setDouble("dwellMs", 250.0);
    EXPECT_EQ(defaults.doubleValue("dwellMs"), 250.0);

    defaults.setString("enabled", "yes");  // the wrong kind reads as absent
    // The stored string hides the registered bool, so the read gives no value rather than the
    // default.
    EXPECT_EQ(defaults.boolValue("enabled"), std::nullopt);
    // Removing the stored value exposes the registered default again, so the read yields true.
    defaults.remove("enabled");
    EXPECT_EQ(defaults.boolValue("enabled"), true);

    defaults.setDouble("switchPoint", std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(defaults.doubleValue("switchPoint"), std::nullopt);
    // writes counts set calls, not stored values: the NaN leaves nothing readable yet counts as
    // one.
    EXPECT_EQ(defaults.writes("switchPoint"), 1);

    defaults.setString("cameraID", "usb-cam");
    defaults.setString("cameraID", "usb-\xff");  // refused, not altered
    EXPECT_EQ(defaults.stringValue("cameraID"), "usb-cam");
    // Both calls count, the refused second one included, which gives two.
    EXPECT_EQ(defaults.writes("cameraID"), 2);

    // Lazy data is made at once; when it comes to none, the stored value stays.
    defaults.setDataLazily("hotKey", [] { return std::optional(platform::Data{'1'}); });
    // The generator runs at the call; when it yields no data the earlier '1' stays, but the call
    // still counts as a write.
    defaults.setDataLazily("hotKey", [] { return std::optional<platform::Data>(); });
    EXPECT_EQ(defaults.dataValue("hotKey"), platform::Data{'1'});
    EXPECT_EQ(defaults.writes("hotKey"), 2);
}

// failSaves makes later flushes fail with its message. saveFailure hears the message at the first
// failing flush and std::nullopt at the next flush that succeeds. The first successful flush
// announces nothing, because no failure was pending then.
TEST(DefaultsTest, InjectedSaveFailuresAreAnnouncedOnceAndClearedByTheNextSave) {
    sim::Defaults defaults;
    std::vector<std::optional<std::string>> heard;
    auto subscription =
        defaults.saveFailure().subscribe([&](const auto& failure) { heard.push_back(failure); });
    EXPECT_TRUE(defaults.flush());
    defaults.failSaves("disk full");
    // Two writes while saves fail still produce a single announcement, made at the flush.
    defaults.setBool("enabled", false);
    defaults.setBool("enabled", true);
    EXPECT_FALSE(defaults.flush());
    EXPECT_EQ(defaults.boolValue("enabled"), true);  // kept in memory
    defaults.failSaves(std::nullopt);
    EXPECT_TRUE(defaults.flush());
    EXPECT_EQ(heard, (std::vector<std::optional<std::string>>{"disk full", std::nullopt}));
    // Every flush call counts, the failing one included, for a total of three.
    EXPECT_EQ(defaults.flushes(), 3);
}

TEST(DefaultsTest, Utf8Validation) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"\u00FC \u21E7\u2318 \U0001F600 \U0010FFFF", true},
        {std::string_view("a\0b", 3), true},
        {"\xff", false},
        {"\x80", false},              // a lone continuation byte
        {"\xc3", false},              // cut short
        {"\xe2\x87", false},          // cut short
        {"\xc0\xaf", false},          // overlong '/'
        {"\xe0\x80\xaf", false},      // overlong '/'
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xf4\x90\x80\x80", false},  // past U+10FFFF
        {"\xc3\x28", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::isValidUtf8(c.text), c.valid) << c.text;
    // A key that is not UTF-8 makes the pair unstorable even though its value is a plain bool.
    EXPECT_FALSE(platform::isStorable("\xff", true));
    // A Data value may hold bytes that are not UTF-8 and still be storable.
    EXPECT_TRUE(platform::isStorable("key", platform::Data{0xff}));
}

}  // namespace
}  // namespace orvanti
