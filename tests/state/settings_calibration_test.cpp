/*
 * Tests how Settings keeps calibration tables per camera on a sim::Defaults store, alongside an
 * older single-set key read at launch. The active camera's set is published through the
 * calibration property. A camera with no set of its own takes the older set, and the older key is
 * removed once a table holding it is written. Assignments are written only while a camera is
 * active, and entries that fail to decode are dropped one by one.
 */
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/defaults.h"
#include "platform/sim/login_items.h"
#include "state/settings.h"

namespace orvanti {
namespace {

using nlohmann::json;

// Holds a JSON object mapping camera id to that camera's set of calibrations.
constexpr const char* byCameraKey = "calibrationsByCamera.v1";
// Holds one older set, with no camera attached, that can move to the first camera lacking a set of
// its own.
constexpr const char* legacyKey = "calibration.v4";

// A calibration told apart by its centre's yaw.
json cal(double yaw) {
    return {{"referenceFaceHeight", 0.3},
            {"center", {{"yaw", yaw}, {"pitch", 0}}},
            {"dots", json::array()},
            {"calibrationSamples", json::array()},
            {"clickSamples", json::array()}};
}
const json bad = {{"referenceFaceHeight", 0.3}};  // lacks required keys

// Dereferences without a check, so only JSON that decodes may be passed.
CalibrationTable table(const json& value) {
    return *calibrationTableFromJson(value);
}

// Encodes JSON as the byte data that the store holds under the calibration keys.
platform::Data data(const json& value) {
    auto text = value.dump();
    return platform::Data(text.begin(), text.end());
}

// Gives std::nullopt when the key holds nothing; std::get throws if the value is not Data.
std::optional<json> stored(const sim::Defaults& store, const char* key) {
    auto value = store.stored(key);
    if (!value) return std::nullopt;
    const auto& bytes = std::get<platform::Data>(*value);
    return json::parse(bytes.begin(), bytes.end());
}

// heard collects each table published through calibration after a launch, which lets cases count
// announcements.
struct CalibrationStoreTest : ::testing::Test {
    sim::Defaults store;
    sim::LoginItems loginItems;
    std::vector<CalibrationTable> heard;
    Subscription listening;

