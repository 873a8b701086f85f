/*
 * Tests Settings against a sim::Defaults store and sim::LoginItems. Defaults are registered but
 * not stored at launch, and stored numbers read back snapped to slider steps and clamped.
 * Assignments are announced, then written through unless the number is not finite. Keys keep fixed
 * stored kinds, and values that do not decode fall back to their defaults. The login item default
 * is applied only on the first launch. HotKeyCombo also gets its display, text and JSON forms
 * checked.
 */
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/sim/defaults.h"
#include "platform/sim/login_items.h"
#include "state/settings.h"

namespace orvanti {
namespace {

platform::Data bytes(const std::string& text) {
    return platform::Data(text.begin(), text.end());
}

// Gives JSON null when the key holds nothing; std::get throws if the value is not Data.
nlohmann::json storedJson(const sim::Defaults& store, const std::string& key) {
    auto value = store.stored(key);
    if (!value) return nullptr;
    const auto& data = std::get<platform::Data>(*value);
    return nlohmann::json::parse(data.begin(), data.end());
}

// A store and login-item service that outlive launches of the settings.
struct SettingsTest : ::testing::Test {
    sim::Defaults store;
    sim::LoginItems loginItems;

    // Each call reconfigures the shared instance on the same store, standing for a relaunch.
    Settings& launch() {
        Settings::configure(store, loginItems);
        return Settings::shared();
    }
};

TEST_F(SettingsTest, FreshStoreGivesEveryDefaultAndWritesNothing) {
    auto& s = launch();
    EXPECT_TRUE(s.enabled());
    EXPECT_EQ(s.dwellMs(), 300.0);
    EXPECT_EQ(s.switchPoint(), 0.5);
    EXPECT_TRUE(s.focusWithinScreen());
    EXPECT_EQ(s.withinDwellMs(), 200.0);
    EXPECT_TRUE(s.pauseWhileTyping());
    EXPECT_EQ(s.typingGraceSeconds(), 2.0);
    EXPECT_TRUE(s.allowClick());
    EXPECT_FALSE(s.showGazeDot());
    EXPECT_TRUE(s.learnFromClicks());
    EXPECT_EQ(s.cameraID(), "");
    // The default hot key shows as shift, command, G.
    EXPECT_EQ(s.hotKey().display(), "\u21E7\u2318G");
    // Reading defaults writes nothing.
    for (auto key : {"enabled", "dwellMs", "cameraID", "hotKey"}) EXPECT_EQ(store.writes(key), 0);
    // The defaults answer through the store, registered rather than stored.
    EXPECT_EQ(store.doubleValue("dwellMs"), 300.0);
    EXPECT_EQ(store.stored("dwellMs"), std::nullopt);
}

TEST_F(SettingsTest, StoredNumbersReadAsTheirSliderWouldHaveSetThem) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* key;
        platform::DefaultsValue stored;
        double reads;
    };
    const Case cases[] = {
        {"dwellMs", 1e308, 1000},
        {"dwellMs", -5.0, 50},
        {"dwellMs", 333.0, 350},
        {"dwellMs", nan, 300},
        {"dwellMs", std::string("500"), 300},
        {"switchPoint", 0.52, 0.5},
        {"switchPoint", 0.68, 0.7},
        {"switchPoint", -inf, 0.5},
        {"switchPoint", 0.35, 0.35},
        {"withinDwellMs", 1e9, 1500},
        {"withinDwellMs", 0.0, 50},
        {"typingGraceSeconds", 2.3, 2.5},
        {"typingGraceSeconds", 11.0, 10},
        {"typingGraceSeconds", true, 2},
    };
    for (const auto& c : cases) {
        // The variant index names the stored kind in the trace.
        SCOPED_TRACE(testing::Message() << c.key << " " << c.stored.index());
        store.set(c.key, c.stored);
        auto& s = launch();
        // Reads all four so the case's key picks its value by name.
        const std::map<std::string, double> read{{"dwellMs", s.dwellMs()},
                                                 {"switchPoint", s.switchPoint()},
                                                 {"withinDwellMs", s.withinDwellMs()},
                                                 {"typingGraceSeconds", s.typingGraceSeconds()}};
        EXPECT_EQ(read.at(c.key), c.reads);
        // Nothing is written at launch: the stored value stays until the user changes it.
        EXPECT_TRUE(store.stored(c.key).has_value());
        // Removed so the next case starts from the defaults.
        store.remove(c.key);
    }
}

