/*
 * Draws a scaled-down plan of the connected displays, highlights the faced one and marks the gaze
 * point with a dot. DisplayMapLayout::of turns display bounds and the widget size into a scale, an
 * offset and tiles, and DisplayMap rebuilds that layout from its stored inputs on each paint. Two
 * tweens animate changes: highlight_ cross-fades the old and new faced tiles, and dot_ glides the
 * dot from dotFrom_ to point_.
 */
#include "ui/display_map.h"

#include <QPainter>
#include <algorithm>
#include <utility>

#include "widgets/card.h"
#include "widgets/shadow.h"
#include "widgets/theme.h"

namespace orvanti {

namespace {

constexpr double margin = 10;
constexpr double gap = 6;

Point lerp(Point a, Point b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

}  // namespace

DisplayMapLayout DisplayMapLayout::of(const std::vector<Display>& displays, QSizeF size,
                                      const std::optional<std::string>& facing,
                                      const std::optional<Point>& point) {
    DisplayMapLayout layout;
    std::optional<QRectF> all;
    for (const auto& d : displays) {
        const QRectF r(d.bounds.minX(), d.bounds.minY(), d.bounds.width(), d.bounds.height());
        all = all ? all->united(r) : r;
    }
    const QRectF u = all.value_or(QRectF());
    if (all && u.width() > 0 && u.height() > 0) {
        // Example: two 1920×1080 displays side by side in a 400×200 widget give a 3840×1080 union
        // and a scale of min(380/3840, 180/1080) ≈ 0.099.
        layout.scale = std::min((size.width() - 2 * margin) / u.width(),
                                (size.height() - 2 * margin) / u.height());
    }
    const double s = layout.scale;
    // Centres the scaled union and cancels its top-left corner, which can be negative; in the
    // example the offset is (10, about 46.6).
    layout.offset = {(size.width() - u.width() * s) / 2 - u.left() * s,
                     (size.height() - u.height() * s) / 2 - u.top() * s};
    for (const auto& d : displays) {
        // Each tile is its scaled display shrunk by gap and centred on the display's mapped
        // centre, which leaves 3 pixels on every side; in the example each display becomes about
        // 184×101.
        const QSizeF tile(d.bounds.width() * s - gap, d.bounds.height() * s - gap);
        const QPointF centre = layout.map(d.bounds.center());
        layout.tiles.push_back({d.uuid, d.name,
                                QRectF(centre - QPointF(tile.width(), tile.height()) / 2, tile),
                                facing && *facing == d.uuid});
    }
    if (point) layout.dot = layout.map(*point);
    return layout;
}

DisplayMap::DisplayMap(QWidget* parent)
    : QWidget(parent),
      highlight_(
          Curve::spring(0.3), [this] { update(); }, this),
      dot_(
          Curve::spring(0.15), [this] { update(); }, this) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    highlight_.jumpTo(1);
    dot_.jumpTo(1);
}

void DisplayMap::setDisplays(std::vector<Display> displays) {
    if (displays == displays_) return;
    displays_ = std::move(displays);
    update();
}

void DisplayMap::setFacing(std::optional<std::string> uuid) {
    if (uuid == facing_) return;
    // The old faced display is kept so that paintEvent can fade it out while the new one fades in
    // as highlight_ runs from 0 to 1.
    previousFacing_ = std::exchange(facing_, std::move(uuid));
    highlight_.jumpTo(0);
    highlight_.setTarget(1);
}

void DisplayMap::setPoint(std::optional<Point> point) {
    if (point == point_) return;
    // Example: dotFrom_ (0, 0), point_ (100, 0) and dot_ at 0.5 make the new start (50, 0), which
    // is the spot drawn at that moment.
    if (point && point_) {
        // Glide on from wherever the dot is drawn now.
        dotFrom_ = lerp(dotFrom_, *point_, dot_.value());
        point_ = point;
        dot_.jumpTo(0);
        dot_.setTarget(1);
    } else {
        point_ = point;
        if (point) dotFrom_ = *point;
        dot_.jumpTo(1);
        update();
    }
}

DisplayMapLayout DisplayMap::layoutNow() const {
    return DisplayMapLayout::of(displays_, QSizeF(size()), facing_, point_);
}

std::optional<QPointF> DisplayMap::dotCenter() const {
    if (!point_) return std::nullopt;
    // Interpolates in global coordinates and only then maps through the current layout, so the dot
    // keeps its place if the widget is resized mid-glide.
    return layoutNow().map(lerp(dotFrom_, *point_, dot_.value()));
}

void DisplayMap::finishAnimations() {
    highlight_.finish();
    dot_.finish();
}

void DisplayMap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto layout = layoutNow();
    const double h = highlight_.value();
    for (const auto& tile : layout.tiles) {
        // faced runs from 0 to 1: the new faced tile follows h and the previous one follows 1 - h,
        // so at h = 0.25 they are 0.25 and 0.75 of the way to the accent look.
        double faced = 0;
        if (facing_ && tile.uuid == *facing_)
            faced = h;
        else if (previousFacing_ && tile.uuid == *previousFacing_)
            faced = 1 - h;
        const double line = 1 + faced;
        paintRoundedBox(painter, tile.rect, 10, mix(Theme::surfaceMuted, Theme::accentSoft, faced),
                        mix(Theme::border, Theme::accent, faced), line);
        const bool strong = faced >= 0.5;
        painter.setFont(themeFont(10, strong ? QFont::DemiBold : QFont::Normal));
        painter.setPen(mix(Theme::inkSecondary, Theme::accent, faced));
        painter.drawText(tile.rect.adjusted(6, 6, -6, -6), Qt::AlignBottom | Qt::AlignHCenter,
                         QString::fromStdString(tile.name));
    }
    if (const auto centre = dotCenter()) {
        const QRectF dot(*centre - QPointF(dotSize, dotSize) / 2, QSizeF(dotSize, dotSize));
        paintShadow(painter, dot, dotSize / 2, {withOpacity(Theme::accent, 0.4), 5, {0, 0}});
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(Theme::accent);
        painter.drawEllipse(dot);
    }
}

}  // namespace orvanti
