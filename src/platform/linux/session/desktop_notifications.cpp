/*
 * Shows notifications through the desktop's notification server over D-Bus and turns its action
 * signals back into responses. add() queues a request on the main thread; pump() first asks for
 * the server's capabilities when they are unknown, then send() issues one Notify at a time. Each
 * reply stores the server's id under the request's identifier in shown_, so a later add() with
 * that identifier passes the id as the one to replace. Replies and signals are checked against
 * owner_, the unique bus name of the server that answered; a new owner, seen by the service
 * watcher or by a reply from another sender, clears the owner, ids and capabilities but keeps the
 * queue.
 */
#include "platform/linux/session/desktop_notifications.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QMetaObject>
#include <QThread>
#include <QVariantMap>

namespace orvanti::session {

namespace {

constexpr auto serviceName = "org.freedesktop.Notifications";
constexpr auto objectPath = "/org/freedesktop/Notifications";
constexpr auto interfaceName = "org.freedesktop.Notifications";
constexpr auto defaultAction = platform::NotificationResponse::defaultActionIdentifier;

QString qt(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    // Naming the service makes the bus library pass on signals from its current owner only;
    // the slots also check that the owner is the server that numbered our notifications.
    bus_.connect(serviceName, objectPath, interfaceName, "ActionInvoked", this,
                 SLOT(actionInvoked(uint, QString, QDBusMessage)));
    bus_.connect(serviceName, objectPath, interfaceName, "NotificationClosed", this,
                 SLOT(notificationClosed(uint, uint, QDBusMessage)));
    watcher_ =
        new QDBusServiceWatcher(serviceName, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    // Any change of owner, a server leaving or a new one starting, drops what the old server
    // numbered; queued requests stay.
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString&) { forgetServer(); });
}

DesktopNotifications::~DesktopNotifications() {
    bus_.disconnect(serviceName, objectPath, interfaceName, "ActionInvoked", this,
                    SLOT(actionInvoked(uint, QString, QDBusMessage)));
    bus_.disconnect(serviceName, objectPath, interfaceName, "NotificationClosed", this,
                    SLOT(notificationClosed(uint, uint, QDBusMessage)));
}

void DesktopNotifications::setCategories(std::vector<platform::NotificationCategory> categories) {
    categories_ = std::move(categories);
}

void DesktopNotifications::requestAuthorization(std::function<void(bool granted)> answer) {
    // Asked afresh each time: a server may have started or stopped since.
    askCapabilities(std::move(answer));
}

void DesktopNotifications::askCapabilities(std::function<void(bool)> answer) {
    auto call =
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, "GetCapabilities");
    // The watcher is parented to this object and the connection uses it as context, so the lambda
    // never runs after this object is gone.
    auto* watch = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this,
            [this, answer = std::move(answer)](QDBusPendingCallWatcher* w) {
                // deleteLater rather than delete, since the watcher is still emitting finished.
                w->deleteLater();
                QDBusPendingReply<QStringList> reply = *w;
                const bool ok = reply.isValid();
                if (ok) {
                    const QString sender = reply.reply().service();
                    // Ids and capabilities from another server are dropped before this sender
                    // becomes the owner.
                    if (sender != owner_) forgetServer();
                    owner_ = sender;
                    capabilities_ = reply.value();
                }
                // answer(false) on a failed call leaves the capabilities as they were.
                if (answer) answer(ok);
            });
}

void DesktopNotifications::add(const std::string& identifier, const std::string& title,
                               const std::string& body, const std::string& category) {
    Request request{identifier, title, body, category};
    if (QThread::currentThread() != thread()) {
        // Handed to the main thread; dropped with this object if it goes first.
        QMetaObject::invokeMethod(
            this,
            [this, request = std::move(request)]() mutable {
                queue_.push_back(std::move(request));
                pump();
            },
            Qt::QueuedConnection);
        return;
    }
    queue_.push_back(std::move(request));
    pump();
}

void DesktopNotifications::setResponseHandler(
    std::function<void(const platform::NotificationResponse&)> handler) {
    handler_ = std::move(handler);
}

