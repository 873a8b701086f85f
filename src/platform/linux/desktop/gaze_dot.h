#pragma once

#include <QColor>
#include <QPoint>
#include <functional>
#include <memory>
#include <optional>

#include "core/geometry.h"
#include "platform/gaze_dot_view.h"

class QScreen;
class QWidget;

namespace orvanti::desktop {

// The gaze dot: a 26-pixel circle (the accent colour at 70 % under a white ring) in a frameless,
// translucent window that bypasses the window manager (so no window list shows it), lets every
// click through to the window below and never takes focus. Made at first use. Coordinates are
// X11 root pixels, like every frame on the desktop. Main thread only; needs a QApplication.
//
// Without a compositor a window's alpha is not blended with what lies below, so the translucent
// dot would show as its premultiplied colour, a dark green disc: then it is drawn opaque in the
// accent colour, kept round by the window's shape. `composited` says which, asked each time the
// dot appears; without it the dot takes a compositor for granted.
class GazeDot final : public platform::GazeDotView {
public:
    explicit GazeDot(QColor accent, std::function<bool()> composited = {});
    ~GazeDot() override;
    GazeDot(const GazeDot&) = delete;
    GazeDot& operator=(const GazeDot&) = delete;

    void show(Point at) override;
    void hide() override;

    // The dot's window; null before its first use.
    QWidget* window() const;
    // Its frame in root pixels while shown.
    std::optional<Rect> frame() const;
    // The colour of the disc as drawn now (the ring aside): translucent or opaque.
    QColor fill() const;

private:
    class Window;
    QColor accent_;
    std::function<bool()> composited_;
    std::unique_ptr<Window> window_;
};

// Root pixels and Qt's logical coordinates: each screen keeps its top-left corner and scales the
// rest by its device pixel ratio.
QScreen* screenAtPixel(Point p);
QPointF logicalFromPixel(QScreen& screen, Point p);
Point pixelFromLogical(QScreen& screen, QPointF p);

}  // namespace orvanti::desktop
