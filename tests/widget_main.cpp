// The main of every widget test program: the application object exists before the first test
// and outlives the last, on a fixed offscreen screen layout with fixed fonts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWheelEvent>
#include <QWidget>
#include <cstdio>

#include "widget_testing.h"

namespace orvanti::testing {

QString saveScreenshot(QWidget& widget, const QString& name) {
    const QString dir = QStringLiteral(ORVANTI_BINARY_DIR "/screenshots");
    if (!QDir().mkpath(dir)) {
        ADD_FAILURE() << "cannot make " << dir.toStdString();
        return {};
    }
    QString path = dir + "/" + name + ".png";
    if (!widget.grab().save(path, "PNG")) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return {};
    }
    return path;
}

QScreen* screenNamed(const QString& name) {
    for (auto* screen : QGuiApplication::screens()) {
        if (screen->name() == name) return screen;
    }
    return nullptr;
}

bool wheel(QWidget& widget, int notches) {
    const QPointF centre = QRectF(widget.rect()).center();
    QWheelEvent event(centre, widget.mapToGlobal(centre), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
    return event.isAccepted();
}

}  // namespace orvanti::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);

    // The offscreen platform, told its screens by a file; a run that names another platform
    // (to watch the widgets on a real display) keeps it.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        qputenv("QT_QPA_PLATFORM",
                "offscreen:configfile=" ORVANTI_SOURCE_DIR "/tests/offscreen_screens.json");
    }
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));

    if (!QFontDatabase::families().contains(QLatin1String(orvanti::testing::fontFamily))) {
        std::fprintf(stderr, "%s is not installed (fonts-dejavu-core)\n",
                     orvanti::testing::fontFamily);
        return 1;
    }
    QFont font(QString::fromLatin1(orvanti::testing::fontFamily));
    font.setPixelSize(orvanti::testing::fontPixelSize);
    font.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(font);

    return RUN_ALL_TESTS();
}
