#pragma once

#include <algorithm>
#include <optional>

namespace orvanti {

// Global display coordinates: origin at the top-left corner of the main display, y growing down.
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point o, Size s) : origin(o), size(s) {}
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    Point center() const { return {midX(), midY()}; }
    double area() const { return isEmpty() ? 0.0 : size.width * size.height; }
    bool isEmpty() const { return !(size.width > 0) || !(size.height > 0); }

    // Half-open: the left and top edges are inside, the right and bottom edges are not.
    bool contains(Point p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }

    // The overlap, or none when the two share no area (rects that only touch share none).
    std::optional<Rect> intersection(const Rect& other) const {
        const double x0 = std::max(minX(), other.minX());
        const double y0 = std::max(minY(), other.minY());
        const double x1 = std::min(maxX(), other.maxX());
        const double y1 = std::min(maxY(), other.maxY());
        if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }
    double intersectionArea(const Rect& other) const {
        auto overlap = intersection(other);
        return overlap ? overlap->area() : 0.0;
    }

    // Grown by dx on the left and right and dy on the top and bottom (negative values shrink).
    Rect insetBy(double dx, double dy) const {
        return Rect(origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy);
    }

    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace orvanti
