#include "state/settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

namespace orvanti {
namespace {

struct Configuration {
    platform::Defaults* defaults = nullptr;
    platform::LoginItems* loginItems = nullptr;
    std::unique_ptr<Settings> instance;
};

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

bool registeredBool(const std::string& key) {
    return std::get<bool>(registeredDefaults().at(key));
}
double registeredDouble(const std::string& key) {
    return std::get<double>(registeredDefaults().at(key));
}

std::string_view textOf(const platform::Data& data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

std::optional<platform::Data> dataOf(const std::optional<nlohmann::json>& value) {
    if (!value) return std::nullopt;
    auto text = dumpJson(*value);
    if (!text) return std::nullopt;
    return platform::Data(text->begin(), text->end());
}

// The entries of one stored set that decode. None when the value is not an object, or when it
// had entries and not one of them decodes: such a set counts as missing, not as empty.
std::optional<CalibrationTable> decodeSet(const nlohmann::json& value) {
    auto partial = calibrationEntriesFromJson(value);
    if (!partial || (partial->entries.empty() && !partial->dropped.empty())) return std::nullopt;
    return std::move(partial->entries);
}

}  // namespace

const std::map<std::string, platform::ValueKind, std::less<>>& Settings::storedKinds() {
    using enum platform::ValueKind;
    static const std::map<std::string, platform::ValueKind, std::less<>> kinds = [] {
        std::map<std::string, platform::ValueKind, std::less<>> all{
            {"cameraID", string},
            {"hotKey", data},
            {"calibrationsByCamera.v1", data},
            {"calibration.v4", data},
            {"loginItemDefaultApplied", boolean},
            {"onboardingCompleted", boolean},
            {"eyeTrackingNoticeShown", boolean},
            {"accessibilityPrompted", boolean},
            {"trackingLog", boolean},
        };
        for (const auto& [key, value] : registeredDefaults()) {
            all.emplace(key, platform::kindOf(value));
        }
        return all;
    }();
    return kinds;
}

Settings& Settings::shared() {
    auto& c = configuration();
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
    defaults.registerDefaults(registeredDefaults());
    auto readBool = [&](const char* key) {
        return defaults.boolValue(key).value_or(registeredBool(key));
    };
    // As the control would have written it; a non-finite number reads as the default.
    auto readDouble = [&](const char* key, const SettingRange& range) {
        const auto stored = defaults.doubleValue(key);
        return stored ? range.nearest(*stored) : registeredDouble(key);
    };
    enabled.set(readBool("enabled"));
    dwellMs.set(readDouble("dwellMs", dwellMsRange));
    switchPoint.set(readDouble("switchPoint", switchPointRange));
    focusWithinScreen.set(readBool("focusWithinScreen"));
    withinDwellMs.set(readDouble("withinDwellMs", withinDwellMsRange));
    pauseWhileTyping.set(readBool("pauseWhileTyping"));
    typingGraceSeconds.set(readDouble("typingGraceSeconds", typingGraceSecondsRange));
    allowClick.set(readBool("allowClick"));
    showGazeDot.set(readBool("showGazeDot"));
    learnFromClicks.set(readBool("learnFromClicks"));
    cameraID.set(defaults.stringValue("cameraID").value_or(""));
    if (auto data = defaults.dataValue("hotKey")) {
        if (auto json = parseJson(textOf(*data))) {
            if (auto combo = hotKeyComboFromJson(*json)) hotKey.set(*combo);
        }
    }
    loadCalibrations();
    if (legacyCalibration_) calibration.set(*legacyCalibration_);
    // Subscribed last: loading writes nothing.
    writeThrough();
}

Settings::~Settings() = default;

void Settings::writeThrough() {
    auto boolean = [&](Published<bool>& setting, std::string key) {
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
    writers_.push_back(hotKey.subscribe([this](const HotKeyCombo& v) {
        if (auto data = dataOf(hotKeyComboToJson(v))) defaults.setData("hotKey", std::move(*data));
    }));
    writers_.push_back(
        calibration.subscribe([this](const CalibrationTable& set) { keepCalibration(set); }));
}

// One bad record must not cost every other calibration: the table is decoded camera by camera
// and display by display, and only what fails is dropped (it goes at the next write).
void Settings::loadCalibrations() {
    if (auto data = defaults.dataValue("calibrationsByCamera.v1")) {
        if (auto json = parseJson(textOf(*data)); json && json->is_object()) {
            for (const auto& [camera, value] : json->items()) {
                if (auto set = decodeSet(value)) {
                    calibrations_.emplace(
                        camera, std::make_shared<const CalibrationTable>(std::move(*set)));
                }
            }
        }
    }
    if (auto data = defaults.dataValue("calibration.v4")) {
        if (auto json = parseJson(textOf(*data))) legacyCalibration_ = decodeSet(*json);
    }
}

void Settings::setActiveCamera(const std::string& uniqueID) {
    if (activeCamera_ == uniqueID) return;
    CalibrationTable set;
    if (auto it = calibrations_.find(uniqueID); it != calibrations_.end()) {
        set = *it->second;
    } else if (legacyCalibration_) {
        set = *legacyCalibration_;
        movingLegacy_ = true;
    }
    activeCamera_ = uniqueID;
    calibration.set(std::move(set));
    movingLegacy_ = false;
}

// Encoding every camera's set takes milliseconds, so the store does it on its saving thread, from
// sets that are never changed once kept. Whether it can be encoded is decided here, though: a set
// without a stored form is not kept, what is stored stays, and so does our copy of it. Every set
// kept before was checked the same way, or decoded from what was stored.
void Settings::keepCalibration(const CalibrationTable& set) {
    if (!activeCamera_) return;
    if (!platform::isValidUtf8(*activeCamera_) || !isEncodable(set)) return;
    calibrations_[*activeCamera_] = std::make_shared<const CalibrationTable>(set);
    defaults.setDataLazily("calibrationsByCamera.v1", [sets = calibrations_] {
        nlohmann::json json = nlohmann::json::object();
        for (const auto& [camera, cameraSet] : sets) {
            auto value = toJson(*cameraSet);
            if (!value) return std::optional<platform::Data>();
            json[camera] = std::move(*value);
        }
        return dataOf(json);
    });
    if (movingLegacy_) {
        legacyCalibration_.reset();
        defaults.remove("calibration.v4");
        movingLegacy_ = false;
    }
}

void Settings::applyLoginItemDefault() {
    if (defaults.boolValue("loginItemDefaultApplied").value_or(false)) return;
    // Marked first: a registration that fails is not tried again on later launches.
    defaults.setBool("loginItemDefaultApplied", true);
    loginItems_.registerApp();
}

}  // namespace orvanti
