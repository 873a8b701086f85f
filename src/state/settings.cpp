#include "state/settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "tracking/tracking_log.h"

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

// How a setting of each kind is kept in the store: the kind of value under its key, its read
// (none when the key holds nothing usable) and its write.
template <class T>
struct StoredForm;

template <>
struct StoredForm<bool> {
    static constexpr auto kind = platform::ValueKind::boolean;
    static std::optional<bool> read(const platform::Defaults& store, std::string_view key) {
        return store.boolValue(key);
    }
    static void write(platform::Defaults& store, std::string_view key, bool v) {
        store.setBool(key, v);
    }
};

template <>
struct StoredForm<double> {
    static constexpr auto kind = platform::ValueKind::number;
    // A non-finite number reads as none.
    static std::optional<double> read(const platform::Defaults& store, std::string_view key) {
        return store.doubleValue(key);
    }
    // A non-finite number has no stored form (it would read back as absent and bring back the
    // default), so it never replaces the value already stored.
    static void write(platform::Defaults& store, std::string_view key, double v) {
        if (std::isfinite(v)) store.setDouble(key, v);
    }
};

template <>
struct StoredForm<std::string> {
    static constexpr auto kind = platform::ValueKind::string;
    static std::optional<std::string> read(const platform::Defaults& store, std::string_view key) {
        return store.stringValue(key);
    }
    static void write(platform::Defaults& store, std::string_view key, const std::string& v) {
        store.setString(key, v);
    }
};

// The combination's JSON.
template <>
struct StoredForm<HotKeyCombo> {
    static constexpr auto kind = platform::ValueKind::data;
    static std::optional<HotKeyCombo> read(const platform::Defaults& store, std::string_view key) {
        auto data = store.dataValue(key);
        if (!data) return std::nullopt;
        auto json = parseJson(textOf(*data));
        return json ? hotKeyComboFromJson(*json) : std::nullopt;
    }
    static void write(platform::Defaults& store, std::string_view key, const HotKeyCombo& v) {
        if (auto data = dataOf(hotKeyComboToJson(v))) store.setData(key, std::move(*data));
    }
};

// One setting: where it is kept, which member it is, and its default.
template <class T>
struct Setting {
    std::string_view key;
    Published<T> Settings::*member;
    // What the setting is while its key holds nothing usable.
    T fallback;
    // A number's control's range: a stored number reads as the nearest value it offers, the value
    // the control would have written.
    std::optional<SettingRange> range = std::nullopt;

    T read(const platform::Defaults& store) const {
        auto stored = StoredForm<T>::read(store, key);
        if (!stored) return fallback;
        if constexpr (std::is_same_v<T, double>) {
            if (range) return range->nearest(*stored);
        }
        return *stored;
    }
};

// Every setting with a key of its own. Reading at launch, the defaults registered with the store,
// the write-through and the stored kinds all walk this table, in its order.
const auto& settingTable() {
    using S = Settings;
    static const auto table = std::tuple{
        Setting<bool>{"enabled", &S::enabled, true},
        Setting<double>{"dwellMs", &S::dwellMs, 300.0, S::dwellMsRange},
        Setting<double>{"switchPoint", &S::switchPoint, 0.5, S::switchPointRange},
        Setting<bool>{"focusWithinScreen", &S::focusWithinScreen, true},
        Setting<double>{"withinDwellMs", &S::withinDwellMs, 200.0, S::withinDwellMsRange},
        Setting<bool>{"pauseWhileTyping", &S::pauseWhileTyping, true},
        Setting<double>{"typingGraceSeconds", &S::typingGraceSeconds, 2.0,
                        S::typingGraceSecondsRange},
        Setting<bool>{"allowClick", &S::allowClick, true},
        Setting<bool>{"showGazeDot", &S::showGazeDot, false},
        Setting<bool>{"learnFromClicks", &S::learnFromClicks, true},
        Setting<std::string>{"cameraID", &S::cameraID, ""},
        Setting<HotKeyCombo>{"hotKey", &S::hotKey, HotKeyCombo{}},
    };
    return table;
}

