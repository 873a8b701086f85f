#pragma once

#include <gtest/gtest.h>

#include <QApplication>

namespace orvanti::testing {

// The one QApplication of a widget test process, made on first use, with the platform the
// environment names (offscreen for unit tests, the X server for integration tests).
inline QApplication* widgetApplication() {
    static int argc = 1;
    static char name[] = "orvanti-test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    EXPECT_NE(app, nullptr) << "a QCoreApplication was made first; widgets need a QApplication";
    return app;
}

}  // namespace orvanti::testing
