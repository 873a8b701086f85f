#pragma once

#include "platform/login_items.h"

namespace orvanti::sim {

// The login-item service as a test arranges it: failures can be injected, calls are counted.
class LoginItems final : public platform::LoginItems {
public:
    platform::LoginItemStatus status() const override { return current; }
    bool registerApp() override {
        ++registrations;
        if (failRegister) return false;
        current = platform::LoginItemStatus::enabled;
        return true;
    }
    bool unregisterApp() override {
        ++unregistrations;
        if (failUnregister) return false;
        current = platform::LoginItemStatus::notRegistered;
        return true;
    }

    platform::LoginItemStatus current = platform::LoginItemStatus::notRegistered;
    bool failRegister = false;
    bool failUnregister = false;
    int registrations = 0;
    int unregistrations = 0;
};

}  // namespace orvanti::sim
