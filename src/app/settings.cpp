/*
 * Loads the program's settings from a platform defaults store into published values and writes
 * every later change back to that store. shared() lazily builds one process-wide instance from the
 * store and login items passed to configure(), which must come first; configure() also discards
 * any instance already built. The constructor reads each key, falling back to the registered
 * defaults, and subscribes the writers only afterwards. The hot key is kept as JSON bytes, decoded
 * on load and encoded on each change.
 */
#include "app/settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>

namespace orvanti {
namespace {

// Process-wide state: the services configure() was given, and the instance shared() builds from
// them.
struct Configuration {
    platform::Defaults* defaults = nullptr;
    platform::LoginItems* loginItems = nullptr;
    std::unique_ptr<Settings> instance;
};

// A function-local static, created on first use.
Configuration& configuration() {
    static Configuration c;
    return c;
}

// The defaults answer reads of keys that hold nothing; they are never written to storage.
const std::map<std::string, platform::DefaultsValue>& registeredDefaults() {
    static const std::map<std::string, platform::DefaultsValue> table{
        {"enabled", true},           {"dwellMs", 300.0},       {"switchPoint", 0.5},
        {"focusWithinScreen", true}, {"withinDwellMs", 200.0}, {"pauseWhileTyping", true},
        {"typingGraceSeconds", 2.0}, {"allowClick", true},     {"showGazeDot", false},
        {"learnFromClicks", true},
    };
    return table;
}

// at() throws for a key missing from the table, and std::get throws when the entry holds the other
// type, so each key read here must be registered with a matching type.
bool registeredBool(const std::string& key) {
    return std::get<bool>(registeredDefaults().at(key));
}
double registeredDouble(const std::string& key) {
    return std::get<double>(registeredDefaults().at(key));
}

// Parses without exceptions; absent data or bytes that are not JSON both give none, so the caller
// leaves the setting as constructed.
std::optional<nlohmann::json> decodeData(const std::optional<platform::Data>& data) {
    if (!data) return std::nullopt;
    auto json = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    return json;
}

// Recurses through arrays and objects: {"k": 1.5, "m": [NaN]} gives false, and a value with no
// floating number gives true.
bool allFinite(const nlohmann::json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto& item : value) {
            if (!allFinite(item)) return false;
        }
    }
    return true;
}

// Compact JSON, or none when the value has no JSON form: a non-finite number, or text that is not
// UTF-8. Nothing is written then, so what is stored stays.
std::optional<platform::Data> encode(const nlohmann::json& value) {
    if (!allFinite(value)) return std::nullopt;
    try {
        auto text = value.dump();
        return platform::Data(text.begin(), text.end());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

Settings& Settings::shared() {
    auto& c = configuration();
    // Built on first use; a later configure() resets it, so the next call builds a fresh one.
    if (!c.instance) {
        if (!c.defaults) {
            std::fputs("Settings::shared() used before Settings::configure()\n", stderr);
            std::abort();
        }
        c.instance.reset(new Settings(*c.defaults, *c.loginItems));
    }
    return *c.instance;
}

void Settings::configure(platform::Defaults& defaults, platform::LoginItems& loginItems) {
    auto& c = configuration();
    c.instance.reset();
    c.defaults = &defaults;
    c.loginItems = &loginItems;
}

Settings::Settings(platform::Defaults& store, platform::LoginItems& loginItems)
    : defaults(store), loginItems_(loginItems) {
    // Registered before any read, so an unset key answers with its default.
    defaults.registerDefaults(registeredDefaults());
    auto readBool = [&](const char* key) {
        // The registered value is a second fallback, for a store that still answers none.
        return defaults.boolValue(key).value_or(registeredBool(key));
    };
    auto readDouble = [&](const char* key) {
        return defaults.doubleValue(key).value_or(registeredDouble(key));
    };
    enabled.set(readBool("enabled"));
    dwellMs.set(readDouble("dwellMs"));
    switchPoint.set(readDouble("switchPoint"));
    focusWithinScreen.set(readBool("focusWithinScreen"));
    withinDwellMs.set(readDouble("withinDwellMs"));
    pauseWhileTyping.set(readBool("pauseWhileTyping"));
    typingGraceSeconds.set(readDouble("typingGraceSeconds"));
    allowClick.set(readBool("allowClick"));
    showGazeDot.set(readBool("showGazeDot"));
    learnFromClicks.set(readBool("learnFromClicks"));
    // Neither key is in the registered table: an unset camera reads as an empty string, and a
    // missing or undecodable hot key leaves hotKey as constructed.
    cameraID.set(defaults.stringValue("cameraID").value_or(""));
    if (auto json = decodeData(defaults.dataValue("hotKey"))) {
        if (auto combo = hotKeyComboFromJson(*json)) hotKey.set(*combo);
    }
    // Subscribed last: loading writes nothing.
    writeThrough();
}

Settings::~Settings() = default;

void Settings::writeThrough() {
    auto boolean = [&](Published<bool>& setting, std::string key) {
        // The key is captured by value because the subscription outlives this call; writers_ keeps
        // every subscription, and writes continue only while it holds them.
        writers_.push_back(setting.subscribe([this, key](bool v) { defaults.setBool(key, v); }));
    };
    // A non-finite number has no stored form (it would read back as absent and bring back the
    // default), so it never replaces the value already stored.
    auto number = [&](Published<double>& setting, std::string key) {
        writers_.push_back(setting.subscribe([this, key](double v) {
            if (std::isfinite(v)) defaults.setDouble(key, v);
        }));
    };
    boolean(enabled, "enabled");
    number(dwellMs, "dwellMs");
    number(switchPoint, "switchPoint");
    boolean(focusWithinScreen, "focusWithinScreen");
    number(withinDwellMs, "withinDwellMs");
    boolean(pauseWhileTyping, "pauseWhileTyping");
    number(typingGraceSeconds, "typingGraceSeconds");
    boolean(allowClick, "allowClick");
    boolean(showGazeDot, "showGazeDot");
    boolean(learnFromClicks, "learnFromClicks");
    writers_.push_back(
        cameraID.subscribe([this](const std::string& v) { defaults.setString("cameraID", v); }));
    // When the combo has no JSON form, nothing is written and the stored hot key stays.
    writers_.push_back(hotKey.subscribe([this](const HotKeyCombo& v) {
        if (auto data = encode(hotKeyComboToJson(v))) defaults.setData("hotKey", std::move(*data));
    }));
}

void Settings::applyLoginItemDefault() {
    // The flag falls back to false when it is unset, so registration is attempted at most once per
    // store.
    if (defaults.boolValue("loginItemDefaultApplied").value_or(false)) return;
    // Marked first: a registration that fails is not tried again on later launches.
    defaults.setBool("loginItemDefaultApplied", true);
    loginItems_.registerApp();
}

}  // namespace orvanti