    Settings& launch() { return launch(store); }
    Settings& launch(sim::Defaults& on) {
        // The shared instance works on the store it is configured with, so each launch stands for
        // a relaunch on that store.
        Settings::configure(on, loginItems);
        auto& s = Settings::shared();
        listening =
            s.calibration.subscribe([this](const CalibrationTable& t) { heard.push_back(t); });
        return s;
    }
};

TEST_F(CalibrationStoreTest, ActivatingCamerasMovesTheOlderSetOnce) {
    const json d1 = {{"D1", cal(1)}};
    const json d2 = {{"D2", cal(2)}};
    const json none = json::object();
    struct Case {
        const char* what;
        std::optional<json> byCamera = std::nullopt;  // stored before the launch
        std::optional<json> legacy = std::nullopt;
        std::vector<std::string> activate;
        json atLaunch;  // published before any camera is active
        json published;
        std::optional<json> byCameraAfter;
        bool legacyKept = false;
        // Expected count both of published tables and of writes to the per-camera key.
        int announcements = 1;
    };
    const Case cases[] = {
        {.what = "older set, empty table: the first camera takes it",
         .legacy = d1,
         .activate = {"A"},
         .atLaunch = d1,
         .published = d1,
         .byCameraAfter = json{{"A", d1}}},
        {.what = "older set, A has its own: A keeps it, the older set waits",
         .byCamera = json{{"A", d2}},
         .legacy = d1,
         .activate = {"A"},
         .atLaunch = d1,
         .published = d2,
         .byCameraAfter = json{{"A", d2}},
         .legacyKept = true},
        {.what = "older set, A has its own: B without one takes it next",
         .byCamera = json{{"A", d2}},
         .legacy = d1,
         .activate = {"A", "B"},
         .atLaunch = d1,
         .published = d1,
         .byCameraAfter = json{{"A", d2}, {"B", d1}},
         .announcements = 2},
        {.what = "the same camera twice announces and writes once",
         .byCamera = json{{"A", d2}},
         .activate = {"A", "A"},
         .atLaunch = none,
         .published = d2,
         .byCameraAfter = json{{"A", d2}}},
        {.what = "a camera without a set stores an empty one",
         .byCamera = json{{"A", d2}},
         .activate = {"B"},
         .atLaunch = none,
         .published = none,
         .byCameraAfter = json{{"A", d2}, {"B", none}}},
        {.what = "an older set that does not decode stays stored and moves nowhere",
         .legacy = json{{"D1", bad}},
         .activate = {"A"},
         .atLaunch = none,
         .published = none,
         .byCameraAfter = json{{"A", none}},
         .legacyKept = true},
        {.what = "an empty older set still moves",
         .legacy = none,
         .activate = {"A"},
         .atLaunch = none,
         .published = none,
         .byCameraAfter = json{{"A", none}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Defaults caseStore;
        heard.clear();
        // Seeded before launch so that Settings reads these values when configured.
        if (c.byCamera) caseStore.setData(byCameraKey, data(*c.byCamera));
        if (c.legacy) caseStore.setData(legacyKey, data(*c.legacy));
        // Writes made while seeding are noted, so only the writes made by Settings are compared.
        const int writesBefore = caseStore.writes(byCameraKey);
        auto& s = launch(caseStore);
        // No camera is active right after launch; the older set is published if it decodes.
        EXPECT_EQ(s.activeCamera(), std::nullopt);
        EXPECT_EQ(s.calibration(), table(c.atLaunch));

        // In the third case, activating A publishes and writes A's own set d2, then B takes d1.
        // That gives two announcements and two writes.
        for (const auto& camera : c.activate) s.setActiveCamera(camera);

        EXPECT_EQ(s.activeCamera(), c.activate.back());
        EXPECT_EQ(s.calibration(), table(c.published));
        EXPECT_EQ(static_cast<int>(heard.size()), c.announcements);
        // Each activation or announced change writes the whole per-camera table once; a repeat of
        // the same camera adds neither.
        EXPECT_EQ(caseStore.writes(byCameraKey) - writesBefore, c.announcements);
        EXPECT_EQ(stored(caseStore, byCameraKey), c.byCameraAfter);
        // The older key is removed only when its set moved into a written table.
        EXPECT_EQ(caseStore.stored(legacyKey).has_value(), c.legacyKept);
    }
    // Reconfiguring on the fixture's store before caseStore is destroyed at the end of its loop
    // turn.
    launch();  // the instance must not outlive the case's store
}

// Before a camera is active, an assignment is published only. Afterwards, each assignment is
// written under the active camera, even when it is unchanged.
TEST_F(CalibrationStoreTest, AssignmentsAreKeptOnlyWhileACameraIsActive) {
    auto& s = launch();
    s.calibration = table({{"D1", cal(5)}});  // published, but neither kept nor written
    EXPECT_EQ(heard.size(), 1u);
    // Nothing is written while no camera is active.
    EXPECT_EQ(store.writes(byCameraKey), 0);

    s.setActiveCamera("A");
    EXPECT_EQ(s.calibration(), CalibrationTable{});  // the camera's set, not the earlier one
    s.calibration = table({{"D1", cal(6)}});
    s.calibration = table({{"D1", cal(6)}});  // unchanged, written all the same
    // Three writes: the activation of A stores its empty set, then one for each of the two
    // assignments.
    EXPECT_EQ(store.writes(byCameraKey), 3);
    s.setActiveCamera("B");
    s.calibration = table({{"D2", cal(7)}});

    // A new launch reads each camera's set back from the store.
    auto& relaunched = launch();
    relaunched.setActiveCamera("A");
    EXPECT_EQ(relaunched.calibration(), table({{"D1", cal(6)}}));
    relaunched.setActiveCamera("B");
    EXPECT_EQ(relaunched.calibration(), table({{"D2", cal(7)}}));
}

TEST_F(CalibrationStoreTest, BadEntriesAreDroppedOneByOne) {
    // Mixes a good set with a bad entry (A), a value that is not a set (B), a set with nothing
    // that decodes (C) and an empty set (E).
    store.setData(byCameraKey, data({
                                   {"A", {{"D1", cal(1)}, {"D2", bad}, {"D3", cal(3)}}},
                                   {"B", "not a set"},
                                   {"C", {{"D1", bad}}},
                                   {"E", json::object()},
                               }));
    // Its D2 has a mistyped center, so only D1 survives decoding.
    store.setData(legacyKey, data({{"D1", cal(9)}, {"D2", {{"center", 1}}}}));
    auto& s = launch();
    // At launch the older set is published without its bad D2.
    EXPECT_EQ(s.calibration(), table({{"D1", cal(9)}}));
    // Kept to show that the stored bytes differ once the cameras below have been activated.
    const auto untouched = store.stored(byCameraKey);

    s.setActiveCamera("E");  // an empty set of its own: the older set waits
    EXPECT_EQ(s.calibration(), CalibrationTable{});
    s.setActiveCamera("C");  // nothing of its set decoded: it counts as having none
    EXPECT_EQ(s.calibration(), table({{"D1", cal(9)}}));
    s.setActiveCamera("A");
    // A keeps D1 and D3, and its undecodable D2 is dropped.
    EXPECT_EQ(s.calibration(), table({{"D1", cal(1)}, {"D3", cal(3)}}));
    EXPECT_NE(store.stored(byCameraKey), untouched);
    // The rewritten table drops B, whose value is not a set, and gives C the older set; the older
    // set's bad D2 is not carried over.
    EXPECT_EQ(stored(store, byCameraKey), json({{"A", {{"D1", cal(1)}, {"D3", cal(3)}}},
                                                {"C", {{"D1", cal(9)}}},
                                                {"E", json::object()}}));

    // Malformed or mistyped data reads as no table at all and is replaced at the next write.
    for (const auto& unreadable : {platform::DefaultsValue(std::string("{}")),
                                   platform::DefaultsValue(platform::Data{'{', '"'})}) {
        // Tries a string, then truncated JSON bytes; both read as no table at all.
        store.set(byCameraKey, unreadable);
        auto& again = launch();
        // Launch leaves the unreadable value in place.
        EXPECT_EQ(store.stored(byCameraKey), unreadable);
        again.setActiveCamera("A");
        // Nothing decoded, so A starts with an empty set.
        EXPECT_EQ(again.calibration(), CalibrationTable{});
    }
}

TEST_F(CalibrationStoreTest, UnencodableSetNeverReplacesWhatIsStored) {
    store.setData(byCameraKey, data({{"A", {{"D1", cal(1)}}}}));
    store.setData(legacyKey, data({{"D9", cal(9)}}));
    auto& s = launch();
    s.setActiveCamera("A");
    const auto before = store.stored(byCameraKey);
    const int writes = store.writes(byCameraKey);

    auto broken = s.calibration();
    // A NaN height has no JSON form, so the table cannot be encoded.
    broken["D1"].referenceFaceHeight = std::numeric_limits<double>::quiet_NaN();
    s.calibration = broken;  // published, not written
    EXPECT_TRUE(std::isnan(s.calibration().at("D1").referenceFaceHeight));
    // The write count stays unchanged, and the stored bytes below still hold A's earlier set.
    EXPECT_EQ(store.writes(byCameraKey), writes);
    EXPECT_EQ(store.stored(byCameraKey), before);

    // A camera id that is not UTF-8 has no JSON form either: the older set it was handed stays
    // where it is until a table holding it is written.
    s.setActiveCamera("\xff\xfe");
    // The non-UTF-8 camera takes the older set, but its table cannot be encoded. Nothing is
    // written, so the older key stays.
    EXPECT_EQ(s.calibration(), table({{"D9", cal(9)}}));
    EXPECT_TRUE(store.stored(legacyKey));
    // B has no set either, so the older set is handed on again; this table can be written, which
    // removes the older key.
    s.setActiveCamera("B");
    EXPECT_EQ(s.calibration(), table({{"D9", cal(9)}}));
    EXPECT_FALSE(store.stored(legacyKey));

    // What is written is what was last stored for A, not the broken set.
    s.setActiveCamera("A");
    EXPECT_EQ(s.calibration(), table({{"D1", cal(1)}}));
    // The stored table has no entry for the non-UTF-8 id, and A's entry is its last written set.
    EXPECT_EQ(stored(store, byCameraKey), json({{"A", {{"D1", cal(1)}}}, {"B", {{"D9", cal(9)}}}}));
}

}  // namespace
}  // namespace orvanti
