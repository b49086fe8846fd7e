#include "frame/source/base/rect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Krelthorn {

namespace {

// Edges of 32-bit rectangles may lie anywhere in the range, so sums and differences
// are taken in 64 bits and stored back modulo 2^32 (never undefined overflow).
int32 rectWrap(std::int64_t value) noexcept {
    return static_cast<int32>(static_cast<std::uint32_t>(value));
}


std::int64_t rectSpan(int32 from, int32 to) noexcept {
    return static_cast<std::int64_t>(to) - from;
}

// Exact arithmetic needs at most two moves per end point; truncation may push a point
// just outside again, so the loop is bounded rather than trusted to end.
constexpr int kRectClipSteps = 16;

}  // namespace

Rect::Rect(const Point& topLeft, int32 width, int32 height) noexcept
    : left(topLeft.x),
      top(topLeft.y),
      right(rectWrap(static_cast<std::int64_t>(topLeft.x) + width)),
      bottom(rectWrap(static_cast<std::int64_t>(topLeft.y) + height)) {}

int32 Rect::getWidth() const noexcept { return rectWrap(rectSpan(left, right)); }

int32 Rect::getHeight() const noexcept { return rectWrap(rectSpan(top, bottom)); }

Rect& Rect::moveTo(const Point& topLeft) noexcept {
    return offset(rectWrap(rectSpan(left, topLeft.x)), rectWrap(rectSpan(top, topLeft.y)));
}

Rect& Rect::offset(int32 dx, int32 dy) noexcept {
    left = rectWrap(static_cast<std::int64_t>(left) + dx);
    right = rectWrap(static_cast<std::int64_t>(right) + dx);
    top = rectWrap(static_cast<std::int64_t>(top) + dy);
    bottom = rectWrap(static_cast<std::int64_t>(bottom) + dy);
    return *this;
}

Rect& Rect::insetEdges(int32 l, int32 t, int32 r, int32 b) noexcept {
    left = rectWrap(static_cast<std::int64_t>(left) + l);
    top = rectWrap(static_cast<std::int64_t>(top) + t);
    right = rectWrap(static_cast<std::int64_t>(right) - r);
    bottom = rectWrap(static_cast<std::int64_t>(bottom) - b);
    return *this;
}

bool Rect::intersect(const Rect& other) noexcept {
    left = std::max(left, other.left);
    top = std::max(top, other.top);
    right = std::min(right, other.right);
    bottom = std::min(bottom, other.bottom);
    if (bottom < top) bottom = top;
    if (right < left) right = left;
    return right > left && bottom > top;
}

bool Rect::getIntersection(const Rect& a, const Rect& b, Rect& out) noexcept {
    const Rect overlap(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                       std::min(a.bottom, b.bottom));
    if (overlap.left <= overlap.right && overlap.top <= overlap.bottom) {
        out = overlap;
        return true;
    }
    out.clear();
    return false;
}

bool Rect::unite(const Rect& other) noexcept {
    left = std::min(left, other.left);
    top = std::min(top, other.top);
    right = std::max(right, other.right);
    bottom = std::max(bottom, other.bottom);
    return !isEmpty();
}

bool Rect::overlapsHorizontally(const Rect& other) const noexcept {
    return std::max(left, other.left) <= std::min(right, other.right);
}

bool Rect::overlapsVertically(const Rect& other) const noexcept {
    return std::max(top, other.top) <= std::min(bottom, other.bottom);
}

bool Rect::contains(const Rect& other) const noexcept {
    return other.left >= left && other.top >= top && other.right <= right && other.bottom <= bottom;
}

Point& Rect::clampPoint(Point& point) const noexcept {
    if (point.x < left) point.x = left;
    if (point.x > right) point.x = right;
    if (point.y < top) point.y = top;
    if (point.y > bottom) point.y = bottom;
    return point;
}

