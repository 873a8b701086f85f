#include "platform/sim/services.h"

#include <memory>

namespace orvanti::sim {

std::vector<platform::Screen> Services::defaultScreens() {
    return {DisplaySource::screen(1, "uuid-left", "LEFT", Rect(0, 0, 1920, 1080)),
            DisplaySource::screen(2, "uuid-right", "RIGHT", Rect(1920, 0, 1920, 1080))};
}

Services::Services(std::vector<platform::Screen> screens)
    : displaySource(std::move(screens)),
      services{clock,
               main,
               cameraQueue,
               desktop,
               desktop,
               desktop,
               accessibilityTrust,
               displaySource,
               hotKey,
               systemEvents,
               defaults,
               loginItems,
               cameras,
               cameraAccess,
               faceAnalyzer,
               [this] {
                   auto network = std::make_unique<EyeNetwork>();
                   eyeNetworks.push_back(network.get());
                   return network;
               },
               systemLog,
               notifications,
               statusItem,
               alerts,
               fileSaver,
               updater,
               appInfo,
               gazeDot,
               screenLookup} {}

}  // namespace orvanti::sim