void DesktopNotifications::pump() {
    // Only one Notify is in flight; adds made meanwhile wait until its reply calls pump() again.
    if (sending_ || queue_.empty()) return;
    if (!capabilities_) {
        // A capabilities request is already pending for the queue; this request just waits in the
        // queue for it.
        if (askingForQueue_) return;
        askingForQueue_ = true;
        askCapabilities([this](bool ok) {
            askingForQueue_ = false;
            if (!ok) {
                // With no server the whole queue is dropped; capabilities_ stays empty, so the
                // next add() asks again.
                queue_.clear();  // no server: nothing can be shown
                return;
            }
            pump();
        });
        return;
    }
    Request next = std::move(queue_.front());
    queue_.pop_front();
    send(next);
}

void DesktopNotifications::send(const Request& request) {
    const bool actions = capabilities_->contains("actions");
    const bool markup = capabilities_->contains("body-markup");

    QStringList actionList;
    if (actions) {
        // The action list alternates identifier and label, so each entry here is a pair: the
        // default action, then "Open".
        actionList << defaultAction << "Open";
        for (const auto& c : categories_) {
            if (c.identifier == request.category) {
                // Only the action of the request's own category is offered; every category entry
                // with that identifier adds its pair.
                actionList << qt(c.action.identifier) << qt(c.action.title);
            }
        }
    }
    const auto it = shown_.find(request.identifier);
    // An id of 0 asks the server for a new notification; otherwise the earlier one with this
    // identifier, say id 7, is replaced.
    const uint replaces = it == shown_.end() ? 0 : it->second.id;
    // Display and camera names come from the devices: never let them read as markup.
    const QString body = markup ? qt(request.body).toHtmlEscaped() : qt(request.body);
    const QVariantMap hints{{"desktop-entry", QStringLiteral("orvanti")}};

    auto call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, "Notify");
    // Arguments in Notify's order: application name, id to replace, icon, summary, body, actions,
    // hints, and -1 to let the server choose the timeout.
    call << QStringLiteral("Orvanti") << replaces << QStringLiteral("orvanti") << qt(request.title)
         << body << actionList << hints << -1;
    sending_ = true;
    auto* watch = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this,
            [this, identifier = request.identifier,
             category = request.category](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                // Cleared on failure too: a failed Notify records no id, and the queue still moves
                // on.
                sending_ = false;
                QDBusPendingReply<uint> reply = *w;
                if (reply.isValid()) {
                    const QString sender = reply.reply().service();
                    if (sender != owner_) forgetServer();
                    owner_ = sender;
                    // The server's id for this identifier, kept with the category so actionInvoked
                    // can tell which actions belong to it.
                    shown_[identifier] = {reply.value(), category};
                }
                pump();
            });
}

void DesktopNotifications::forgetServer() {
    owner_.clear();
    shown_.clear();
    // With capabilities reset, the next pump() asks the server again before sending.
    capabilities_.reset();
}

bool DesktopNotifications::fromServer(const QDBusMessage& message) const {
    // Before any server has answered, owner_ is empty and every signal is ignored.
    return !owner_.isEmpty() && message.service() == owner_;
}

const DesktopNotifications::Shown* DesktopNotifications::shownWithId(
    uint id, std::string* identifier) const {
    // A linear search, since shown_ is keyed by identifier, not by the server's id.
    for (const auto& [name, shown] : shown_) {
        if (shown.id == id) {
            if (identifier) *identifier = name;
            return &shown;
        }
    }
    return nullptr;
}

void DesktopNotifications::actionInvoked(uint id, const QString& action,
                                         const QDBusMessage& message) {
    if (!fromServer(message)) return;
    std::string identifier;
    const Shown* shown = shownWithId(id, &identifier);
    if (!shown) return;  // another program's notification
    const std::string key = action.toStdString();
    // Only the default action or the action of this notification's category becomes a response;
    // any other key is ignored.
    bool known = key == defaultAction;
    for (const auto& c : categories_) {
        if (c.identifier == shown->category && c.action.identifier == key) known = true;
    }
    if (!known) return;
    const platform::NotificationResponse response{identifier, shown->category, key};
    // The handler is copied first, so replacing it from inside the call does not destroy the
    // function that is running.
    if (auto handler = handler_) handler(response);
}

void DesktopNotifications::notificationClosed(uint id, uint, const QDBusMessage& message) {
    if (!fromServer(message)) return;
    std::string identifier;
    // A closed notification is forgotten, so a later add() with its identifier shows a new one
    // instead of replacing it; the reason is not used.
    if (shownWithId(id, &identifier)) shown_.erase(identifier);
}

}  // namespace orvanti::session
