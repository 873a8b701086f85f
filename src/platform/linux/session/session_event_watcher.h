#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

#include "platform/system_events.h"

namespace orvanti::session {

// Lock, unlock, sleep and wake of the session, from logind on the system bus (sleep, and the
// session's locked hint) and the desktop's screen saver on the session bus. Signals count only
// from the owner of the service's well-known name, never from any client that sends one.
// Reports on the thread of the connections' event loop (the main thread).
class SessionEventWatcher final : public QObject {
    Q_OBJECT

public:
    using Report = std::function<void(platform::SystemEvent)>;

    // pid: the process whose login session is watched (this one, outside tests).
    SessionEventWatcher(QDBusConnection system, QDBusConnection session, qint64 pid, Report report);

private slots:
    void prepareForSleep(bool start);
    void screenSaverActiveChanged(bool active);
    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                  const QStringList& invalidated);

private:
    void watchSession(const QString& path);

    QDBusConnection system_;
    Report report_;
};

}  // namespace orvanti::session
