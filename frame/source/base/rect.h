#pragma once
// Krelthorn::Rect: the plain integer rectangle of the user interface. Left and top lie
// inside, right and bottom outside; nothing normalises an inverted rectangle.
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

    constexpr Rect() noexcept = default;
    constexpr Rect(int32 l, int32 t, int32 r, int32 b) noexcept
        : left(l), top(t), right(r), bottom(b) {}

    constexpr bool pointInside(const Point& point) const noexcept {
        return point.x >= left && point.x < right && point.y >= top && point.y < bottom;
    }
};

}  // namespace Krelthorn
