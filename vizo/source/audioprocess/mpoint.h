#pragma once
// MPoint: one point (x, y) of a curve. Interpolators compare points by value, never by
// identity.
//
// Binary form: x then y, each a 64-bit float in the archive's byte order. Attribute
// form: the floats "X" and "Y".
//
// Threading: a plain value; the owner guards it.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/point.h"

class MPoint : public CmObject {
    CM_DECLARE_CLASS(MPoint, CmObject)
public:
    MPoint() noexcept = default;
    MPoint(double px, double py) noexcept : x(px), y(py) {}
    MPoint(const MPoint& other) noexcept : CmObject(), x(other.x), y(other.y) {}
    explicit MPoint(const Krelthorn::Point& point) noexcept
        : x(static_cast<double>(point.x)), y(static_cast<double>(point.y)) {}
    MPoint& operator=(const MPoint& other) noexcept {
        x = other.x;
        y = other.y;
        return *this;
    }
    ~MPoint() override = default;

    // Same x and y exactly; false for anything that is no MPoint.
    bool isEqual(const CmObject* other) const override;

    // False (archive error set) when a value cannot be read or written; a failed read
    // leaves the point unchanged.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;
    bool storeAttributes(FAttributes& attributes) override;
    // Takes "X" and "Y"; false, with the point unchanged, when either is missing.
    bool restoreAttributes(FAttributes& attributes) override;

    double x = 0.0;
    double y = 0.0;
};
