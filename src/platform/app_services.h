#pragma once

#include <functional>
#include <memory>

#include "core/clock.h"
#include "core/executor.h"
#include "platform/accessibility.h"
#include "platform/accessibility_trust.h"
#include "platform/alerts.h"
#include "platform/app_info.h"
#include "platform/camera.h"
#include "platform/camera_access.h"
#include "platform/defaults.h"
#include "platform/display_source.h"
#include "platform/eye_network.h"
#include "platform/face_analyzer.h"
#include "platform/file_saver.h"
#include "platform/gaze_dot_view.h"
#include "platform/hot_key_service.h"
#include "platform/login_items.h"
#include "platform/notifications.h"
#include "platform/screen_lookup.h"
#include "platform/status_item.h"
#include "platform/system_events.h"
#include "platform/system_log.h"
#include "platform/updater.h"
#include "platform/window_server.h"
#include "platform/workspace.h"

namespace orvanti {

// Every service the application core uses, by reference, so the composition root can hand it the
// desktop's services and tests any mix of real and simulated ones. Everything referred to must
// outlive the core.
struct AppServices {
    const Clock& clock;
    // The main thread's queue, and the camera's serial queue.
    Executor& main;
    Executor& cameraQueue;

    platform::WindowServer& windowServer;
    platform::Workspace& workspace;
    platform::Accessibility& accessibility;
    const platform::AccessibilityTrust& accessibilityTrust;
    platform::DisplaySource& displaySource;
    platform::HotKeyService& hotKey;
    platform::SystemEvents& systemEvents;
    platform::Defaults& defaults;
    platform::LoginItems& loginItems;
    platform::CameraSystem& cameras;
    platform::CameraAccess& cameraAccess;
    platform::FaceAnalyzer& faceAnalyzer;
    // A new, unloaded eye network for the eye-landmark reader, which owns it.
    std::function<std::unique_ptr<platform::EyeNetwork>()> makeEyeNetwork;
    platform::SystemLog& systemLog;

    platform::Notifications& notifications;
    platform::StatusItem& statusItem;
    platform::Alerts& alerts;
    platform::FileSaver& fileSaver;
    platform::Updater& updater;
    platform::AppInfo& appInfo;
    platform::GazeDotView& gazeDot;
    platform::ScreenLookup& screenLookup;
};

}  // namespace orvanti
