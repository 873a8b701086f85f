#pragma once

#include <functional>
#include <string>
#include <vector>

namespace orvanti::platform {

// The one action a notification category offers besides clicking the notification itself.
struct NotificationAction {
    std::string identifier;
    std::string title;
    friend bool operator==(const NotificationAction&, const NotificationAction&) = default;
};

struct NotificationCategory {
    std::string identifier;
    NotificationAction action;
    friend bool operator==(const NotificationCategory&, const NotificationCategory&) = default;
};

// What the user did with one of this program's notifications.
struct NotificationResponse {
    // The identifier the notification was added with.
    std::string notificationIdentifier;
    std::string categoryIdentifier;
    // The category's action identifier, or defaultActionIdentifier for a click on the
    // notification itself.
    std::string actionIdentifier;

    static constexpr const char* defaultActionIdentifier = "default";

    friend bool operator==(const NotificationResponse&, const NotificationResponse&) = default;
};

// The desktop's user notifications. Main thread, except where said otherwise.
class Notifications {
public:
    virtual ~Notifications() = default;

    // Replaces the categories that later notifications may name.
    virtual void setCategories(std::vector<NotificationCategory> categories) = 0;

    // Asks whether notifications may be shown. The answer may arrive on any thread, or before
    // this call returns; callers hand their work to the main executor.
    virtual void requestAuthorization(std::function<void(bool granted)> answer) = 0;

    // Shows a notification at once. A notification added with the identifier of an earlier one
    // that is still shown replaces it. May be called from any thread (the authorisation answer's
    // included); failures are dropped silently.
    virtual void add(const std::string& identifier, const std::string& title,
                     const std::string& body, const std::string& category) = 0;

    // Hears every response to this program's notifications, on the main thread.
    virtual void setResponseHandler(std::function<void(const NotificationResponse&)> handler) = 0;
};

}  // namespace orvanti::platform
