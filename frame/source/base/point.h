#pragma once
// Krelthorn::Point: the plain integer point of the user interface (x, y), in which
// views, mouse positions and drawing exchange coordinates, with the small geometry the
// user interface needs.
//
// Threading: a plain value; no shared state.

#include "frame/source/base/ftypes.h"

namespace Krelthorn {

struct Rect;

struct Point {
    int32 x = 0;
    int32 y = 0;

    constexpr Point() noexcept = default;
    constexpr Point(int32 px, int32 py) noexcept : x(px), y(py) {}

    // Moves the point into the rectangle's closed range, edges included (so a point on
    // the right or bottom edge stays there although isInside rejects it). Left before
    // right and top before bottom: an inverted rectangle ends on its right or bottom
    // edge. Always true.
    bool bound(const Rect& rect) noexcept;
    // Left and top inclusive, right and bottom exclusive.
    bool isInside(const Rect& rect) const noexcept;
    double distance(const Point& other) const noexcept;
    // The arc tangent of dy / dx towards the other point, in radians: a vertical
    // direction gives plus or minus pi / 2, equal points give not-a-number. Opposite
    // directions give the same angle.
    double angle(const Point& other) const noexcept;
    // The projection on the line through the origin along `direction`, each coordinate
    // truncated toward zero; (0, 0) for a direction of (0, 0).
    Point project(const Point& direction) const noexcept;
    double length() const noexcept;
};

// Truncates toward zero, held to the 32-bit range; not-a-number gives 0. Geometry that
// goes through floating point (projections, clipping) comes back to coordinates here.
int32 truncateToCoordinate(double value) noexcept;

}  // namespace Krelthorn