TEST_F(SettingsTest, AssignmentsAreWrittenThroughAndSurviveARelaunch) {
    auto& s = launch();
    std::vector<std::pair<double, double>> heard;  // (value while announced, announced)
    // Pairs the property's value at announce time with the announced value. {0.5, 5.0} shows
    // subscribers hear before the property reads as the new value.
    auto sub = s.switchPoint.subscribe([&](double v) { heard.emplace_back(s.switchPoint(), v); });
    s.switchPoint = 5.0;  // no clamping
    // The repeat is announced and written again, which makes two writes.
    s.switchPoint = 5.0;  // unchanged, still announced and written
    s.enabled = false;
    s.enabled = false;
    s.showGazeDot = true;
    s.cameraID = "usb-0c45-cam";
    s.hotKey = HotKeyCombo{40, HotKeyCombo::control | HotKeyCombo::option, "K"};

    EXPECT_EQ(heard, (std::vector<std::pair<double, double>>{{0.5, 5.0}, {5.0, 5.0}}));
    EXPECT_EQ(store.writes("switchPoint"), 2);
    EXPECT_EQ(store.writes("enabled"), 2);
    EXPECT_EQ(store.stored("switchPoint"), platform::DefaultsValue(5.0));
    EXPECT_EQ(store.stored("enabled"), platform::DefaultsValue(false));
    EXPECT_EQ(store.stored("cameraID"), platform::DefaultsValue(std::string("usb-0c45-cam")));
    // Stored as JSON data of keyCode, modifiers and key; the modifiers are the combined bits of
    // control and option.
    EXPECT_EQ(storedJson(store, "hotKey"),
              nlohmann::json::parse(R"({"keyCode":40,"modifiers":786432,"key":"K"})"));

    sub.cancel();
    // Read back as the slider would have set it: the nearest value it offers.
    auto& again = launch();
    // 5.0 was stored unclamped but reads back as the nearest slider value, 0.7.
    EXPECT_EQ(again.switchPoint(), 0.7);
    EXPECT_FALSE(again.enabled());
    EXPECT_TRUE(again.showGazeDot());
    EXPECT_EQ(again.cameraID(), "usb-0c45-cam");
    EXPECT_EQ(again.hotKey().display(), "\u2303\u2325K");
}

// The stored forms are what earlier files hold: every key and kind stays as it is.
TEST_F(SettingsTest, EverySettingAndFlagIsStoredUnderItsKeyInItsKind) {
    auto& s = launch();
    s.enabled = false;
    s.dwellMs = 450.0;
    s.switchPoint = 0.35;
    s.focusWithinScreen = false;
    s.withinDwellMs = 650.0;
    s.pauseWhileTyping = false;
    s.typingGraceSeconds = 4.5;
    s.allowClick = false;
    s.showGazeDot = true;
    s.learnFromClicks = false;
    s.cameraID = "usb-0c45-cam";
    s.hotKey = HotKeyCombo{40, HotKeyCombo::control, "K"};
    // Each flag starts false on a fresh store and reads true after set.
    for (auto* flag : {&s.onboardingCompleted, &s.eyeTrackingNoticeShown, &s.accessibilityPrompted,
                       &s.loginItemDefaultApplied}) {
        EXPECT_FALSE((*flag)());
        flag->set(true);
        EXPECT_TRUE((*flag)());
    }

    // The hot key's bytes are compared exactly, so its JSON must be written with keys in this
    // order.
    const std::map<std::string, platform::DefaultsValue> written{
        {"enabled", false},
        {"dwellMs", 450.0},
        {"switchPoint", 0.35},
        {"focusWithinScreen", false},
        {"withinDwellMs", 650.0},
        {"pauseWhileTyping", false},
        {"typingGraceSeconds", 4.5},
        {"allowClick", false},
        {"showGazeDot", true},
        {"learnFromClicks", false},
        {"cameraID", std::string("usb-0c45-cam")},
        {"hotKey", bytes(R"({"key":"K","keyCode":40,"modifiers":262144})")},
        {"onboardingCompleted", true},
        {"eyeTrackingNoticeShown", true},
        {"accessibilityPrompted", true},
        {"loginItemDefaultApplied", true},
    };
    for (const auto& [key, value] : written) {
        SCOPED_TRACE(key);
        EXPECT_EQ(store.stored(key), value);
        // One write each, since no assignment here repeats.
        EXPECT_EQ(store.writes(key), 1);
        // storedKinds gives the kind each key is stored as, matching the kind of the value
        // written.
        EXPECT_EQ(Settings::storedKinds().at(key), platform::kindOf(value));
    }

    auto& again = launch();
    EXPECT_FALSE(again.enabled());
    EXPECT_EQ(again.dwellMs(), 450.0);
    EXPECT_EQ(again.switchPoint(), 0.35);
    EXPECT_FALSE(again.focusWithinScreen());
    EXPECT_EQ(again.withinDwellMs(), 650.0);
    EXPECT_FALSE(again.pauseWhileTyping());
    EXPECT_EQ(again.typingGraceSeconds(), 4.5);
    EXPECT_FALSE(again.allowClick());
    EXPECT_TRUE(again.showGazeDot());
    EXPECT_FALSE(again.learnFromClicks());
    EXPECT_EQ(again.cameraID(), "usb-0c45-cam");
    EXPECT_EQ(again.hotKey(), (HotKeyCombo{40, HotKeyCombo::control, "K"}));
    // A flag is read from the store each time.
    store.remove("onboardingCompleted");
    // With the key removed, the flag reads false on the instance already running.
    EXPECT_FALSE(again.onboardingCompleted());

    std::vector<std::string> kept;
    // storedKinds iterates in key order; it also lists the two calibration keys and trackingLog,
    // which this test never sets.
    for (const auto& [key, kind] : Settings::storedKinds()) kept.push_back(key);
    EXPECT_EQ(kept, (std::vector<std::string>{
                        "accessibilityPrompted", "allowClick", "calibration.v4",
                        "calibrationsByCamera.v1", "cameraID", "dwellMs", "enabled",
                        "eyeTrackingNoticeShown", "focusWithinScreen", "hotKey", "learnFromClicks",
                        "loginItemDefaultApplied", "onboardingCompleted", "pauseWhileTyping",
                        "showGazeDot", "switchPoint", "trackingLog", "typingGraceSeconds",
                        "withinDwellMs"}));
}

