#pragma once
// UPen: how lines are drawn: a mode (0 copy, 1 merge, 2 inverted exclusive-or), a style
// (0 solid, any other value dotted), a width in pixels, a colour, an opacity and an
// antialias request.
//
// Threading: UI thread; a pen is a plain value owned by one device, port or control.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/gui/ucolor.h"

class UPen : public CmObject {
    CM_DECLARE_CLASS(UPen, CmObject)
public:
    // Standard colour 0 (black), width 1, alpha 1.0; what the class record makes.
    UPen() noexcept;
    // A standard colour table entry.
    explicit UPen(std::int32_t colorIndex) noexcept;
    explicit UPen(const UColor& color) noexcept;
    // Every field.
    UPen(const UPen& other) noexcept;
    UPen& operator=(const UPen& other) noexcept;
    ~UPen() override = default;

    UColor& getColor() noexcept { return color; }
    const UColor& getColor() const noexcept { return color; }
    void setColor(const UColor& newColor) noexcept { color = newColor; }

    std::int16_t getMode() const noexcept { return mode; }
    void setMode(std::int16_t value) noexcept { mode = value; }
    std::int16_t getStyle() const noexcept { return style; }
    void setStyle(std::int16_t value) noexcept { style = value; }
    std::int32_t getWidth() const noexcept { return width; }
    void setWidth(std::int32_t value) noexcept { width = value; }
    float getAlpha() const noexcept { return alpha; }
    void setAlpha(float value) noexcept { alpha = value; }
    bool getAntialias() const noexcept { return antialias; }
    void setAntialias(bool value) noexcept { antialias = value; }

    // The colour's own form (red, blue, green), mode and style as 16-bit values, the
    // width as a 32-bit value, the alpha as a 32-bit float and the antialias flag as a
    // 16-bit 0 or 1, without a version test. Both answer true only when every field went
    // through and the archive reports no error; fields read before a failure stay. A pen
    // has no attribute form of its own.
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;

private:
    std::int16_t mode = 0;
    std::int16_t style = 0;
    std::int32_t width = 1;
    UColor color;
    float alpha = 1.0f;
    bool antialias = false;
};
