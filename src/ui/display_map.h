#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "platform/display_source.h"
#include "widgets/animation.h"

namespace orvanti {

// Where the display map puts everything for a size: the displays' union scaled to fit with a
// 10-pixel margin and centred, one tile per display 6 pixels smaller than its scaled bounds (so
// neighbours show a gap), and the gaze dot at the scaled point.
struct DisplayMapLayout {
    struct Tile {
        std::string uuid;
        std::string name;
        QRectF rect;
        bool faced = false;
    };

    double scale = 1;
    QPointF offset;
    std::vector<Tile> tiles;
    std::optional<QPointF> dot;

    static DisplayMapLayout of(const std::vector<Display>& displays, QSizeF size,
                               const std::optional<std::string>& facing,
                               const std::optional<Point>& point);
    QPointF map(Point global) const {
        return {global.x * scale + offset.x(), global.y * scale + offset.y()};
    }
};

// A miniature of the connected displays that highlights the one faced and shows the gaze point.
// It fills whatever size its parent gives it.
class DisplayMap : public QWidget {
    Q_OBJECT

public:
    static constexpr double dotSize = 14;

    explicit DisplayMap(QWidget* parent = nullptr);

    void setDisplays(std::vector<Display> displays);
    void setFacing(std::optional<std::string> uuid);
    void setPoint(std::optional<Point> point);

    DisplayMapLayout layoutNow() const;
    // The dot's centre as drawn now (it glides to a new point); none when there is no point.
    std::optional<QPointF> dotCenter() const;
    void finishAnimations();

    QSize sizeHint() const override { return {400, 200}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Display> displays_;
    std::optional<std::string> facing_;
    std::optional<std::string> previousFacing_;
    std::optional<Point> point_;
    Point dotFrom_;
    Tween highlight_;  // 0 … 1 from the previous faced display to the new one
    Tween dot_;        // 0 … 1 from dotFrom_ to point_
};

}  // namespace orvanti
