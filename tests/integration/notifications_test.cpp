// Desktop notifications against a stand-in notification server on a private D-Bus daemon: what
// is sent to the server for each capability, replacement by identifier, and which signals count
// as the user's responses.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QProcess>
#include <QTimer>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/linux/session/desktop_notifications.h"
#include "private_bus.h"

namespace orvanti::testing {

// The notification server, as far as the program uses it.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
    };

    QStringList capabilities;
    std::vector<Call> calls;
    uint nextId = 41;

public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString&, uint replacesId, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap&, int) {
        calls.push_back({replacesId, summary, body, actions});
        return replacesId != 0 ? replacesId : nextId++;
    }
    void CloseNotification(uint) {}
};

namespace {

using platform::NotificationResponse;

class Notifications : public PrivateBus {
protected:
    void TearDown() override {
        notifications.reset();
        PrivateBus::TearDown();
    }

    // Registers the stand-in server and makes the client with the categories of the program.
    void startServer(QStringList capabilities) {
        server.capabilities = std::move(capabilities);
        auto connection = bus("server");
        ASSERT_TRUE(connection.registerService("org.freedesktop.Notifications"));
        ASSERT_TRUE(connection.registerObject("/org/freedesktop/Notifications", &server,
                                              QDBusConnection::ExportAllSlots));
    }
    void makeClient() {
        notifications = std::make_unique<session::DesktopNotifications>(bus("client"));
        notifications->setCategories({{"drift", {"recalibrate", "Recalibrate"}},
                                      {"newDisplay", {"calibrate", "Calibrate"}}});
        notifications->setResponseHandler(
            [this](const NotificationResponse& r) { responses.push_back(r); });
    }

    // A signal of the notification interface, sent from the named connection; returns once the
    // daemon has routed it and the client has had the chance to handle it.
    void emitSignal(const char* from, const char* name, const QVariantList& arguments) {
        auto connection = bus(from);
        auto signal = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                 "org.freedesktop.Notifications", name);
        signal.setArguments(arguments);
        ASSERT_TRUE(connection.send(signal));
        connection.interface()->isServiceRegistered("org.freedesktop.DBus");
        // The client's own round trip: everything the daemon sent it before is handled after.
        bool answered = false;
        notifications->requestAuthorization([&](bool) { answered = true; });
        ASSERT_TRUE(waitUntil([&] { return answered; }));
    }

    FakeNotificationServer server;
    std::unique_ptr<session::DesktopNotifications> notifications;
    std::vector<NotificationResponse> responses;
};

TEST_F(Notifications, AuthorisedOnlyWhileAServerAnswers) {
    makeClient();
    std::vector<bool> answers;
    notifications->requestAuthorization([&](bool granted) { answers.push_back(granted); });
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 1; }));
    EXPECT_FALSE(answers[0]);
    notifications->add("drift-A", "Orvanti accuracy dropped", "body", "drift");

    startServer({"body"});
    notifications->requestAuthorization([&](bool granted) { answers.push_back(granted); });
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }));
    EXPECT_TRUE(answers[1]);
    EXPECT_TRUE(server.calls.empty()) << "a notification without a server is dropped, not kept";
}

TEST_F(Notifications, ReplacementEscapingActionsAndResponsesWithEveryCapability) {
    startServer({"body", "body-markup", "actions"});
    makeClient();
    notifications->add("drift-A", "Orvanti accuracy dropped", "Focus often misses on <Dell & Co>.",
                       "drift");
    notifications->add("new-B", "New display found", "Calibrate B.", "newDisplay");
    ASSERT_TRUE(waitUntil([&] { return server.calls.size() == 2; }));
    notifications->add("drift-A", "Orvanti accuracy dropped", "again", "drift");
    ASSERT_TRUE(waitUntil([&] { return server.calls.size() == 3; }));

    const auto& first = server.calls[0];
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(first.summary, "Orvanti accuracy dropped");
    EXPECT_EQ(first.body, "Focus often misses on &lt;Dell &amp; Co&gt;.");
    EXPECT_EQ(first.actions, (QStringList{"default", "Open", "recalibrate", "Recalibrate"}));
    EXPECT_EQ(server.calls[1].replacesId, 0u);
    EXPECT_EQ(server.calls[1].actions, (QStringList{"default", "Open", "calibrate", "Calibrate"}));
    EXPECT_EQ(server.calls[2].replacesId, 41u) << "the same identifier replaces";

    // Only the server's signals, for our notifications and our actions, are responses.
    emitSignal("impostor", "ActionInvoked", {41u, QString("recalibrate")});
    emitSignal("server", "ActionInvoked", {999u, QString("default")});
    emitSignal("server", "ActionInvoked", {41u, QString("something-else")});
    EXPECT_TRUE(responses.empty());
    emitSignal("server", "ActionInvoked", {41u, QString("recalibrate")});
    emitSignal("server", "ActionInvoked", {42u, QString("default")});
    EXPECT_EQ(responses, (std::vector<NotificationResponse>{{"drift-A", "drift", "recalibrate"},
                                                            {"new-B", "newDisplay", "default"}}));

    // A closed notification is forgotten: the next one with its identifier is new.
    emitSignal("impostor", "NotificationClosed", {41u, 2u});
    notifications->add("drift-A", "t", "b", "drift");
    ASSERT_TRUE(waitUntil([&] { return server.calls.size() == 4; }));
    EXPECT_EQ(server.calls[3].replacesId, 41u) << "an impostor cannot close ours";
    emitSignal("server", "NotificationClosed", {41u, 2u});
    notifications->add("drift-A", "t", "b", "drift");
    ASSERT_TRUE(waitUntil([&] { return server.calls.size() == 5; }));
    EXPECT_EQ(server.calls[4].replacesId, 0u);
}

TEST_F(Notifications, PlainServersGetPlainBodiesAndNoActions) {
    startServer({"body"});
    makeClient();
    // From another thread, as an authorisation answer may arrive: handed to the main thread.
    std::thread other([&] {
        notifications->add("new-B", "New display found", "Calibrate <B> & C.", "newDisplay");
    });
    other.join();
    ASSERT_TRUE(waitUntil([&] { return server.calls.size() == 1; }));
    EXPECT_EQ(server.calls[0].body, "Calibrate <B> & C.");
    EXPECT_TRUE(server.calls[0].actions.isEmpty());
}

}  // namespace
}  // namespace orvanti::testing

#include "notifications_test.moc"
