#pragma once

// A private session bus with an accessibility bus on it, started once per test process and
// stopped at exit. Applications the tests start inherit it through the environment.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include "private_bus.h"

namespace orvanti::testing {

class A11yBus {
public:
    static bool ensure() {
        static A11yBus bus;
        return bus.ready_;
    }

private:
    A11yBus() {
        const auto bus = forkSessionBus();
        if (!bus) return;
        daemonPid_ = bus->pid;
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address.toLocal8Bit());
        qputenv("NO_AT_BRIDGE", "0");
        launcher_.start("/usr/libexec/at-spi-bus-launcher", {"--launch-immediately"});
        if (!launcher_.waitForStarted(5000)) return;
        // Ready once the launcher answers on the session bus; polled, bounded.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (QProcess::execute("dbus-send", {"--session", "--dest=org.a11y.Bus", "--print-reply",
                                                "/org/a11y/bus", "org.a11y.Bus.GetAddress"}) == 0) {
                ready_ = true;
                return;
            }
        }
    }
    ~A11yBus() {
        launcher_.kill();
        launcher_.waitForFinished(2000);
        if (daemonPid_ > 0) ::kill(daemonPid_, SIGTERM);
    }

    QProcess launcher_;
    int daemonPid_ = 0;
    bool ready_ = false;
};

}  // namespace orvanti::testing
