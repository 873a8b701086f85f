/*
 * Scripted notifications, safe across threads. One mutex guards all state, and every callback
 * (authorisation answers and the response handler) runs after the lock is released, so a callback
 * may call back into this object without deadlock. Authorisation requests are either answered at
 * once from autoAnswer_ or parked in pending_ until answerAuthorization(). add() logs every post
 * and keeps one shown_ entry per identifier. respond() and close() remove entries.
 */
#include "platform/sim/notifications.h"

#include <algorithm>

namespace orvanti::sim {

void Notifications::setCategories(std::vector<platform::NotificationCategory> categories) {
    std::lock_guard lock(mutex_);
    categories_ = std::move(categories);
}

void Notifications::requestAuthorization(std::function<void(bool granted)> answer) {
    bool now = false;
    {
        std::lock_guard lock(mutex_);
        ++requests_;
        if (!autoAnswer_) {
            // A null callback is parked as well and skipped when answered.
            pending_.push_back(std::move(answer));
            return;
        }
        now = *autoAnswer_;
    }
    // The value is read under the lock, but the callback is called outside it.
    if (answer) answer(now);
}

void Notifications::answerAuthorization(bool granted) {
    std::vector<std::function<void(bool)>> waiting;
    {
        std::lock_guard lock(mutex_);
        // Swapping empties pending_, so requests made from inside an answer wait for the next call
        // and are not answered in this loop.
        waiting.swap(pending_);
    }
    for (auto& answer : waiting) {
        if (answer) answer(granted);
    }
}

void Notifications::setAutoAnswer(std::optional<bool> granted) {
    std::lock_guard lock(mutex_);
    autoAnswer_ = granted;
}

int Notifications::authorizationRequests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int Notifications::pendingAuthorizations() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(pending_.size());
}

void Notifications::add(const std::string& identifier, const std::string& title,
                        const std::string& body, const std::string& category) {
    std::lock_guard lock(mutex_);
    Posted posted{identifier, title, body, category};
    added_.push_back(posted);
    auto it = std::find_if(shown_.begin(), shown_.end(),
                           [&](const Posted& p) { return p.identifier == identifier; });
    // The same identifier replaces in place and keeps its position: adding A, then B, then A again
    // leaves shown_ as the new A followed by B.
    if (it != shown_.end()) {
        *it = std::move(posted);
    } else {
        shown_.push_back(std::move(posted));
    }
}

void Notifications::setResponseHandler(
    std::function<void(const platform::NotificationResponse&)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<platform::NotificationCategory> Notifications::categories() const {
    std::lock_guard lock(mutex_);
    return categories_;
}

std::vector<Notifications::Posted> Notifications::added() const {
    std::lock_guard lock(mutex_);
    return added_;
}

std::vector<Notifications::Posted> Notifications::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

bool Notifications::respond(const std::string& identifier, const std::string& action) {
    std::function<void(const platform::NotificationResponse&)> handler;
    platform::NotificationResponse response;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(shown_.begin(), shown_.end(),
                               [&](const Posted& p) { return p.identifier == identifier; });
        if (it == shown_.end()) return false;
        response = {identifier, it->category, action};
        // A response dismisses the notification, as on the desktop.
        shown_.erase(it);
        // The handler is copied so it can run outside the lock; a handler set meanwhile does not
        // affect this response.
        handler = handler_;
    }
    if (handler) handler(response);
    return true;
}

void Notifications::close(const std::string& identifier) {
    std::lock_guard lock(mutex_);
    // An identifier that is not shown is ignored.
    std::erase_if(shown_, [&](const Posted& p) { return p.identifier == identifier; });
}

}  // namespace orvanti::sim
