#pragma once
// URect: the counted object form of Krelthorn::Rect, in which view frames and bounds,
// stored window geometry and the like travel. It is a Krelthorn::Rect, so every
// rectangle operation works on it directly.
//
// Stored forms: attributes "L", "T", "R", "B"; in a binary archive four 32-bit integers
// in the order top, left, bottom, right (not the field order), in the stream's byte
// order.
//
// Threading: a plain value object; one thread at a time.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/point.h"
#include "frame/source/base/rect.h"

class URect : public CmObject, public Krelthorn::Rect {
    CM_DECLARE_CLASS(URect, CmObject)
public:
    // All edges 0.
    URect() noexcept = default;
    URect(Krelthorn::int32 l, Krelthorn::int32 t, Krelthorn::int32 r, Krelthorn::int32 b) noexcept
        : Krelthorn::Rect(l, t, r, b) {}
    explicit URect(const Krelthorn::Rect& rect) noexcept : Krelthorn::Rect(rect) {}
    // (0, 0, width, height).
    URect(Krelthorn::int32 width, Krelthorn::int32 height) noexcept
        : Krelthorn::Rect(width, height) {}
    URect(const Krelthorn::Point& topLeft, const Krelthorn::Point& bottomRight) noexcept
        : Krelthorn::Rect(topLeft, bottomRight) {}
    URect(const Krelthorn::Point& topLeft, Krelthorn::int32 width, Krelthorn::int32 height) noexcept
        : Krelthorn::Rect(topLeft, width, height) {}
    URect(const URect& other) noexcept = default;
    URect& operator=(const URect& other) noexcept = default;
    ~URect() override = default;

    Krelthorn::Rect getRect() const noexcept { return *this; }
    void setRect(const Krelthorn::Rect& rect) noexcept { Krelthorn::Rect::operator=(rect); }

    bool writeBinary(FBinaryArchive& archive) override;
    // A value that cannot be read whole is stored as 0; the result is then false and the
    // archive carries an error (never true after a short read).
    bool readBinary(FBinaryArchive& archive) override;
    bool storeAttributes(FAttributes& attributes) override;
    // A missing attribute leaves its edge as it is. True.
    bool restoreAttributes(FAttributes& attributes) override;
};
