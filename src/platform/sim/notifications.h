#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/notifications.h"

namespace orvanti::sim {

// Notifications as a test arranges them. Authorisation requests wait until the test answers them,
// as a system prompt waits for the user, unless autoAnswer is set. Every add() is recorded, and
// the notifications on show follow the replacement rule; respond() plays the user's response.
class Notifications final : public platform::Notifications {
public:
    struct Posted {
        std::string identifier;
        std::string title;
        std::string body;
        std::string category;
        friend bool operator==(const Posted&, const Posted&) = default;
    };

    void setCategories(std::vector<platform::NotificationCategory> categories) override;
    void requestAuthorization(std::function<void(bool granted)> answer) override;
    void add(const std::string& identifier, const std::string& title, const std::string& body,
             const std::string& category) override;
    void setResponseHandler(
        std::function<void(const platform::NotificationResponse&)> handler) override;

    // Answers every waiting authorisation request on the calling thread.
    void answerAuthorization(bool granted);
    // Answers later requests at once with this value; none: they wait for answerAuthorization().
    void setAutoAnswer(std::optional<bool> granted);
    int authorizationRequests() const;
    int pendingAuthorizations() const;

    std::vector<platform::NotificationCategory> categories() const;
    // Every add(), oldest first.
    std::vector<Posted> added() const;
    // What is on show, in the order each identifier first appeared.
    std::vector<Posted> shown() const;

    // The user clicks the notification (or chooses the action) of that identifier: the response
    // handler hears it on the calling thread. False when no such notification is shown.
    bool respond(
        const std::string& identifier,
        const std::string& action = platform::NotificationResponse::defaultActionIdentifier);
    // The user closes it without responding.
    void close(const std::string& identifier);

private:
    mutable std::mutex mutex_;
    std::vector<platform::NotificationCategory> categories_;
    std::vector<std::function<void(bool)>> pending_;
    std::optional<bool> autoAnswer_;
    int requests_ = 0;
    std::vector<Posted> added_;
    std::vector<Posted> shown_;
    std::function<void(const platform::NotificationResponse&)> handler_;
};

}  // namespace orvanti::sim
