#pragma once

#include <vector>

#include "core/clock.h"
#include "core/manual_executor.h"
#include "platform/app_services.h"
#include "platform/sim/alerts.h"
#include "platform/sim/app_info.h"
#include "platform/sim/camera.h"
#include "platform/sim/defaults.h"
#include "platform/sim/desktop.h"
#include "platform/sim/display_source.h"
#include "platform/sim/eye_network.h"
#include "platform/sim/face_analyzer.h"
#include "platform/sim/file_saver.h"
#include "platform/sim/gaze_dot_view.h"
#include "platform/sim/hot_key_service.h"
#include "platform/sim/login_items.h"
#include "platform/sim/notifications.h"
#include "platform/sim/permissions.h"
#include "platform/sim/screen_lookup.h"
#include "platform/sim/status_item.h"
#include "platform/sim/system_events.h"
#include "platform/sim/system_log.h"
#include "platform/sim/updater.h"

namespace orvanti::sim {

// A whole simulated desktop in virtual time: owns one simulation of every service and the bundle
// that refers to them. The camera queue is a second manual executor on the same clock, so
// advancing the clock runs both in time order. Every piece stays reachable for the test to script
// and inspect; `services` is what the core is given.
struct Services {
    // Two side-by-side 1920 × 1080 screens ("LEFT", "RIGHT") unless others are given.
    explicit Services(std::vector<platform::Screen> screens = defaultScreens());
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    static std::vector<platform::Screen> defaultScreens();

    ManualClock clock;
    ManualExecutor main{clock};
    ManualExecutor cameraQueue{clock};

    Desktop desktop;
    AccessibilityTrust accessibilityTrust;
    DisplaySource displaySource;
    HotKeyService hotKey{main};
    SystemEvents systemEvents{clock};
    Defaults defaults;
    LoginItems loginItems;
    CameraSystem cameras;
    CameraAccess cameraAccess;
    FaceAnalyzer faceAnalyzer;
    // Each network made for the core, for the test to script; owned by the core.
    std::vector<EyeNetwork*> eyeNetworks;
    SystemLog systemLog;

    Notifications notifications;
    StatusItem statusItem;
    Alerts alerts;
    FileSaver fileSaver{alerts};
    Updater updater;
    AppInfo appInfo;
    GazeDotView gazeDot{displaySource};
    ScreenLookup screenLookup{displaySource};

    orvanti::AppServices services;
};

}  // namespace orvanti::sim