TEST_F(SettingsTest, StoredValuesThatDoNotReadFallBackToTheirDefaults) {
    struct Case {
        const char* what;
        const char* key;
        platform::DefaultsValue stored;
    };
    const Case cases[] = {
        {"bool stored as a string", "enabled", std::string("false")},
        {"double stored as a bool", "dwellMs", true},
        {"non-finite double", "switchPoint", std::numeric_limits<double>::infinity()},
        {"camera id stored as a number", "cameraID", 3.0},
        {"hot key as a string", "hotKey", std::string(R"({"keyCode":1,"modifiers":0,"key":"S"})")},
        {"hot key without key", "hotKey", bytes(R"({"keyCode":1,"modifiers":0})")},
        {"hot key code above 16 bits", "hotKey",
         bytes(R"({"keyCode":65536,"modifiers":0,"key":"S"})")},
        {"hot key code negative", "hotKey", bytes(R"({"keyCode":-1,"modifiers":0,"key":"S"})")},
        {"hot key modifiers negative", "hotKey",
         bytes(R"({"keyCode":1,"modifiers":-1,"key":"S"})")},
        {"hot key malformed", "hotKey", bytes(R"({"keyCode":1,)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only one key is bad per case, so every other check reads the default from a fresh store.
        store.set(c.key, c.stored);
        auto& s = launch();
        EXPECT_TRUE(s.enabled());
        EXPECT_EQ(s.dwellMs(), 300.0);
        EXPECT_EQ(s.switchPoint(), 0.5);
        EXPECT_EQ(s.cameraID(), "");
        // The hot key falls back to HotKeyCombo{}, whether it was stored as a string, lacked a
        // key, or had a code or modifiers out of range.
        EXPECT_EQ(s.hotKey(), HotKeyCombo{});
        // Left in place until the setting is next assigned.
        EXPECT_EQ(store.stored(c.key), c.stored);
        store.remove(c.key);
    }
}

TEST_F(SettingsTest, NonFiniteNumberNeverReplacesTheStoredValue) {
    auto& s = launch();
    s.dwellMs = 450.0;
    std::vector<double> heard;
    auto sub = s.dwellMs.subscribe([&](double v) { heard.push_back(v); });
    // NaN and -infinity are still published, but the store keeps 450 and the one write made with
    // it.
    s.dwellMs = std::numeric_limits<double>::quiet_NaN();
    s.dwellMs = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(heard.size(), 2u);  // still published
    EXPECT_EQ(store.stored("dwellMs"), platform::DefaultsValue(450.0));
    EXPECT_EQ(store.writes("dwellMs"), 1);
}

TEST_F(SettingsTest, LoginItemDefaultOnlyOnTheFirstLaunch) {
    struct Case {
        const char* what;
        bool failFirst;
    };
    for (const Case c : {Case{"registration works", false}, Case{"registration fails", true}}) {
        SCOPED_TRACE(c.what);
        sim::Defaults freshStore;
        sim::LoginItems service;
        // Makes the first registration fail. The flag is stored as applied either way, so no later
        // launch retries.
        service.failRegister = c.failFirst;
        Settings::configure(freshStore, service);
        Settings::shared().applyLoginItemDefault();
        EXPECT_EQ(service.registrations, 1);
        EXPECT_EQ(freshStore.stored("loginItemDefaultApplied"), platform::DefaultsValue(true));
        EXPECT_EQ(service.status(), c.failFirst ? platform::LoginItemStatus::notRegistered
                                                : platform::LoginItemStatus::enabled);

        // The user turned it off meanwhile; later launches leave it so, and do not retry.
        service.failRegister = false;
        // Stands for the user turning the login item off between launches.
        service.unregisterApp();
        Settings::configure(freshStore, service);
        Settings::shared().applyLoginItemDefault();
        Settings::shared().applyLoginItemDefault();
        // Two more calls on a relaunch leave the registration count at one.
        EXPECT_EQ(service.registrations, 1);
        EXPECT_EQ(service.status(), platform::LoginItemStatus::notRegistered);
    }
    Settings::configure(store, loginItems);  // the instance must not outlive the local store
}

TEST(HotKeyComboTest, DisplayAndTextShowModifiersInTheFixedOrder) {
    using H = HotKeyCombo;
    struct Case {
        std::uint64_t modifiers;
        const char* key;
        const char* shown;  // key cap
        const char* text;   // running text
    };
    const Case cases[] = {
        {H::shift | H::command, "G", "\u21E7\u2318G", "Shift+Super+G"},
        {H::control | H::option, "K", "\u2303\u2325K", "Ctrl+Alt+K"},
        {H::command | H::shift | H::option | H::control, "F5", "\u2303\u2325\u21E7\u2318F5",
         "Ctrl+Alt+Shift+Super+F5"},
        {H::command | H::control, "Space", "\u2303\u2318Space", "Ctrl+Super+Space"},
        {H::option | 0x1 | 0x800000, "A", "\u2325A", "Alt+A"},  // other bits are not shown
        {H::command, "\u21A9", "\u2318\u21A9", "Super+Return"},
        {H::option, "\u2190", "\u2325\u2190", "Alt+Left"},
        {H::control, "\u232B", "\u2303\u232B", "Ctrl+Backspace"},
        {0, "X", "X", "X"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((HotKeyCombo{0, c.modifiers, c.key}.display()), c.shown) << c.shown;
        EXPECT_EQ((HotKeyCombo{0, c.modifiers, c.key}.text()), c.text) << c.text;
    }
    EXPECT_EQ(HotKeyCombo{}.display(), "\u21E7\u2318G");
    // HotKeyCombo{} equals keyCode 5 with these modifier bits and key G.
    EXPECT_EQ(HotKeyCombo{}, (HotKeyCombo{5, 0x120000, "G"}));
}

TEST(HotKeyComboTest, JsonRoundTripAndDecodingLimits) {
    // The widest 16-bit keyCode and all 64 modifier bits survive the round trip.
    const HotKeyCombo widest{65535, 0xFFFFFFFFFFFFFFFFu, "\u00C9"};
    EXPECT_EQ(hotKeyComboFromJson(hotKeyComboToJson(widest)), widest);
    // Key order carries no meaning; unknown keys are ignored; whole floats count as integers.
    EXPECT_EQ(hotKeyComboFromJson(nlohmann::json::parse(
                  R"({"key":"G","extra":1,"modifiers":1179648.0,"keyCode":5})")),
              HotKeyCombo{});
    // Each is refused: a fractional or string keyCode, null modifiers, a non-string key, or an
    // array in place of an object.
    for (auto text : {R"({"keyCode":5.5,"modifiers":0,"key":"G"})",
                      R"({"keyCode":"5","modifiers":0,"key":"G"})",
                      R"({"keyCode":5,"modifiers":null,"key":"G"})",
                      R"({"keyCode":5,"modifiers":0,"key":7})", R"([5,0,"G"])"}) {
        EXPECT_EQ(hotKeyComboFromJson(nlohmann::json::parse(text)), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace orvanti
