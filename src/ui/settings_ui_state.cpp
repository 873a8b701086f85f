/*
 * Keeps the settings window's state that is not a setting. The login-item state and the camera
 * list are read from platform services, and the camera list is read again on each hot-plug notice
 * through the main executor. Alongside them is the id of the single open info popover, which
 * toggle and dismiss switch.
 */
#include "ui/settings_ui_state.h"

#include <utility>

#include "tracking/head_tracker.h"
#include "ui/login_item.h"

namespace orvanti {

SettingsUIState::SettingsUIState(platform::LoginItems& loginItems, platform::CameraSystem& cameras,
                                 Executor& main)
    : loginItems_(loginItems), cameraSystem_(cameras), main_(main) {
    launchAtLogin.set(loginItemEnabled());
    this->cameras.set(connectedCameras());
    // Posted work captures only a weak pointer, so it does nothing once the destructor has reset
    // alive_.
    std::weak_ptr<bool> alive = alive_;
    hotPlug_ = cameraSystem_.observeDevices([alive, &main, this](const platform::CameraEvent&) {
        main.post([alive, this] {
            if (alive.lock()) this->cameras.set(connectedCameras());
        });
    });
}

SettingsUIState::~SettingsUIState() {
    // Waits for a hot-plug call in progress; whatever it posted finds the state gone.
    hotPlug_.cancel();
    alive_.reset();
}

bool SettingsUIState::loginItemEnabled() const {
    return orvanti::loginItemEnabled(loginItems_);
}

std::vector<platform::CameraDevice> SettingsUIState::connectedCameras() const {
    return HeadTracker::availableCameras(cameraSystem_);
}

void toggleInfo(SettingsUIState& ui, const std::string& id) {
    // Opening one id replaces any other, so at most one popover is open.
    if (ui.info() == id) {
        ui.info.set(std::nullopt);
    } else {
        ui.info.set(id);
    }
}

void dismissInfo(SettingsUIState& ui, const std::string& id) {
    if (ui.info() == id) ui.info.set(std::nullopt);
}

std::string rowInfoId(const std::string& title, const std::optional<std::string>& hint) {
    return hint ? title + *hint : title;
}

std::string sectionInfoId(const std::string& title) {
    // The prefix keeps a section's id apart from a row of the same title, e.g. "section:Camera"
    // versus "Camera".
    return "section:" + title;
}

}  // namespace orvanti
