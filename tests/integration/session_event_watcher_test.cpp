// Lock and sleep events over a private D-Bus daemon that stands in for both the system and the
// session bus: signals from the services' owners count, the same signals from others do not.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <vector>

#include "platform/linux/session/session_event_watcher.h"
#include "private_bus.h"

namespace orvanti::testing {

// logind's manager, as far as the watcher asks it.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    // Counts GetSessionByPID calls; the test waits for it to reach 1, which shows the watcher has
    // asked for its session before any signal is sent.
    int asked = 0;

public slots:
    // Every pid gets session _31, the path the test's PropertiesChanged signals come from; the pid
    // argument is ignored.
    QDBusObjectPath GetSessionByPID(uint) {
        ++asked;
        return QDBusObjectPath("/org/freedesktop/login1/session/_31");
    }
};

namespace {

using platform::SystemEvent;

class SessionEvents : public PrivateBus {
protected:
    // Sends a signal from the given connection, so the test chooses which sender it comes from. A
    // failed send ends only this helper, not the calling test.
    static void emitSignal(QDBusConnection& from, const char* path, const char* interface,
                           const char* name, const QVariantList& arguments) {
        auto signal = QDBusMessage::createSignal(path, interface, name);
        signal.setArguments(arguments);
        ASSERT_TRUE(from.send(signal));
        // A round trip to the daemon: it has routed the signal before anything sent later.
        from.interface()->isServiceRegistered("org.freedesktop.DBus");
    }
};

TEST_F(SessionEvents, SleepLockAndScreenSaverSignalsFromTheirOwnersOnly) {
    auto services = bus("services");
    ASSERT_TRUE(services.isConnected());
    FakeLogind logind;
    ASSERT_TRUE(services.registerService("org.freedesktop.login1"));
    ASSERT_TRUE(services.registerService("org.freedesktop.ScreenSaver"));
    ASSERT_TRUE(services.registerObject("/org/freedesktop/login1", &logind,
                                        QDBusConnection::ExportAllSlots));
    auto impostor = bus("impostor");

    std::vector<SystemEvent> seen;
    auto watcherBus = bus("watcher");
    // The one connection serves as both the system bus and the session bus; 4242 is the pid the
    // watcher passes to GetSessionByPID.
    session::SessionEventWatcher watcher(watcherBus, watcherBus, 4242,
                                         [&](SystemEvent e) { seen.push_back(e); });
    ASSERT_TRUE(waitUntil([&] { return logind.asked == 1; }));

    const char* manager = "org.freedesktop.login1.Manager";
    const char* session = "/org/freedesktop/login1/session/_31";
    const char* properties = "org.freedesktop.DBus.Properties";
    // The impostor's PrepareForSleep(false) would be didWake. Waiting for one event after the
    // owner's true, and then checking that the list starts with willSleep, shows the impostor's
    // signal was dropped.
    emitSignal(impostor, "/org/freedesktop/login1", manager, "PrepareForSleep", {false});
    emitSignal(services, "/org/freedesktop/login1", manager, "PrepareForSleep", {true});
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    emitSignal(services, "/org/freedesktop/login1", manager, "PrepareForSleep", {false});
    emitSignal(services, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
               "ActiveChanged", {true});
    // LockedHint on the User interface adds nothing: four events in all. They are willSleep,
    // didWake, screenLocked from ScreenSaver's ActiveChanged, and screenUnlocked from the Session
    // interface's LockedHint false.
    emitSignal(
        services, session, properties, "PropertiesChanged",
        {QString("org.freedesktop.login1.User"), QVariantMap{{"LockedHint", true}}, QStringList{}});
    emitSignal(services, session, properties, "PropertiesChanged",
               {QString("org.freedesktop.login1.Session"), QVariantMap{{"LockedHint", false}},
                QStringList{}});
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 4; }));
    EXPECT_EQ(seen, (std::vector{SystemEvent::willSleep, SystemEvent::didWake,
                                 SystemEvent::screenLocked, SystemEvent::screenUnlocked}));
}

}  // namespace
}  // namespace orvanti::testing

#include "session_event_watcher_test.moc"
