/*
 * Builds the simulated desktop. Each simulation is a member, and the AppServices bundle binds
 * references to those members, so the bundle is valid only while this Services lives, which is why
 * it cannot be copied.
 */
#include "platform/sim/services.h"

#include <memory>

namespace orvanti::sim {

// Screen 2 starts at x 1920, where screen 1 ends, so the two sit side by side with no gap.
std::vector<platform::Screen> Services::defaultScreens() {
    return {DisplaySource::screen(1, "uuid-left", "LEFT", Rect(0, 0, 1920, 1080)),
            DisplaySource::screen(2, "uuid-right", "RIGHT", Rect(1920, 0, 1920, 1080))};
}

// services is declared last, so every member it refers to is already constructed when its
// initialisers bind them; desktop serves as window server, workspace and accessibility at once.
Services::Services(std::vector<platform::Screen> screens)
    : displaySource(std::move(screens)),
      services{.clock = clock,
               .main = main,
               .cameraQueue = cameraQueue,
               .windowServer = desktop,
               .workspace = desktop,
               .accessibility = desktop,
               .accessibilityTrust = accessibilityTrust,
               .displaySource = displaySource,
               .hotKey = hotKey,
               .systemEvents = systemEvents,
               .defaults = defaults,
               .loginItems = loginItems,
               .cameras = cameras,
               .cameraAccess = cameraAccess,
               .faceAnalyzer = faceAnalyzer,
               .makeEyeNetwork =
                   [this] {
                       // Each call makes a fresh network and hands ownership to the caller; the
                       // raw pointer kept in eyeNetworks lets the test script it and is valid only
                       // while the core keeps that network.
                       auto network = std::make_unique<EyeNetwork>();
                       eyeNetworks.push_back(network.get());
                       return network;
                   },
               .systemLog = systemLog,
               .notifications = notifications,
               .statusItem = statusItem,
               .alerts = alerts,
               .fileSaver = fileSaver,
               .updater = updater,
               .appInfo = appInfo,
               .gazeDot = gazeDot,
               .screenLookup = screenLookup} {}

}  // namespace orvanti::sim
