/*
 * Opens the X connection and builds every X11 service on it; returns none when the connection
 * cannot be opened.
 */
#include "platform/linux/x11/x11_platform.h"

namespace orvanti::x11 {

std::unique_ptr<X11Platform> X11Platform::open(Executor& main, const Clock& clock,
                                               const std::string& display) {
    auto connection = X11Connection::open(display);
    if (!connection) return nullptr;
    return std::unique_ptr<X11Platform>(new X11Platform(std::move(connection), main, clock));
}

// Members are built in declaration order, so connection_ and desktop_ exist before the services
// that take references to them.
X11Platform::X11Platform(std::unique_ptr<X11Connection> connection, Executor& main,
                         const Clock& clock)
    : connection_(std::move(connection)),
      desktop_(*connection_, clock),
      windowServer_(desktop_),
      workspace_(desktop_),
      accessibility_(desktop_),
      trust_(*connection_),
      displays_(*connection_),
      hotKey_(*connection_, main),
      systemEvents_(desktop_, clock) {}

}  // namespace orvanti::x11
