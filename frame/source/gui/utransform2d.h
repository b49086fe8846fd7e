#pragma once
// UTransform2D: maps a drawing client's integer coordinates to a device's: each axis is
// multiplied by its integer scale, then the origin is added. Draw ports keep one as
// their origin and zoom and accumulate view origins into it.
//
// The inverse divides first (truncating toward zero) and subtracts the origin after;
// with both an origin and a scale set this is not the exact inverse of the forward
// mapping, and callers rely on that form. A transform with a scale of 0 has no inverse:
// the inverse operations then leave their argument as it is and answer false.
// Results beyond the 32-bit range are held at its limits.
//
// Threading: a plain value object; one thread at a time.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/point.h"
#include "frame/source/base/rect.h"

class UTransform2D : public CmObject {
    CM_DECLARE_CLASS(UTransform2D, CmObject)
public:
    // Origin (0, 0), scale (1, 1).
    UTransform2D() noexcept = default;
    // Origin = the point, scale (1, 1).
    explicit UTransform2D(const Krelthorn::Point& origin) noexcept
        : originX(origin.x), originY(origin.y) {}
    UTransform2D(const UTransform2D& other) noexcept = default;
    UTransform2D& operator=(const UTransform2D& other) noexcept = default;
    ~UTransform2D() override = default;

    void reset() noexcept;
    // Adds the point to the origin; the scale is not applied to it.
    void offset(const Krelthorn::Point& delta) noexcept;
    void translate(const Krelthorn::Point& delta) noexcept { offset(delta); }
    // Multiplies each axis's scale by the point's coordinate.
    void scale(const Krelthorn::Point& factors) noexcept;

    Krelthorn::Point getOrigin() const noexcept { return {originX, originY}; }
    Krelthorn::Point getScale() const noexcept { return {scaleX, scaleY}; }

    // Client to device, in place. Rectangles map edge by edge; a negative scale leaves
    // the rectangle inverted.
    void transformPoint(Krelthorn::Point& point) const noexcept;
    void transformRect(Krelthorn::Rect& rect) const noexcept;
    // Device to client, in place; false, unchanged, when a scale is 0.
    bool inversePoint(Krelthorn::Point& point) const noexcept;
    bool inverseRect(Krelthorn::Rect& rect) const noexcept;

private:
    Krelthorn::int32 originX = 0;
    Krelthorn::int32 originY = 0;
    Krelthorn::int32 scaleX = 1;
    Krelthorn::int32 scaleY = 1;
};
