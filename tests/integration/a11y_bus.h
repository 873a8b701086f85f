#pragma once

// A private session bus with an accessibility bus on it, started once per test process and
// stopped at exit. Applications the tests start inherit it through the environment.
#include <unistd.h>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdlib>

#include "private_bus.h"

namespace orvanti::testing {

class A11yBus {
public:
    // Once DISPLAY names the test's X server, the bus is also announced there, as a desktop
    // session's launcher announces it: Qt 5 programs read the address from the root window, and
    // without it their bridge registers before its connection is up and never shows a tree.
    static bool ensure() {
        static A11yBus bus;
        if (bus.ready_) bus.announce();
        return bus.ready_;
    }

private:
    A11yBus() {
        const auto bus = forkSessionBus();
        if (!bus) return;
        daemonPid_ = bus->pid;
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address.toLocal8Bit());
        qputenv("NO_AT_BRIDGE", "0");
        // The launcher puts the bus's socket in the runtime directory, at a path every launcher
        // of the user shares: each test process gets its own.
        if (!runtime_.isValid()) return;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime_.path());
        // Announced on this session bus only: with a display the launcher also writes its address
        // to the X server's root window, where it outlives this process and sends the next test
        // process's accessibility to a bus that is gone.
        environment.remove("DISPLAY");
        // A launcher of an earlier process on this display (a program under test started one
        // with the display) may have left its address there: it would win over ours.
        if (qEnvironmentVariableIsSet("DISPLAY")) {
            QProcess::execute("xprop", {"-root", "-remove", "AT_SPI_BUS"});
        }
        launcher_.setProcessEnvironment(environment);
        // In a process group of its own, which its bus daemon and registry join.
        launcher_.setChildProcessModifier([] { ::setpgid(0, 0); });
        launcher_.start("/usr/libexec/at-spi-bus-launcher", {"--launch-immediately"});
        if (!launcher_.waitForStarted(5000)) return;
        // Ready once the launcher owns its name on the session bus; polled, bounded. Asking the
        // launcher itself before then would have the bus start another one, outside the group.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            QProcess ask;
            ask.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                    "string:org.a11y.Bus"});
            if (ask.waitForFinished(5000) &&
                QString::fromLocal8Bit(ask.readAllStandardOutput()).contains("boolean true")) {
                ready_ = true;
                return;
            }
        }
    }
    void announce() {
        const QString display = qEnvironmentVariable("DISPLAY");
        if (display.isEmpty() || display == announced_) return;
        QProcess ask;
        ask.start("dbus-send", {"--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                                "/org/a11y/bus", "org.a11y.Bus.GetAddress"});
        if (!ask.waitForFinished(5000)) return;
        const QString address = QString::fromLocal8Bit(ask.readAllStandardOutput()).trimmed();
        if (address.isEmpty()) return;
        if (QProcess::execute("xprop", {"-root", "-format", "AT_SPI_BUS", "8s", "-set",
                                        "AT_SPI_BUS", address}) == 0) {
            announced_ = display;
        }
    }

    ~A11yBus() {
        // The address would outlive the bus on the display, and send the next test process's
        // programs to a bus that is gone.
        if (!announced_.isEmpty() && qEnvironmentVariable("DISPLAY") == announced_) {
            // At exit, maybe after the application object: no Qt here.
            [[maybe_unused]] const int status =
                std::system("xprop -root -remove AT_SPI_BUS >/dev/null 2>&1");
        }
        // The launcher leaves its bus daemon running when it ends: the whole group goes, at once
        // (a test bus keeps nothing worth a clean shutdown).
        if (const auto group = static_cast<pid_t>(launcher_.processId()); group > 0) {
            ::kill(-group, SIGKILL);
        }
        launcher_.waitForFinished(2000);
        if (daemonPid_ > 0) ::kill(daemonPid_, SIGTERM);
    }

    QTemporaryDir runtime_;
    QProcess launcher_;
    int daemonPid_ = 0;
    bool ready_ = false;
    QString announced_;  // the display the bus is announced on
};

}  // namespace orvanti::testing
