#pragma once

#include <QCoreApplication>

namespace orvanti::testing {

// The one application object of a test process, made on first use: Qt's event loop, timers and
// socket notifiers need one. Every test that needs it asks here, so the order tests run in
// never matters.
inline QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "orvanti-test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    return *QCoreApplication::instance();
}

}  // namespace orvanti::testing
