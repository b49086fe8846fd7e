#pragma once
// UBrush: how areas are filled: a colour, mode and pattern numbers (carried for the
// drawing devices, which decide what they mean), an optional pattern bitmap tiled by
// the fill, an opacity and an antialias request.
//
// The pattern bitmap is any counted object (the bitmap class is the drawing layer's);
// the brush holds one reference to it, and copies share it.
//
// Threading: UI thread; a brush is a plain value owned by one device, port or scheme.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/gui/ucolor.h"

class UBrush : public CmObject {
    CM_DECLARE_CLASS(UBrush, CmObject)
public:
    // Stored with class version 2: version 1 forms end after the alpha.
    static constexpr std::uint16_t kClassVersion = 2;

    // Standard colour 1 (white); what the class record makes.
    UBrush() noexcept;
    // A standard colour table entry.
    explicit UBrush(std::int32_t colorIndex) noexcept;
    explicit UBrush(const UColor& color) noexcept;
    // Standard colour 0 and the pattern bitmap, which gains a reference.
    explicit UBrush(CmObject* patternBitmap) noexcept;
    // Every field; the copy shares the pattern bitmap and adds a reference to it.
    UBrush(const UBrush& other) noexcept;
    // Every field. The other's bitmap is retained before this one's is released, so
    // assigning a brush to itself keeps its bitmap.
    UBrush& operator=(const UBrush& other) noexcept;
    // Releases the pattern bitmap.
    ~UBrush() override;

    // The brush's own colour: changing it changes the brush.
    UColor& getColor() noexcept { return color; }
    const UColor& getColor() const noexcept { return color; }
    void setColor(const UColor& newColor) noexcept { color = newColor; }

    // Retains the new bitmap (null for none) before releasing the old one.
    void setPatternBitmap(CmObject* bitmap) noexcept;
    CmObject* getPatternBitmap() const noexcept { return patternBitmap; }

    std::int16_t getMode() const noexcept { return mode; }
    void setMode(std::int16_t value) noexcept { mode = value; }
    std::int16_t getPattern() const noexcept { return pattern; }
    void setPattern(std::int16_t value) noexcept { pattern = value; }
    float getAlpha() const noexcept { return alpha; }
    void setAlpha(float value) noexcept { alpha = value; }
    bool getAntialias() const noexcept { return antialias; }
    void setAntialias(bool value) noexcept { antialias = value; }

    // Equal colours, modes, patterns, alphas and antialias flags; the pattern bitmap is
    // not compared. An alpha that is not a number never compares equal.
    bool operator==(const UBrush& other) const noexcept;
    bool operator!=(const UBrush& other) const noexcept { return !(*this == other); }

    // The colour's own form (red, blue, green), mode and pattern as 16-bit values, the
    // alpha as a 32-bit float, the antialias flag as a 16-bit 0 or 1; the bitmap is not
    // stored. Reading takes the flag only from class version 2 on (older forms leave it
    // false). Both answer true only when every field went through and the archive
    // reports no error; fields read before a failure stay.
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;
    // A member "Color" with the colour's attributes, integers "Mode", "Pattern",
    // "Antialias" and the float "Alpha". Restoring takes what is present and leaves the
    // rest; both answer true.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

private:
    std::int16_t mode = 0;
    std::int16_t pattern = 1;
    UColor color;
    CmObject* patternBitmap = nullptr;
    float alpha = 1.0f;
    bool antialias = false;
};
