/*
 * Tests the JSON form of ScreenCalibration records and of CalibrationTable maps from display keys
 * to records. encode and toJson write text or a json value, and return nullopt when a record
 * cannot be written. decodeScreenCalibration, decodeCalibrationTable and the FromJson functions
 * read them back. Tables decode in two ways: all or nothing, or entry by entry with the keys of
 * failed entries listed in dropped. Most cases start from fullCalibration and damage one field,
 * checking that the failure covers exactly the record that holds it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "tracking/calibration_json.h"

namespace orvanti {
namespace {

using nlohmann::json;

// JSON has no literal for NaN or infinity, so planting either anywhere in a record must make
// encoding fail.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Every optional field set, with numbers that do not survive a careless text form.
ScreenCalibration fullCalibration() {
    ScreenCalibration c;
    // One third has no short decimal form, so it comes back equal only if all 17 significant
    // digits are written.
    c.referenceFaceHeight = 1.0 / 3;
    c.center = {0.1, -1e-5};
    c.dots = {{0.1, -1e-5}, {-12.345678901234567, 7.0}};
    // The samples cover eyesOnly absent, true and false, and eye values both present and absent.
    c.calibrationSamples = {
        {1.5, -2.25, 0.1, -0.2, 0.3, 0.31, 0.49, 0.52, 0.5, 0.5, std::nullopt},
        {3.0, 1.0, 1e-5, 2.0 / 3, 0.25, 0.3, 0.5, 0.5, 0.0, 1.0, true},
        {3.0, 1.0, std::nullopt, std::nullopt, std::nullopt, 0.3, 0.5, 0.5, 1.0, 0.0, false},
    };
    c.clickSamples = {
        {-4.0, 0.5, 0.01, 0.02, 0.2, 0.28, 0.47, 0.55, 0.123456789, 0.987654321, std::nullopt}};
    c.headOffsets = std::vector<HeadOffset>{{1.25, -0.75, 0.48, 0.51}};
    // Written as two pairs, origin then size; the negative origin and the fractional coordinate
    // must survive the round trip.
    c.bounds = Rect(-1920, -120.5, 1920, 1080);
    c.full = GazeModel{{0.1, 0.2}, {0.5, 1.0 / 3, -0.1}, {0.5, 1e-5, 2.0}};
    // An empty mean vector checks that an empty array is written and read back, not dropped.
    c.head = GazeModel{{}, {0.5}, {0.25}};
    c.eyeSignal = "iris2";
    // False rather than nullopt, so a present false optional must be written and not left out.
    c.eyesHelp = false;
    return c;
}

// nlohmann::json objects are map-backed by default, so the keys come back sorted, not in insertion
// order.
std::vector<std::string> keysOf(const json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// Only the required fields are set, so the expected text shows what is always written.
TEST(CalibrationJsonTest, AbsentOptionalsAreLeftOutAndReadBackAbsent) {
    ScreenCalibration minimal;
    minimal.calibrationSamples = {
        {1, 2, std::nullopt, std::nullopt, std::nullopt, 0.3, 0.5, 0.5, 0.5, 0.5, std::nullopt}};
    auto text = encode(minimal);
    ASSERT_TRUE(text);
    // The text is compact with sorted keys, whole numbers keep a ".0", empty required arrays are
    // kept, and every absent optional is omitted rather than written as null.
    EXPECT_EQ(*text,
              R"({"calibrationSamples":[{"faceHeight":0.3,"faceX":0.5,"faceY":0.5,"pitch":2.0,)"
              R"("u":0.5,"v":0.5,"yaw":1.0}],"center":{"pitch":0.0,"yaw":0.0},)"
              R"("clickSamples":[],"dots":[],"referenceFaceHeight":0.3})");
    // Reading omitted keys back as nullopt makes the decoded record equal the one encoded.
    EXPECT_EQ(decodeScreenCalibration(*text), minimal);
}

TEST(CalibrationJsonTest, FullRecordRoundTripsBitExactly) {
    const ScreenCalibration original = fullCalibration();
    auto value = toJson(original);
    ASSERT_TRUE(value);
    // Sorted, this is the exact set of keys written: all eleven, since every optional is set.
    EXPECT_EQ(keysOf(*value),
              (std::vector<std::string>{"bounds", "calibrationSamples", "center", "clickSamples",
                                        "dots", "eyeSignal", "eyesHelp", "full", "head",
                                        "headOffsets", "referenceFaceHeight"}));
    EXPECT_EQ((*value)["bounds"], json::parse("[[-1920.0,-120.5],[1920.0,1080.0]]"));
    // Both true and false are written; only an absent eyesOnly is left out.
    EXPECT_EQ((*value)["calibrationSamples"][1]["eyesOnly"], true);
    EXPECT_EQ((*value)["calibrationSamples"][2]["eyesOnly"], false);

    auto text = encode(original);
    ASSERT_TRUE(text);
    auto decoded = decodeScreenCalibration(*text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, original);  // doubles compare exactly

    // Table keys are taken as they are: one with slashes and one holding a default record must
    // both round trip.
    CalibrationTable table{{"37D8832A-2D66-02CA-B9F7-8F30A301B230", original},
                           {"uuid/with/slashes", ScreenCalibration{}}};
    auto tableText = encode(table);
    ASSERT_TRUE(tableText);
    EXPECT_EQ(decodeCalibrationTable(*tableText), table);
}

// Written the way the original program's encoder writes: compact, "/" escaped, keys in another
// order, whole numbers without a fraction, 17-digit literals, and with keys we do not know.
constexpr const char* originalStyleTable =
    R"({"DISPLAY\/1":{"clickSamples":[],"dots":[{"pitch":-3,"yaw":12.345678901234567}],)"
    R"("center":{"yaw":12.345678901234567,"pitch":-3},"referenceFaceHeight":0.33333333333333331,)"
    R"("calibrationSamples":[{"v":1,"u":0,"yaw":300,"pitch":-2.5,"faceHeight":0.3,"faceX":0.5,)"
    R"("faceY":0.5,"eyeX":0.1,"eyeY":null,"eyesOnly":true,"extra":[1,2]},)"
    R"({"v":0,"u":1,"yaw":1,"pitch":2,"faceHeight":0.3,"faceX":0.5,"faceY":0.5,"eyesOnly":false},)"
    R"({"v":0.5,"u":0.5,"yaw":1,"pitch":2,"faceHeight":0.3,"faceX":0.5,"faceY":0.5}],)"
    R"("bounds":[[-1440,0],[1440,900]],"eyeSignal":null,"headOffsets":null,)"
    R"("head":{"wy":[0.5,1],"wx":[0.5,-1],"mean":[2]},"version":4}})";

// Decoding must accept the escaped "/", integers where doubles are stored, a 17-digit literal that
// parses to exactly 1.0 / 3, keys in any order, null for optional fields, and unknown keys such as
// "extra" and "version", which are ignored.
TEST(CalibrationJsonTest, OriginalStyleFixtureDecodes) {
    auto table = decodeCalibrationTable(originalStyleTable);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->size(), 1u);
    const ScreenCalibration& c = table->at("DISPLAY/1");
    EXPECT_EQ(c.referenceFaceHeight, 1.0 / 3);
    EXPECT_EQ(c.center, (CalPoint{12.345678901234567, -3}));
    EXPECT_EQ(c.dots, std::vector<CalPoint>{c.center});
    ASSERT_EQ(c.calibrationSamples.size(), 3u);
    const GazeSample& first = c.calibrationSamples[0];
    EXPECT_EQ(first.yaw, 300);
    EXPECT_EQ(first.eyeX, 0.1);
    EXPECT_EQ(first.eyeY, std::nullopt);
    EXPECT_EQ(first.eyesOnly, true);
    EXPECT_EQ(c.calibrationSamples[1].eyesOnly, false);
    EXPECT_EQ(c.calibrationSamples[2].eyesOnly, std::nullopt);
    EXPECT_EQ(c.bounds, Rect(-1440, 0, 1440, 900));
    // GazeModel's braces take mean, wx and wy in that order, matching the fixture's arrays.
    EXPECT_EQ(c.head, (GazeModel{{2}, {0.5, -1}, {0.5, 1}}));
    EXPECT_EQ(c.full, std::nullopt);
    EXPECT_EQ(c.headOffsets, std::nullopt);
    EXPECT_EQ(c.eyeSignal, std::nullopt);
    // An absent eyeSignal still reports "vision" through storedEyeSignal(), while the field itself
    // stays nullopt.
    EXPECT_EQ(c.storedEyeSignal(), "vision");
    EXPECT_EQ(c.eyesHelp, std::nullopt);
}

// Each case breaks one field of an otherwise valid record, so a failure can only come from that
// damage.
TEST(CalibrationJsonTest, BadRecordsFailTheirWholeRecord) {
    const json good = *toJson(fullCalibration());
    // The undamaged value must decode, or every case below would pass for the wrong reason.
    ASSERT_TRUE(screenCalibrationFromJson(good));
    struct Case {
        const char* name;
        std::function<void(json&)> damage;
    };
    // No coercion is allowed: numeric text, a Bool for a number and 1 for a Bool all fail, as do
    // missing keys, null required numbers and arrays or objects of the wrong shape.
    const Case cases[] = {
        {"missing clickSamples", [](json& j) { j.erase("clickSamples"); }},
        {"null required number", [](json& j) { j["referenceFaceHeight"] = nullptr; }},
        {"number as text", [](json& j) { j["referenceFaceHeight"] = "0.3"; }},
        {"number as Bool", [](json& j) { j["center"]["yaw"] = true; }},
        {"centre as array",
         [](json& j) {
             j["center"] = json::array({0, 0});
         }},
        {"dot without pitch", [](json& j) { j["dots"][1].erase("pitch"); }},
        {"dots as object", [](json& j) { j["dots"] = json::object(); }},
        {"sample eyesOnly as number", [](json& j) { j["calibrationSamples"][0]["eyesOnly"] = 1; }},
        {"sample eye value as text", [](json& j) { j["calibrationSamples"][2]["eyeX"] = "0.1"; }},
        {"click sample without v", [](json& j) { j["clickSamples"][0].erase("v"); }},
        {"head offset without faceY", [](json& j) { j["headOffsets"][0].erase("faceY"); }},
        {"head offsets as object", [](json& j) { j["headOffsets"] = json::object(); }},
        {"short rectangle", [](json& j) { j["bounds"] = json::parse("[[0,0],[100]]"); }},
        {"flat rectangle", [](json& j) { j["bounds"] = json::parse("[0,0,100,100]"); }},
        {"model weight as text", [](json& j) { j["full"]["wx"][1] = "1"; }},
        {"model without wy", [](json& j) { j["head"].erase("wy"); }},
        {"eye signal as number", [](json& j) { j["eyeSignal"] = 2; }},
        {"eyesHelp as text", [](json& j) { j["eyesHelp"] = "true"; }},
        {"eyesHelp as number", [](json& j) { j["eyesHelp"] = 1; }},
        {"not an object", [](json& j) { j = json::array({j}); }},
    };
    for (const Case& c : cases) {
        // A fresh copy per case, so damage never carries over into the next case.
        json damaged = good;
        c.damage(damaged);
        EXPECT_EQ(screenCalibrationFromJson(damaged), std::nullopt) << c.name;
        // The table holding it fails as a whole; entry by entry only that entry is dropped.
        json table = {{"good", good}, {"bad", damaged}};
        EXPECT_EQ(calibrationTableFromJson(table), std::nullopt) << c.name;
        // Entry by entry, the call itself still succeeds, keeping the good entry unchanged and
        // naming the bad key.
        auto partial = calibrationEntriesFromJson(table);
        ASSERT_TRUE(partial) << c.name;
        EXPECT_EQ(partial->entries, (CalibrationTable{{"good", fullCalibration()}})) << c.name;
        EXPECT_EQ(partial->dropped, std::vector<std::string>{"bad"}) << c.name;
    }
}

// Empty text, truncated text, a top-level array and a number beyond the double range all fail
// outright; the entry-by-entry decoder gives no partial result for text it cannot parse.
TEST(CalibrationJsonTest, TextThatIsNotATableDecodesToNothing) {
    const char* texts[] = {
        "",
        "{",
        "[]",
        (R"({"a":{"referenceFaceHeight":1e400,"center":{"yaw":0,"pitch":0},"dots":[],)"
         R"("calibrationSamples":[],"clickSamples":[]}})"),
    };
    for (const char* text : texts) {
        EXPECT_EQ(decodeCalibrationTable(text), std::nullopt) << text;
        EXPECT_EQ(decodeCalibrationEntries(text), std::nullopt) << text;
    }
}

// isEncodable() stands in for encoding wherever encoding is too slow to try: the two must agree.
TEST(CalibrationJsonTest, NonFiniteNumberOrBadTextAnywhereFailsEncoding) {
    struct Case {
        const char* name;
        std::function<void(ScreenCalibration&)> damage;
    };
    // One case for each kind of place a double lives, nested fields and vectors included.
    const Case cases[] = {
        {"reference", [](ScreenCalibration& c) { c.referenceFaceHeight = nan; }},
        {"centre", [](ScreenCalibration& c) { c.center.yaw = inf; }},
        {"dot", [](ScreenCalibration& c) { c.dots[1].pitch = -inf; }},
        {"sample", [](ScreenCalibration& c) { c.calibrationSamples[0].faceHeight = nan; }},
        {"sample eye", [](ScreenCalibration& c) { c.calibrationSamples[1].eyeOpen = nan; }},
        {"click target", [](ScreenCalibration& c) { c.clickSamples[0].v = inf; }},
        {"head offset", [](ScreenCalibration& c) { (*c.headOffsets)[0].faceX = nan; }},
        {"bounds", [](ScreenCalibration& c) { c.bounds->size.width = inf; }},
        {"model mean", [](ScreenCalibration& c) { c.full->mean[0] = nan; }},
        {"model weight", [](ScreenCalibration& c) { c.head->wy[0] = nan; }},
    };
    for (const Case& c : cases) {
        ScreenCalibration damaged = fullCalibration();
        c.damage(damaged);
        EXPECT_EQ(toJson(damaged), std::nullopt) << c.name;
        EXPECT_EQ(encode(damaged), std::nullopt) << c.name;
        // A good entry does not rescue the table: one unencodable record fails the whole encode.
        const CalibrationTable table{{"good", fullCalibration()}, {"bad", damaged}};
        EXPECT_EQ(encode(table), std::nullopt) << c.name;
        // isEncodable must give the same answer as encode for every damaged table.
        EXPECT_FALSE(isEncodable(table)) << c.name;
    }

    ScreenCalibration badSignal = fullCalibration();
    // The byte 0xFF never occurs in UTF-8, so this text cannot be written as JSON.
    badSignal.eyeSignal = "iris\xff";
    for (const auto& table : {CalibrationTable{{"good", fullCalibration()}, {"bad", badSignal}},
                              CalibrationTable{{"display\xc3(", fullCalibration()}}}) {
        EXPECT_EQ(encode(table), std::nullopt);
        EXPECT_FALSE(isEncodable(table));
    }
    // An empty table, a valid one and a key with valid non-ASCII text must all encode, so only
    // invalid bytes fail.
    for (const auto& table : {CalibrationTable{}, CalibrationTable{{"good", fullCalibration()}},
                              CalibrationTable{{"\u00FC", ScreenCalibration()}}}) {
        EXPECT_TRUE(encode(table));
        EXPECT_TRUE(isEncodable(table));
    }
}

}  // namespace
}  // namespace orvanti
