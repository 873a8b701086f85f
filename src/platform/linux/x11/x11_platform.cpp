#include "platform/linux/x11_platform.h"

#include <QCoreApplication>

namespace orvanti::native {

std::unique_ptr<X11Platform> X11Platform::open(Executor& main, const Clock& clock,
                                               const std::string& display) {
    auto connection = X11Connection::open(display);
    if (!connection) return nullptr;
    return std::unique_ptr<X11Platform>(new X11Platform(std::move(connection), main, clock));
}

X11Platform::X11Platform(std::unique_ptr<X11Connection> connection, Executor& main,
                         const Clock& clock)
    : connection_(std::move(connection)),
      desktop_(*connection_),
      windowServer_(desktop_),
      workspace_(desktop_),
      accessibility_(desktop_),
      trust_(*connection_),
      displays_(*connection_),
      hotKey_(*connection_, main),
      systemEvents_(*connection_, clock),
      sessionEvents_(QDBusConnection::systemBus(), QDBusConnection::sessionBus(),
                     QCoreApplication::applicationPid(),
                     [this](platform::SystemEvent e) { systemEvents_.fire(e); }) {}

}  // namespace orvanti::native
