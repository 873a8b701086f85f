// The overall status and what follows from it: whether the camera runs, the status item's symbol
// and line, the eye reading; what another camera resets; and the status menu.
#include <fmt/format.h>

#include <algorithm>

#include "app/app_delegate.h"
#include "platform/permissions.h"
#include "tracking/iris_tracker.h"

namespace orvanti {

namespace {

using Kind = AppDelegate::Status::Kind;
using platform::CameraAuthorization;
using platform::Permissions;

// Characters, not bytes: a key such as "§" is one character in two bytes of UTF-8.
std::size_t characterCount(const std::string& text) {
    // Each byte is counted unless it is a UTF-8 continuation byte (top two bits 10), so a
    // multi-byte character counts once: "§" gives 1, and "F5" gives 2.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Only ASCII A–Z are lowered. Every other byte, including each byte of a multi-byte UTF-8
// character, is kept as it is, so the text stays valid UTF-8.
std::string lowerCased(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

CalibrationTable AppDelegate::connectedCalibration() const {
    return FramePipeline::connectedCalibration(settings_.calibration(), displays_);
}

// Counts stored calibrations whose key matches the uuid of a connected display. Each stored entry
// counts at most once, however many displays share its uuid.
std::size_t AppDelegate::connectedCalibrationCount() const {
    const auto& stored = settings_.calibration();
    return static_cast<std::size_t>(std::count_if(stored.begin(), stored.end(), [&](const auto& e) {
        return std::any_of(displays_.begin(), displays_.end(),
                           [&](const Display& d) { return d.uuid == e.first; });
    }));
}

// The checks run in a fixed order and the first match wins. A paused program reports paused even
// without permissions, and a locked screen hides a camera error.
AppDelegate::Status AppDelegate::status() const {
    if (!settings_.enabled()) return {Kind::paused, {}};
    if (!Permissions::isTrusted()) return {Kind::needsAccessibility, {}};
    const auto camera = Permissions::cameraStatus();
    if (camera == CameraAuthorization::restricted || camera == CameraAuthorization::denied) {
        return {Kind::needsCamera, {}};
    }
    if (displays_.empty()) return {Kind::noDisplay, {}};
    const bool withinScreen = settings_.focusWithinScreen();
    // A single display only counts as usable when focus within the screen is on.
    if (displays_.size() == 1 && !withinScreen) return {Kind::oneDisplay, {}};
    const std::size_t calibrated = connectedCalibrationCount();
    // Example: with two displays, one calibrated and focus within the screen off, calibration is
    // still needed. With that setting on, one calibrated display is enough to go on.
    if (calibrated == 0 || (calibrated == 1 && displays_.size() > 1 && !withinScreen)) {
        return {Kind::calibrationNeeded, {}};
    }
    if (screenLocked_) return {Kind::locked, {}};
    // Only this status carries a message: the camera's own error text.
    if (const auto& error = camera_.error()) return {Kind::cameraFailed, *error};
    return {Kind::tracking, {}};
}

// The status is computed once here, and the camera, icon and text all follow that same value.
void AppDelegate::refresh() {
    const auto current = status();
    camera_.updateCamera(cameraWanted(current));
    updateIcon(current);
    state_.statusText = statusText(current);

    // The eye network runs while a calibration may record it, or while a calibration made with it
    // is in use.
    bool iris = windows_.calibration() != nullptr;
    // When no calibration window is open, the eye network runs only if some connected display's
    // calibration was stored with the tracker's current eye signal.
    if (!iris) {
        const auto signal = IrisTracker::signal();
        for (const auto& [uuid, cal] : connectedCalibration()) {
            if (cal.storedEyeSignal() == signal) iris = true;
        }
    }
    tracker_->setIrisEnabled(iris);

    notifyEyeTrackingOnce(current);
    // Trust polling starts on each refresh that finds accessibility missing.
    if (current.is(Kind::needsAccessibility)) startTrustPolling();

    // Some status areas open the menu they were given last without asking for a new one.
    if (!statusItem_.announcesMenuOpening()) menuNeedsUpdate();
}

// The calibration window wants the camera whatever the status is. Otherwise the camera runs while
// tracking, while retrying after a camera error, or on the onboarding calibration page once access
// is authorized.
bool AppDelegate::cameraWanted(const Status& current) const {
    // Work posted before the quit still runs on the way out: it must not open the camera again.
    if (quitting_) return false;
    if (windows_.calibration()) return true;
    if (current.is(Kind::tracking)) return true;
    if (current.is(Kind::cameraFailed) && settings_.enabled()) return true;
    return windows_.onboardingOnCalibrationPage() &&
           Permissions::cameraStatus() == CameraAuthorization::authorized;
}

// The pipeline restarts with the focused display's uuid, or with none when no display holds the
// focused window.
void AppDelegate::restartClassifier() {
    const auto focused = focus_.focusedDisplay(displays_);
    pipeline_.restart(focused ? std::optional<std::string>(focused->uuid) : std::nullopt);
}

// The eye symbol appears only while tracking with no drifted and no uncalibrated displays.
// Permission, calibration and camera problems show a warning, and idle states show a slash.
void AppDelegate::updateIcon(const Status& current) {
    namespace symbol = platform::status_symbol;
    const char* icon = symbol::warning;
    switch (current.kind) {
        case Kind::tracking:
            icon = state_.driftedDisplays().empty() && uncalibratedDisplays().empty()
                       ? symbol::eye
                       : symbol::warning;
            break;
        case Kind::needsAccessibility:
        case Kind::needsCamera:
        case Kind::calibrationNeeded:
        case Kind::cameraFailed:
            icon = symbol::warning;
            break;
        case Kind::paused:
        case Kind::noDisplay:
        case Kind::oneDisplay:
        case Kind::locked:
            icon = symbol::slash;
            break;
    }
    statusItem_.setIcon(icon);
}

std::string AppDelegate::statusText(const Status& current) const {
    switch (current.kind) {
        case Kind::paused:
            return "Paused";
        case Kind::needsAccessibility:
            return "Needs Accessibility permission";
        case Kind::needsCamera:
            return "Needs Camera permission";
        case Kind::noDisplay:
            return "Idle — no display";
        case Kind::oneDisplay:
            return "Idle — one display; turn on window focus in Settings";
        // The missing displays are named only when some connected calibration exists. With none at
        // all, the plain text is used.
        case Kind::calibrationNeeded: {
            const auto missing = uncalibratedNames();
            if (missing && !connectedCalibration().empty()) {
                return "Needs calibration — " + *missing;
            }
            return "Needs calibration";
        }
        case Kind::locked:
            return "Idle — screen locked";
        case Kind::cameraFailed:
            return "Camera error: " + current.message;
        case Kind::tracking:
            break;
    }
    // Tracking text goes by priority: uncalibrated displays first, then drift, a changed layout,
    // the display being faced, then a missing face. For example, a drifted display hides the
    // facing line.
    if (auto missing = uncalibratedNames()) {
        return *missing + " not calibrated yet — calibrate it to include it";
    }
    if (auto drifted = driftedNames()) return "Accuracy dropped on " + *drifted + " — recalibrate";
    if (state_.layoutChanged()) return "Screen layout changed — recalibrate if focus misses";
    if (const auto& facing = state_.gazeDisplay()) return "Tracking — facing " + *facing;
    if (!state_.pose()) return "Tracking — looking for your face";
    return "Tracking";
}

// After a camera change, every connected display's drift is reset and the drifted list is emptied.
// The layout check runs again.
void AppDelegate::cameraSwitched(const platform::CameraDevice& camera, bool notify) {
    state_.driftedDisplays = std::vector<std::string>{};
    std::vector<std::string> uuids;
    for (const auto& d : displays_) uuids.push_back(d.uuid);
    drift_.reset(uuids);
    checkLayout();
    // The new camera is announced only after onboarding, with displays connected and no
    // calibration matching them.
    if (notify && settings_.onboardingCompleted() && !displays_.empty() &&
        connectedCalibration().empty()) {
        notifyNewCamera(camera.name);
    }
}

platform::MenuModel AppDelegate::statusMenu() {
    using platform::KeyEquivalent;
    using platform::MenuItem;
    namespace mod = platform::hot_key_modifier;

    const auto current = status();
    platform::MenuModel menu;
    auto& items = menu.items;
    // Each menu action calls a member function through weakly(), so the item keeps only a weak
    // hold on this delegate.
    auto action = [this](void (AppDelegate::*method)()) {
        return weakly([this, method] { (this->*method)(); });
    };
    auto windowAction = [this](void (WindowController::*method)()) {
        return weakly([this, method] { (windows_.*method)(); });
    };

    items.push_back(MenuItem::makeLabel(statusText(current)));
    if (const auto& failure = settings_.defaults.saveFailure().value()) {
        items.push_back(MenuItem::makeLabel("Settings not saved: " + *failure));
    }
    if (settingsNotice_) items.push_back(MenuItem::makeLabel(*settingsNotice_));
    items.push_back(MenuItem::makeSeparator());

    const auto& combo = settings_.hotKey();
    // This default is an empty key with no modifiers, used when the hot key cannot be shown as a
    // menu key.
    KeyEquivalent pauseKey{"", 0};
    // The hot key becomes the item's key only when it is exactly one character: "§" qualifies,
    // "F5" does not. It is lowered first.
    if (characterCount(combo.key) == 1) pauseKey = {lowerCased(combo.key), combo.modifiers};
    items.push_back(MenuItem::makeItem(settings_.enabled() ? "Pause Tracking" : "Resume Tracking",
                                       action(&AppDelegate::togglePaused), pauseKey));

    if (current.is(Kind::needsAccessibility)) {
        items.push_back(MenuItem::makeItem("Grant Accessibility Access…",
                                           action(&AppDelegate::requestAccessibility)));
    } else if (current.is(Kind::needsCamera)) {
        items.push_back(
            MenuItem::makeItem("Grant Camera Access…", action(&AppDelegate::openCameraSettings)));
    }

    const auto calibrated = connectedCalibration();
    const auto missing = uncalibratedNames();
    // With some displays missing and others calibrated, the menu offers both calibrating the
    // missing ones and recalibrating all. Otherwise it offers one item.
    if (missing && !calibrated.empty()) {
        items.push_back(MenuItem::makeItem("Calibrate " + *missing + "…",
                                           windowAction(&WindowController::calibrateMissing)));
        items.push_back(MenuItem::makeItem("Recalibrate All…",
                                           windowAction(&WindowController::startCalibration)));
    } else {
        const auto signal = IrisTracker::signal();
        // This is true when any connected calibration was stored with an eye signal other than the
        // tracker's current one.
        const bool otherSignal = std::any_of(
            calibrated.begin(), calibrated.end(),
            [&](const auto& entry) { return entry.second.storedEyeSignal() != signal; });
        std::string title = "Recalibrate…";
        // The title goes by priority: calibration needed, then drift, then a different eye signal,
        // else the plain title.
        if (current.is(Kind::calibrationNeeded)) {
            title = "Calibrate Now…";
        } else if (!state_.driftedDisplays().empty()) {
            title = "Recalibrate — Accuracy Dropped…";
        } else if (otherSignal) {
            title = "Recalibrate for Eye Tracking…";
        }
        items.push_back(
            MenuItem::makeItem(title, windowAction(&WindowController::startCalibration)));
    }

    items.push_back(MenuItem::makeItem("Settings…", windowAction(&WindowController::showSettings),
                                       KeyEquivalent{",", mod::command}));
    items.push_back(
        MenuItem::makeItem("Welcome Guide…", windowAction(&WindowController::showOnboarding)));
    items.push_back(
        MenuItem::makeItem("Check for Updates…", action(&AppDelegate::checkForUpdates)));
    items.push_back(MenuItem::makeItem("Save Diagnostics…", action(&AppDelegate::saveDiagnostics)));
    items.push_back(MenuItem::makeSeparator());
    items.push_back(MenuItem::makeItem("Quit Orvanti", action(&AppDelegate::terminate),
                                       KeyEquivalent{"q", mod::command}));
    return menu;
}

// The whole menu is rebuilt from the current status and settings, not patched in place.
void AppDelegate::menuNeedsUpdate() {
    statusItem_.setMenu(statusMenu());
}

// The change callback is registered before the check, so a status area that appears or leaves
// later is still reported.
void AppDelegate::watchTray() {
    statusItem_.setTrayChanged(weakly([this] { trayChanged(); }));
    if (statusItem_.trayAvailable()) return;
    services_.systemLog.write(
        "app", fmt::format("No status area (system tray) yet; waiting {} s for one", trayWait));
    waitForTray();
}

void AppDelegate::waitForTray() {
    // If the wait ends with still no status area, the settings window opens so the program can be
    // reached.
    trayWaitTimer_ = services_.main.after(trayWait, [this] {
        if (statusItem_.trayAvailable()) return;
        // Without a status area the menu cannot be reached: the settings window stands in, and
        // starting the program again brings it back.
        services_.systemLog.write("app",
                                  "No status area (system tray) on this desktop; opening the "
                                  "settings window instead");
        windows_.showSettings();
    });
}

void AppDelegate::trayChanged() {
    // When the status area leaves, the same wait starts again. If the area is back in time, the
    // timer is cancelled below.
    if (!statusItem_.trayAvailable()) {
        // A panel that restarts is back within the wait; one that was quit leaves the settings
        // window in its place.
        services_.systemLog.write(
            "app",
            fmt::format("The status area (system tray) went away; waiting {} s for it", trayWait));
        waitForTray();
        return;
    }
    // The cancelled timer no longer opens the settings window, since the menu can be reached
    // again.
    trayWaitTimer_.cancel();
    services_.systemLog.write("app", "A status area (system tray) came; the status item is there");
    // It may be one that shows the menu it was given last without asking first.
    menuNeedsUpdate();
}

// The refresh makes the new state take effect: pausing gives the paused status, which stops the
// camera and changes the icon and text.
void AppDelegate::togglePaused() {
    settings_.enabled = !settings_.enabled();
    refresh();
}

// The program is brought forward before the updater's check.
void AppDelegate::checkForUpdates() {
    services_.workspace.activateSelf();
    services_.updater.checkForUpdates();
}

}  // namespace orvanti
