#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/executor.h"
#include "core/published.h"
#include "platform/camera.h"
#include "platform/login_items.h"

namespace orvanti {

// The shortcut recorder's key monitor while it records; destroying it removes the monitor.
class KeyMonitor {
public:
    virtual ~KeyMonitor() = default;
};

// What the settings window must keep across redraws that is not a setting: the login-item state
// its switch shows, the cameras its picker offers, the recorder's state and the one open info
// popover. Made once with the window and kept for the life of the process; the camera list
// follows hot-plug by itself for as long as the state lives. Main thread only.
class SettingsUIState {
public:
    // Reads the login-item service and the camera list. Hot-plug notices arrive on any thread and
    // are posted to `main`, which must outlive the state.
    SettingsUIState(platform::LoginItems& loginItems, platform::CameraSystem& cameras,
                    Executor& main);
    ~SettingsUIState();
    SettingsUIState(const SettingsUIState&) = delete;
    SettingsUIState& operator=(const SettingsUIState&) = delete;

    Published<bool> launchAtLogin{false};
    Published<std::vector<platform::CameraDevice>> cameras;
    Published<bool> recordingHotKey{false};
    // The id of the open info popover; none when all are closed.
    Published<std::optional<std::string>> info;
    // Present exactly while the recorder records; changes together with recordingHotKey.
    std::unique_ptr<KeyMonitor> keyMonitor;

    // The services the window reads again whenever it appears.
    bool loginItemEnabled() const;
    std::vector<platform::CameraDevice> connectedCameras() const;
    platform::LoginItems& loginItems() const { return loginItems_; }
    // The main queue, for work that must wait until the current change is stored.
    Executor& main() const { return main_; }

private:
    platform::LoginItems& loginItems_;
    platform::CameraSystem& cameraSystem_;
    Executor& main_;
    // Posted hot-plug work checks this first: it may run after the state is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Subscription hotPlug_;
};

// An info button was pressed: its popover opens, closing any other, or closes when it was open.
void toggleInfo(SettingsUIState& ui, const std::string& id);
// The popover of `id` was dismissed (a click outside, Escape): closes it, and never the popover
// another button opened since.
void dismissInfo(SettingsUIState& ui, const std::string& id);

// A row's popover id: the title followed directly by the hint, so that two rows of the same title
// never share a popover.
std::string rowInfoId(const std::string& title, const std::optional<std::string>& hint);
// A section header's popover id.
std::string sectionInfoId(const std::string& title);

}  // namespace orvanti
