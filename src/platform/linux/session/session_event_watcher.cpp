/*
 * In its constructor, subscribes to logind's PrepareForSleep on the system bus and to
 * ActiveChanged on every listed screen saver on the session bus. It then asks logind, without
 * blocking, which session the pid belongs to; when the answer arrives, watchSession subscribes to
 * PropertiesChanged on that session's object. Each slot turns what it hears into one SystemEvent
 * and passes it to report_, so lock and unlock can arrive from either bus.
 */
#include "platform/linux/session/session_event_watcher.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace orvanti::session {

namespace {

constexpr auto login = "org.freedesktop.login1";
constexpr auto loginPath = "/org/freedesktop/login1";
constexpr auto loginManager = "org.freedesktop.login1.Manager";
constexpr auto loginSession = "org.freedesktop.login1.Session";
constexpr auto properties = "org.freedesktop.DBus.Properties";

// The screen savers of the common desktops: service (also the interface) and object path.
struct ScreenSaver {
    const char* service;
    const char* path;
};
// Every entry is subscribed, since which of them the running desktop provides is never checked.
constexpr ScreenSaver screenSavers[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
    {"org.freedesktop.ScreenSaver", "/ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
    {"org.cinnamon.ScreenSaver", "/org/cinnamon/ScreenSaver"},
    {"org.mate.ScreenSaver", "/org/mate/ScreenSaver"},
    {"org.xfce.ScreenSaver", "/org/xfce/ScreenSaver"},
};

}  // namespace

SessionEventWatcher::SessionEventWatcher(QDBusConnection system, QDBusConnection session,
                                         qint64 pid, Report report)
    : system_(std::move(system)), report_(std::move(report)) {
    // Naming the service makes the bus library accept the signal only from its current owner.
    system_.connect(login, loginPath, loginManager, "PrepareForSleep", this,
                    SLOT(prepareForSleep(bool)));
    for (const auto& saver : screenSavers) {
        session.connect(saver.service, saver.path, saver.service, "ActiveChanged", this,
                        SLOT(screenSaverActiveChanged(bool)));
    }
    // The session's path, asked without waiting: the main loop never blocks on the bus.
    auto call = QDBusMessage::createMethodCall(login, loginPath, loginManager, "GetSessionByPID");
    call << static_cast<quint32>(pid);
    auto* watcher = new QDBusPendingCallWatcher(system_.asyncCall(call), this);
    // With no valid reply, whether from an error or because the pid has no session, LockedHint is
    // never watched; sleep and screen-saver signals still arrive.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isValid()) watchSession(reply.value().path());
        // deleteLater rather than delete, because this watcher is the object emitting finished.
        w->deleteLater();
    });
}

void SessionEventWatcher::watchSession(const QString& path) {
    system_.connect(login, path, properties, "PropertiesChanged", this,
                    SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
}

void SessionEventWatcher::prepareForSleep(bool start) {
    report_(start ? platform::SystemEvent::willSleep : platform::SystemEvent::didWake);
}

void SessionEventWatcher::screenSaverActiveChanged(bool active) {
    report_(active ? platform::SystemEvent::screenLocked : platform::SystemEvent::screenUnlocked);
}

void SessionEventWatcher::sessionPropertiesChanged(const QString& interface,
                                                   const QVariantMap& changed, const QStringList&) {
    // PropertiesChanged arrives for every interface on the session object; only the Session
    // interface carries LockedHint.
    if (interface != loginSession) return;
    auto it = changed.find("LockedHint");
    // A change such as {"Active": true} alone has no LockedHint and reports nothing; a LockedHint
    // that is not a bool is ignored rather than read as false.
    if (it == changed.end() || it->typeId() != QMetaType::Bool) return;
    report_(it->toBool() ? platform::SystemEvent::screenLocked
                         : platform::SystemEvent::screenUnlocked);
}

}  // namespace orvanti::session
