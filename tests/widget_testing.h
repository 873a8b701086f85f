#pragma once

// What every widget test program shares (tests/widget_main.cpp runs them): one QApplication on the
// offscreen platform with the screens of tests/offscreen_screens.json, named like the simulated
// display handles ("SIM-1" at 0,0 and "SIM-2" at 1920,0, both 1920 × 1080), and DejaVu Sans as
// the application font, so that renders look the same on every machine.
#include <QString>

class QScreen;
class QWidget;

namespace orvanti::testing {

// The application font's family and the pixel size of text that sets none.
inline constexpr const char* fontFamily = "DejaVu Sans";
inline constexpr int fontPixelSize = 13;

// Writes the widget as it is drawn now to <build>/screenshots/NAME.png for a person to look at;
// returns the file's path, or an empty string (and a test failure) when it could not be written.
QString saveScreenshot(QWidget& widget, const QString& name);

// The offscreen screen of that name; null when there is none.
QScreen* screenNamed(const QString& name);

// One notch of a mouse wheel over the widget's centre (up for a positive count); whether some
// widget took it.
bool wheel(QWidget& widget, int notches);

}  // namespace orvanti::testing
