#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/notifications.h"

class QDBusServiceWatcher;

namespace orvanti::session {

// Notifications through the desktop's notification server (org.freedesktop.Notifications on the
// session bus). Notifications may be shown while a server answers; actions are offered where it
// lists "actions", and bodies escaped where it reads markup in them. The server's number of each
// notification is kept by identifier, so a new one with the same identifier replaces the old.
// Signals count only from the server that numbered the notification. Lives on the main thread;
// add() from another thread is handed to it.
class DesktopNotifications final : public QObject, public platform::Notifications {
    Q_OBJECT

public:
    explicit DesktopNotifications(QDBusConnection bus, QObject* parent = nullptr);
    ~DesktopNotifications() override;

    void setCategories(std::vector<platform::NotificationCategory> categories) override;
    // Granted when a notification server answers (one that starts on demand is started).
    void requestAuthorization(std::function<void(bool granted)> answer) override;
    void add(const std::string& identifier, const std::string& title, const std::string& body,
             const std::string& category) override;
    void setResponseHandler(
        std::function<void(const platform::NotificationResponse&)> handler) override;

private slots:
    void actionInvoked(uint id, const QString& action, const QDBusMessage& message);
    void notificationClosed(uint id, uint reason, const QDBusMessage& message);

private:
    struct Request {
        std::string identifier;
        std::string title;
        std::string body;
        std::string category;
    };
    struct Shown {
        uint id = 0;
        std::string category;
    };

    // Asks the server for its capabilities; answer(true) once they are known.
    void askCapabilities(std::function<void(bool)> answer);
    // Sends the next queued notification, one at a time, so that a replacement always knows the
    // number of what it replaces.
    void pump();
    void send(const Request& request);
    // A new server (or none): the numbers and capabilities of the old one mean nothing.
    void forgetServer();
    bool fromServer(const QDBusMessage& message) const;
    const Shown* shownWithId(uint id, std::string* identifier) const;

    QDBusConnection bus_;
    QDBusServiceWatcher* watcher_ = nullptr;
    std::vector<platform::NotificationCategory> categories_;
    std::optional<QStringList> capabilities_;
    bool askingForQueue_ = false;
    std::deque<Request> queue_;
    bool sending_ = false;
    QString owner_;  // the server's unique bus name
    std::map<std::string, Shown> shown_;
    std::function<void(const platform::NotificationResponse&)> handler_;
};

}  // namespace orvanti::session
