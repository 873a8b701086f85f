#pragma once

// D-Bus daemons of the tests' own: one per test with named connections to it, or one session bus
// for a whole test process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "qt_application.h"

namespace orvanti::testing {

// A session daemon that runs on in the background: its address and process id.
struct ForkedBus {
    QString address;
    int pid = 0;
};

inline std::optional<ForkedBus> forkSessionBus() {
    QProcess daemon;
    daemon.start("dbus-daemon", {"--session", "--fork", "--print-address=1", "--print-pid=1"});
    if (!daemon.waitForFinished(10000) || daemon.exitCode() != 0) return std::nullopt;
    const QStringList lines =
        QString::fromLocal8Bit(daemon.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (lines.size() < 2) return std::nullopt;
    return ForkedBus{lines[0].trimmed(), lines[1].trimmed().toInt()};
}

// A daemon for one test, stopped after it; bus() opens named connections that stand for the
// program, the services it talks to and impostors.
class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon.waitForReadyRead(5000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
    }
    void TearDown() override {
        for (const auto& name : names_) QDBusConnection::disconnectFromBus(name);
        daemon.kill();
        daemon.waitForFinished(5000);
    }

    QDBusConnection bus(const char* name) {
        names_.insert(name);
        return QDBusConnection::connectToBus(address, name);
    }

    bool waitUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QTimer wake;
            wake.start(50);  // bounds the wait below; messages wake it sooner
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

    QProcess daemon;
    QString address;

private:
    std::set<QString> names_;
};

}  // namespace orvanti::testing
