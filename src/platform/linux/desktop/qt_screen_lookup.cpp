/*
 * Maps a Display to a QScreen. It finds the source screen with the display's id, then the Qt
 * screen whose name equals that screen's handle name. topInset converts the gap at the top of that
 * screen's available area into root pixels.
 */
#include "platform/linux/desktop/qt_screen_lookup.h"

#include <QGuiApplication>
#include <QScreen>

namespace orvanti::desktop {

QScreen* QtScreenLookup::screen(const Display& display) const {
    for (const auto& s : source_.screens()) {
        if (s.id != display.id) continue;
        for (auto* screen : QGuiApplication::screens()) {
            if (screen->name().toStdString() == s.handle.name) return screen;
        }
        return nullptr;
    }
    return nullptr;
}

double QtScreenLookup::topInset(const Display& display) const {
    QScreen* s = screen(display);
    if (!s) return 0;
    // A logical inset of 24 at ratio 2 gives 48 root pixels; a zero or negative inset gives 0.
    const int inset = s->availableGeometry().top() - s->geometry().top();
    return inset > 0 ? inset * s->devicePixelRatio() : 0;
}

}  // namespace orvanti::desktop
