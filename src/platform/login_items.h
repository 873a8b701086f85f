#pragma once

namespace orvanti::platform {

// What the login-item service says about this application.
enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

// Starting this application when the user logs in.
class LoginItems {
public:
    virtual ~LoginItems() = default;
    virtual LoginItemStatus status() const = 0;
    // Each returns false when the system refused; callers re-read status() to show the truth.
    virtual bool registerApp() = 0;
    virtual bool unregisterApp() = 0;
};

}  // namespace orvanti::platform
