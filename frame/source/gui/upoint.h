#pragma once
// UPoint: the counted object form of Krelthorn::Point (mouse and drag positions and
// the like). It is a Krelthorn::Point, so the point's own operations work on it.
//
// Stored forms: attributes "H" (x) and "V" (y); in a binary archive x, then y, as
// 32-bit integers in the stream's byte order.
//
// Threading: a plain value object; one thread at a time.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/point.h"

class UPoint : public CmObject, public Krelthorn::Point {
    CM_DECLARE_CLASS(UPoint, CmObject)
public:
    // (0, 0).
    UPoint() noexcept = default;
    UPoint(Krelthorn::int32 px, Krelthorn::int32 py) noexcept : Krelthorn::Point(px, py) {}
    explicit UPoint(const Krelthorn::Point& point) noexcept : Krelthorn::Point(point) {}
    UPoint(const UPoint& other) noexcept = default;
    UPoint& operator=(const UPoint& other) noexcept = default;
    ~UPoint() override = default;

    Krelthorn::Point getPoint() const noexcept { return *this; }
    void setPoint(const Krelthorn::Point& point) noexcept { Krelthorn::Point::operator=(point); }

    bool writeBinary(FBinaryArchive& archive) override;
    // A value that cannot be read whole is stored as 0; the result is then false and the
    // archive carries an error (never true after a short read).
    bool readBinary(FBinaryArchive& archive) override;
    bool storeAttributes(FAttributes& attributes) override;
    // A missing attribute leaves its coordinate as it is. True.
    bool restoreAttributes(FAttributes& attributes) override;
};
