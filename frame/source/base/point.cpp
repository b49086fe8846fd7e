#include "frame/source/base/point.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "frame/source/base/rect.h"

namespace Krelthorn {

namespace {

// Differences and products of 32-bit coordinates overflow 32 bits; they are taken in
// 64 bits or in double.
double pointDelta(int32 from, int32 to) noexcept {
    return static_cast<double>(static_cast<std::int64_t>(to) - from);
}

}  // namespace

bool Point::bound(const Rect& rect) noexcept {
    if (x < rect.left) x = rect.left;
    if (x > rect.right) x = rect.right;
    if (y < rect.top) y = rect.top;
    if (y > rect.bottom) y = rect.bottom;
    return true;
}

bool Point::isInside(const Rect& rect) const noexcept { return rect.pointInside(*this); }

double Point::distance(const Point& other) const noexcept {
    const double dx = pointDelta(x, other.x);
    const double dy = pointDelta(y, other.y);
    return std::sqrt(dx * dx + dy * dy);
}

double Point::angle(const Point& other) const noexcept {
    const double dx = pointDelta(x, other.x);
    const double dy = pointDelta(y, other.y);
    // Spelled out rather than dividing by zero.
    if (dx == 0.0) {
        if (dy == 0.0) return std::numeric_limits<double>::quiet_NaN();
        return dy > 0.0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
    }
    return std::atan(dy / dx);
}

Point Point::project(const Point& direction) const noexcept {
    const double dx = direction.x;
    const double dy = direction.y;
    double divisor = dx * dx + dy * dy;
    if (divisor == 0.0) divisor = 1.0;
    const double factor = (static_cast<double>(x) * dx + static_cast<double>(y) * dy) / divisor;
    return Point(truncateToCoordinate(dx * factor), truncateToCoordinate(dy * factor));
}

double Point::length() const noexcept {
    const double px = x;
    const double py = y;
    return std::sqrt(px * px + py * py);
}

int32 truncateToCoordinate(double value) noexcept {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32>::max()))
        return std::numeric_limits<int32>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32>::min()))
        return std::numeric_limits<int32>::min();
    return static_cast<int32>(value);
}

}  // namespace Krelthorn