bool Rect::moveInside(const Rect& bounds) noexcept {
    if (rectSpan(left, right) > rectSpan(bounds.left, bounds.right) ||
        rectSpan(top, bottom) > rectSpan(bounds.top, bounds.bottom))
        return false;
    std::int64_t dx = 0;
    if (left < bounds.left)
        dx = rectSpan(left, bounds.left);
    else if (right > bounds.right)
        dx = rectSpan(right, bounds.right);
    std::int64_t dy = 0;
    if (top < bounds.top)
        dy = rectSpan(top, bounds.top);
    else if (bottom > bounds.bottom)
        dy = rectSpan(bottom, bounds.bottom);
    left = rectWrap(left + dx);
    right = rectWrap(right + dx);
    top = rectWrap(top + dy);
    bottom = rectWrap(bottom + dy);
    return true;
}

Rect& Rect::centerHorizontally(const Rect& other) noexcept {
    const std::int64_t width = rectSpan(left, right);
    const std::int64_t start = other.left + (rectSpan(other.left, other.right) - width) / 2;
    left = rectWrap(start);
    right = rectWrap(start + width);
    return *this;
}

Rect& Rect::centerVertically(const Rect& other) noexcept {
    const std::int64_t height = rectSpan(top, bottom);
    const std::int64_t start = other.top + (rectSpan(other.top, other.bottom) - height) / 2;
    top = rectWrap(start);
    bottom = rectWrap(start + height);
    return *this;
}

void Rect::subtract(const Rect& other) noexcept {
    if (other.contains(*this)) {
        clear();
        return;
    }
    const int32 ox1 = std::max(left, other.left);
    const int32 ox2 = std::min(right, other.right);
    const int32 oy1 = std::max(top, other.top);
    const int32 oy2 = std::max(oy1, std::min(bottom, other.bottom));
    if (ox1 >= ox2 || oy1 >= oy2) return;
    // A band across the whole width cuts off the top or the bottom...
    if (rectSpan(ox1, ox2) >= rectSpan(left, right)) {
        if (top < oy1)
            bottom = oy1;
        else if (oy2 < bottom)
            top = oy2;
    }
    // ...and one across the whole (possibly just reduced) height the left or the right.
    if (rectSpan(oy1, oy2) >= rectSpan(top, bottom)) {
        if (left < ox1)
            right = ox1;
        else if (ox2 < right)
            left = ox2;
    }
}

int32 Rect::outcode(const Point& point) const noexcept {
    int32 code = 0;
    if (point.y > bottom) code |= kBelow;
    if (point.y < top) code |= kAbove;
    if (point.x > right) code |= kRightOf;
    if (point.x < left) code |= kLeftOf;
    return code;
}

bool Rect::clipLine(Point& p1, Point& p2) const noexcept {
    int32 code1 = outcode(p1);
    int32 code2 = outcode(p2);
    if ((code1 | code2) == 0) return true;
    if (code1 & code2) return false;

    // Slope and intercept come from the original end points. A vertical segment has no
    // slope and a horizontal one no inverse slope: their moving coordinate is simply set
    // to the edge while the other stays.
    const bool vertical = p1.x == p2.x;
    const bool horizontal = p1.y == p2.y;
    double slope = 0.0;
    double intercept = 0.0;
    if (!vertical) {
        slope = (static_cast<double>(p2.y) - p1.y) / (static_cast<double>(p2.x) - p1.x);
        intercept = p1.y - slope * p1.x;
    }

    for (int step = 0; step < kRectClipSteps && (code1 & code2) == 0 && (code1 | code2) != 0;
         ++step) {
        const bool moveFirst = code1 != 0;
        Point& point = moveFirst ? p1 : p2;
        int32& code = moveFirst ? code1 : code2;
        if (code & (kBelow | kAbove)) {
            const int32 y = (code & kBelow) ? bottom : top;
            if (!vertical && !horizontal && slope != 0.0)
                point.x = truncateToCoordinate((static_cast<double>(y) - intercept) / slope);
            point.y = y;
        } else {
            const int32 x = (code & kRightOf) ? right : left;
            if (!vertical) point.y = truncateToCoordinate(static_cast<double>(x) * slope + intercept);
            point.x = x;
        }
        code = outcode(point);
    }
    return (code1 | code2) == 0;
}

}  // namespace Krelthorn
