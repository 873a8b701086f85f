#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/published.h"
#include "platform/defaults.h"
#include "platform/login_items.h"
#include "state/hot_key_combo.h"
#include "state/setting_range.h"
#include "tracking/calibration_json.h"

namespace orvanti {

class Settings;

// A yes/no the core keeps for itself in the store, false until set. It is read from the store each
// time, so a value written or removed there by other hands is seen at once.
class StoredFlag {
public:
    bool value() const { return store_->boolValue(key_).value_or(false); }
    bool operator()() const { return value(); }
    // Written at once, an unchanged value too.
    void set(bool v) { store_->setBool(key_, v); }

private:
    friend class Settings;
    platform::Defaults* store_ = nullptr;
    std::string_view key_;
};

// The one store of the user's settings and calibrations. Every setting is a Published value with
// its default; every assignment, an unchanged value included, is written through to the
// user-defaults store at once, as it comes: the controls that set a value give its range. What is
// read from the store is held to that range, though: a number setting reads as the nearest value
// its control offers, a non-finite number or a value of another kind as the default. Each camera
// keeps its own calibration set; the active camera's is published. A value with no stored form
// (a non-finite number) is published but never replaces what is stored. Used on the main thread
// only.
class Settings {
public:
    // The ranges of the number settings' controls.
    static constexpr SettingRange dwellMsRange{50, 1000, 50};
    static constexpr SettingRange switchPointRange{0.3, 0.7, 0.05};
    static constexpr SettingRange withinDwellMsRange{50, 1500, 50};
    static constexpr SettingRange typingGraceSecondsRange{1, 10, 0.5};

    // Every key the program keeps in the store, with the kind of its value: the settings, the
    // calibrations, the flags of the core and the tracking log's switch.
    static const std::map<std::string, platform::ValueKind, std::less<>>& storedKinds();

    // The process-wide instance, built on first use from the configured store and login-item
    // service and kept for the life of the process.
    static Settings& shared();
    // Chooses what shared() is built on. Configuring again drops the current instance, so the
    // next shared() loads afresh from the store, as a new launch would (tests). The two must
    // outlive every use of the instance.
    static void configure(platform::Defaults& defaults, platform::LoginItems& loginItems);

    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;
    ~Settings();

    // The store itself.
    platform::Defaults& defaults;

    // Each setting's key, default and stored form are declared once, in the table in
    // settings.cpp; a number's range is one of the constants above.
    Published<bool> enabled;
    Published<double> dwellMs;
    Published<double> switchPoint;
    Published<bool> focusWithinScreen;
    Published<double> withinDwellMs;
    Published<bool> pauseWhileTyping;
    Published<double> typingGraceSeconds;
    Published<bool> allowClick;
    Published<bool> showGazeDot;
    Published<bool> learnFromClicks;
    // The chosen camera's unique id; empty means the automatic choice.
    Published<std::string> cameraID;
    Published<HotKeyCombo> hotKey;
    // The active camera's calibrations by display UUID. An assignment is kept and written only
    // while a camera is active.
    Published<CalibrationTable> calibration;

    // The core's flags: the welcome guide was finished or closed; the notice that eye tracking
    // needs a recalibration was given; the user was asked for the accessibility permission; the
    // login item was registered on the first launch (applyLoginItemDefault()).
    StoredFlag onboardingCompleted;
    StoredFlag eyeTrackingNoticeShown;
    StoredFlag accessibilityPrompted;
    StoredFlag loginItemDefaultApplied;

    // Publishes that camera's set (empty when it has none). The set of the older single-set
    // format goes to the first camera activated that has no set of its own.
    void setActiveCamera(const std::string& uniqueID);
    // Absent until the first setActiveCamera().
    const std::optional<std::string>& activeCamera() const { return activeCamera_; }

    // Registers the application as a login item on its first launch only; a failure is neither
    // reported nor tried again.
    void applyLoginItemDefault();

private:
    // Calibration sets by camera id; a set kept is never changed, so the store may encode it on
    // another thread.
    using CameraSets = std::map<std::string, std::shared_ptr<const CalibrationTable>>;

    Settings(platform::Defaults& defaults, platform::LoginItems& loginItems);

    void loadCalibrations();
    void keepCalibration(const CalibrationTable& set);

    platform::LoginItems& loginItems_;
    // Every camera's set, as last written.
    CameraSets calibrations_;
    std::optional<CalibrationTable> legacyCalibration_;
    std::optional<std::string> activeCamera_;
    // Set while setActiveCamera() hands the older set to a camera: once the table holding it is
    // written, the older key goes.
    bool movingLegacy_ = false;
    std::vector<Subscription> writers_;
};

}  // namespace orvanti
