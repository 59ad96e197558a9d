#pragma once
// Points, sizes and rectangles of the widget layer, in points (doubles), and
// the one conversion between a frame in a superview's coordinates (origin at
// the bottom left unless the superview is flipped) and Qt's top-left geometry.
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <cmath>

namespace platform::ui {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width * 0.5; }
    double midY() const { return origin.y + size.height * 0.5; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
    bool isZero() const { return origin.x == 0 && origin.y == 0 && size.width == 0 && size.height == 0; }
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool intersects(const Rect& r) const
    {
        return !isEmpty() && !r.isEmpty() && minX() < r.maxX() && r.minX() < maxX() && minY() < r.maxY() && r.minY() < maxY();
    }
    Rect intersected(const Rect& r) const
    {
        const double x0 = std::max(minX(), r.minX()), y0 = std::max(minY(), r.minY());
        const double x1 = std::min(maxX(), r.maxX()), y1 = std::min(maxY(), r.maxY());
        if (x1 <= x0 || y1 <= y0)
            return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    Rect insetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy}; }
    bool operator==(const Rect&) const = default;
};

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
};

// The centre point of a rectangle.
inline Point midPoint(const Rect& r) { return {r.origin.x + r.size.width * 0.5, r.origin.y + r.size.height * 0.5}; }

// ---------------------------------------------------------------------------
// The single place where the layer's coordinates meet Qt's. A rectangle in a
// container of the given height becomes a top-left rectangle; in a flipped
// container the y axis already runs downwards and only the type changes.
inline QRectF toQtRectF(const Rect& r, double containerHeight, bool containerFlipped)
{
    const double top = containerFlipped ? r.origin.y : containerHeight - r.origin.y - r.size.height;
    return QRectF(r.origin.x, top, r.size.width, r.size.height);
}

inline QRect toQtRect(const Rect& r, double containerHeight, bool containerFlipped)
{
    const QRectF f = toQtRectF(r, containerHeight, containerFlipped);
    // Round the edges, not origin and size apart, so that abutting frames stay abutting.
    const int left = int(std::lround(f.left())), top = int(std::lround(f.top()));
    const int right = int(std::lround(f.left() + f.width())), bottom = int(std::lround(f.top() + f.height()));
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

inline Rect fromQtRect(const QRectF& q, double containerHeight, bool containerFlipped)
{
    const double y = containerFlipped ? q.top() : containerHeight - q.top() - q.height();
    return {q.left(), y, q.width(), q.height()};
}

inline QPointF toQtPoint(Point p, double containerHeight, bool containerFlipped)
{
    return QPointF(p.x, containerFlipped ? p.y : containerHeight - p.y);
}

inline Point fromQtPoint(const QPointF& p, double containerHeight, bool containerFlipped)
{
    return {p.x(), containerFlipped ? p.y() : containerHeight - p.y()};
}

} // namespace platform::ui
