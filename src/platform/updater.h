#pragma once

namespace orvanti::platform {

// Checking for a newer version of the program, as the user asks from the menu. Main thread.
class Updater {
public:
    virtual ~Updater() = default;
    virtual void checkForUpdates() = 0;
};

}  // namespace orvanti::platform