template <class F>
void forEachSetting(F&& f) {
    std::apply([&](const auto&... setting) { (f(setting), ...); }, settingTable());
}

// The core's flags, stored as booleans.
struct Flag {
    std::string_view key;
    StoredFlag Settings::*member;
};
constexpr Flag flagTable[] = {
    {"onboardingCompleted", &Settings::onboardingCompleted},
    {"eyeTrackingNoticeShown", &Settings::eyeTrackingNoticeShown},
    {"accessibilityPrompted", &Settings::accessibilityPrompted},
    {"loginItemDefaultApplied", &Settings::loginItemDefaultApplied},
};

// Each camera's calibrations; the older single set, read to hand it to the first camera.
constexpr std::string_view calibrationsKey = "calibrationsByCamera.v1";
constexpr std::string_view legacyCalibrationKey = "calibration.v4";

// The switches' and numbers' defaults answer reads of the store itself for keys that hold
// nothing; they are never written to storage.
const std::map<std::string, platform::DefaultsValue>& registeredDefaults() {
    static const auto table = [] {
        std::map<std::string, platform::DefaultsValue> all;
        forEachSetting([&]<class T>(const Setting<T>& setting) {
            if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, double>) {
                all.emplace(setting.key, platform::DefaultsValue(setting.fallback));
            }
        });
        return all;
    }();
    return table;
}

}  // namespace

const std::map<std::string, platform::ValueKind, std::less<>>& Settings::storedKinds() {
    using enum platform::ValueKind;
    static const std::map<std::string, platform::ValueKind, std::less<>> kinds = [] {
        std::map<std::string, platform::ValueKind, std::less<>> all{
            {std::string(calibrationsKey), data},
            {std::string(legacyCalibrationKey), data},
            {std::string(TrackingLog::switchKey), boolean},
        };
        forEachSetting([&]<class T>(const Setting<T>& setting) {
            all.emplace(setting.key, StoredForm<T>::kind);
        });
        for (const auto& flag : flagTable) all.emplace(flag.key, boolean);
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
    forEachSetting(
        [this](const auto& setting) { (this->*setting.member).set(setting.read(defaults)); });
    for (const auto& flag : flagTable) {
        auto& member = this->*flag.member;
        member.store_ = &defaults;
        member.key_ = flag.key;
    }
    loadCalibrations();
    if (legacyCalibration_) calibration.set(*legacyCalibration_);

    // Subscribed last: loading writes nothing.
    forEachSetting([this]<class T>(const Setting<T>& setting) {
        writers_.push_back((this->*setting.member).subscribe([this, key = setting.key](const T& v) {
            StoredForm<T>::write(defaults, key, v);
        }));
    });
    writers_.push_back(
        calibration.subscribe([this](const CalibrationTable& set) { keepCalibration(set); }));
}

Settings::~Settings() = default;

// One bad record must not cost every other calibration: the table is decoded camera by camera
// and display by display, and only what fails is dropped (it goes at the next write).
void Settings::loadCalibrations() {
    if (auto data = defaults.dataValue(calibrationsKey)) {
        if (auto json = parseJson(textOf(*data)); json && json->is_object()) {
            for (const auto& [camera, value] : json->items()) {
                if (auto set = decodeSet(value)) {
                    calibrations_.emplace(
                        camera, std::make_shared<const CalibrationTable>(std::move(*set)));
                }
            }
        }
    }
    if (auto data = defaults.dataValue(legacyCalibrationKey)) {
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
    defaults.setDataLazily(calibrationsKey, [sets = calibrations_] {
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
        defaults.remove(legacyCalibrationKey);
        movingLegacy_ = false;
    }
}

void Settings::applyLoginItemDefault() {
    if (loginItemDefaultApplied()) return;
    // Marked first: a registration that fails is not tried again on later launches.
    loginItemDefaultApplied.set(true);
    loginItems_.registerApp();
}

}  // namespace orvanti
