#include "frame/source/gui/utransform2d.h"

#include <cstdint>
#include <limits>

using Krelthorn::int32;

CM_DEFINE_CLASS(UTransform2D, CmObject);

namespace {

int32 transformClamp(std::int64_t value) noexcept {
    if (value > std::numeric_limits<int32>::max()) return std::numeric_limits<int32>::max();
    if (value < std::numeric_limits<int32>::min()) return std::numeric_limits<int32>::min();
    return static_cast<int32>(value);
}

int32 transformForward(int32 value, int32 scale, int32 origin) noexcept {
    std::int64_t scaled = value;
    if (scale != 1) scaled *= scale;
    return transformClamp(scaled + origin);
}

// The caller has ruled out a scale of 0. Taken in 64 bits, so that the lowest value
// divided by -1 does not overflow.
int32 transformInverse(int32 value, int32 scale, int32 origin) noexcept {
    std::int64_t unscaled = value;
    if (scale != 1) unscaled /= scale;
    return transformClamp(unscaled - origin);
}

}  // namespace

void UTransform2D::reset() noexcept {
    originX = 0;
    originY = 0;
    scaleX = 1;
    scaleY = 1;
}

void UTransform2D::offset(const Krelthorn::Point& delta) noexcept {
    originX = transformClamp(static_cast<std::int64_t>(originX) + delta.x);
    originY = transformClamp(static_cast<std::int64_t>(originY) + delta.y);
}

void UTransform2D::scale(const Krelthorn::Point& factors) noexcept {
    scaleX = transformClamp(static_cast<std::int64_t>(scaleX) * factors.x);
    scaleY = transformClamp(static_cast<std::int64_t>(scaleY) * factors.y);
}

void UTransform2D::transformPoint(Krelthorn::Point& point) const noexcept {
    point.x = transformForward(point.x, scaleX, originX);
    point.y = transformForward(point.y, scaleY, originY);
}

void UTransform2D::transformRect(Krelthorn::Rect& rect) const noexcept {
    rect.left = transformForward(rect.left, scaleX, originX);
    rect.right = transformForward(rect.right, scaleX, originX);
    rect.top = transformForward(rect.top, scaleY, originY);
    rect.bottom = transformForward(rect.bottom, scaleY, originY);
}

bool UTransform2D::inversePoint(Krelthorn::Point& point) const noexcept {
    if (scaleX == 0 || scaleY == 0) return false;
    point.x = transformInverse(point.x, scaleX, originX);
    point.y = transformInverse(point.y, scaleY, originY);
    return true;
}

bool UTransform2D::inverseRect(Krelthorn::Rect& rect) const noexcept {
    if (scaleX == 0 || scaleY == 0) return false;
    rect.left = transformInverse(rect.left, scaleX, originX);
    rect.right = transformInverse(rect.right, scaleX, originX);
    rect.top = transformInverse(rect.top, scaleY, originY);
    rect.bottom = transformInverse(rect.bottom, scaleY, originY);
    return true;
}
