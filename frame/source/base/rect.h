#pragma once
// Krelthorn::Rect: the plain integer rectangle of the user interface. Left and top lie
// inside, right and bottom outside; nothing normalises an inverted rectangle: each
// operation keeps what it is given unless it says otherwise.
//
// Edge arithmetic wraps at the 32-bit limits instead of overflowing; comparisons of
// sizes are taken in 64 bits.
//
// Threading: a plain value; no shared state.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/point.h"

namespace Krelthorn {

struct Rect {
    int32 left = 0;
    int32 top = 0;
    int32 right = 0;
    int32 bottom = 0;

    // Outcode bits of a point outside the rectangle (clipLine counts the right and
    // bottom edges as inside).
    static constexpr int32 kBelow = 1;
    static constexpr int32 kAbove = 2;
    static constexpr int32 kRightOf = 4;
    static constexpr int32 kLeftOf = 8;

    constexpr Rect() noexcept = default;
    constexpr Rect(int32 l, int32 t, int32 r, int32 b) noexcept
        : left(l), top(t), right(r), bottom(b) {}
    // (0, 0, width, height).
    constexpr Rect(int32 width, int32 height) noexcept : right(width), bottom(height) {}
    constexpr Rect(const Point& topLeft, const Point& bottomRight) noexcept
        : left(topLeft.x), top(topLeft.y), right(bottomRight.x), bottom(bottomRight.y) {}
    // (x, y, x + width, y + height).
    Rect(const Point& topLeft, int32 width, int32 height) noexcept;

    void clear() noexcept { left = top = right = bottom = 0; }
    int32 getWidth() const noexcept;
    int32 getHeight() const noexcept;

    // Size kept: right and bottom move with left and top.
    Rect& moveTo(const Point& topLeft) noexcept;
    Rect& offset(int32 dx, int32 dy) noexcept;
    Rect& offsetByPoint(const Point& delta) noexcept { return offset(delta.x, delta.y); }
    // A negative amount grows the rectangle.
    Rect& inset(int32 d) noexcept { return insetEdges(d, d, d, d); }
    Rect& insetXY(int32 dx, int32 dy) noexcept { return insetEdges(dx, dy, dx, dy); }
    Rect& insetEdges(int32 l, int32 t, int32 r, int32 b) noexcept;

    constexpr bool pointInside(const Point& point) const noexcept {
        return point.x >= left && point.x < right && point.y >= top && point.y < bottom;
    }
    constexpr bool containsBoth(const Point& p1, const Point& p2) const noexcept {
        return pointInside(p1) && pointInside(p2);
    }
    constexpr bool isEmpty() const noexcept { return left >= right || top >= bottom; }

    // Keeps the overlap. A disjoint pair leaves a rectangle of zero width or height at
    // the edge of where the overlap would be, not four zeros. True when not empty.
    bool intersect(const Rect& other) noexcept;
    // The overlap of a and b into out; true when they meet or only touch (out may have
    // zero width or height). Otherwise out becomes four zeros and the result is false.
    static bool getIntersection(const Rect& a, const Rect& b, Rect& out) noexcept;
    // The bounding rectangle of both; an empty other is not skipped. True when not empty.
    bool unite(const Rect& other) noexcept;
    // Rectangles that only touch overlap.
    bool overlaps(const Rect& other) const noexcept {
        return overlapsHorizontally(other) && overlapsVertically(other);
    }
    bool overlapsHorizontally(const Rect& other) const noexcept;
    bool overlapsVertically(const Rect& other) const noexcept;
    // Edges included.
    bool contains(const Rect& other) const noexcept;
    // Into the closed range, right and bottom included (a point pointInside rejects).
    Point& clampPoint(Point& point) const noexcept;
    // Shifts the rectangle by as little as needed to lie within bounds. False, unchanged,
    // when it is wider or taller than bounds.
    bool moveInside(const Rect& bounds) noexcept;
    // Size kept; the offset is halved toward zero.
    Rect& centerHorizontally(const Rect& other) noexcept;
    Rect& centerVertically(const Rect& other) noexcept;
    Rect& centerInside(const Rect& other) noexcept {
        centerHorizontally(other);
        return centerVertically(other);
    }
    // Removes other where what is left is still one rectangle: a band across the whole
    // width or height is cut off one side; a rectangle inside other becomes four zeros;
    // anything else stays as it is.
    void subtract(const Rect& other) noexcept;

    int32 outcode(const Point& point) const noexcept;
    // Moves the end points onto the rectangle (right and bottom edges count as inside).
    // True when a part of the segment remains. Vertical and horizontal segments are
    // clipped too.
    bool clipLine(Point& p1, Point& p2) const noexcept;
    bool segmentVisible(const Point& p1, const Point& p2) const noexcept {
        Point a = p1;
        Point b = p2;
        return clipLine(a, b);
    }

    constexpr bool operator==(const Rect& other) const noexcept {
        return left == other.left && top == other.top && right == other.right &&
               bottom == other.bottom;
    }
    constexpr bool operator!=(const Rect& other) const noexcept { return !(*this == other); }
};

}  // namespace Krelthorn
