#pragma once
// UColor: the colour value of the user interface. It holds either a colour of three
// 16-bit components or an index into the display's palette. An 8-bit value v is stored
// as v << 8 (255 is 0xFF00, not 0xFFFF) and every 8-bit view takes the high byte.
//
// Also the program's standard colour table: 33 entries in a fixed order (callers use
// the indices; 0 black and 1 white are the defaults of pens, brushes and fonts), each a
// colour reference value (bits 0-7 red, 8-15 green, 16-23 blue; bit 24 alone marks a
// palette index in the low 16 bits, bit 25 a palette-relative colour), with a key name
// for text forms and a display name for people.
//
// The C++ constructors from a table index and from an 0xRRGGBB number would clash, so
// they are the named factories makeStandard and makeRGB.
//
// Threading: UI thread. The standard table is written only by usePalette and
// resetStandardColors, at start-up before anything draws; the named-colour look-up is
// installed at start-up as well.

#include <cstdint>
#include <functional>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"

class UColor : public CmObject {
    CM_DECLARE_CLASS(UColor, CmObject)
public:
    static constexpr std::int32_t kStandardColorCount = 33;
    // The palette index field of a direct colour and of a palette-relative one; 0 and
    // above index the display's palette.
    static constexpr std::int16_t kDirect = -1;
    static constexpr std::int16_t kPaletteRelative = -2;
    // Flags of a colour reference value.
    static constexpr std::uint32_t kRefPaletteIndex = 0x1000000;
    static constexpr std::uint32_t kRefPaletteRelative = 0x2000000;

    // Standard entry 0 (black); what the class record makes.
    UColor() noexcept;
    // Three raw 16-bit components (each cut to 16 bits); a direct colour.
    UColor(std::int32_t red, std::int32_t green, std::int32_t blue) noexcept;
    // Between a and b: each component a + (b - a) * t in single precision, truncated
    // toward zero and kept within 0..0xFFFF, from the stored components of both colours
    // whatever their palette index; a direct colour. A factor that is not a number
    // gives a.
    UColor(const UColor& a, const UColor& b, float t) noexcept;
    // The skin's colour of that name when a look-up is installed and knows it, else
    // the name read by fromString, else the standard entry of the default index.
    UColor(const char* name, std::int32_t defaultIndex);
    UColor(const UColor& other) noexcept;
    UColor& operator=(const UColor& other) noexcept;
    ~UColor() override = default;

    // A standard table entry (see setStandard).
    static UColor makeStandard(std::int32_t index) noexcept;
    // From an 0xRRGGBB number (see setRGB).
    static UColor makeRGB(std::int32_t rgb) noexcept;

    // The table entry at 0..32, decoded like fromColorRef. An index outside the table
    // gives entry 0 rather than a read beyond it.
    void setStandard(std::int32_t index) noexcept;
    // Red bits 16-23, green 8-15, blue 0-7, each shifted left by 8; a direct colour.
    void setRGB(std::int32_t rgb) noexcept;
    // Raw 16-bit components; a direct colour.
    void set(std::int32_t red, std::int32_t green, std::int32_t blue) noexcept;

    std::int16_t getPaletteIndex() const noexcept { return paletteIndex; }
    std::uint16_t getRed() const noexcept { return red; }
    std::uint16_t getGreen() const noexcept { return green; }
    std::uint16_t getBlue() const noexcept { return blue; }

    // 0xRRGGBB from the high bytes; the palette index field plays no part.
    std::int32_t getRGB() const noexcept;
    // Direct: blue << 16 | green << 8 | red (high bytes); palette-relative: the same
    // with bit 25; a palette index: the index with bit 24.
    std::uint32_t toColorRef() const noexcept;
    // Bit 25: palette-relative with the three low bytes as components; else bit 24: a
    // palette index (low 16 bits) with components 0; else direct.
    void fromColorRef(std::uint32_t colorRef) noexcept;

    // Equal palette index fields and, unless the index is 0 or above, equal components.
    bool operator==(const UColor& other) const noexcept;
    bool operator!=(const UColor& other) const noexcept { return !(*this == other); }

    // A direct colour only: each component becomes 0xFF00 minus it.
    void invert() noexcept;

    // "#RRGGBB" (exactly 7 characters, either letter case; three fields of up to two
    // hexadecimal digits, a field that cannot be read leaves it and the following
    // components 0) gives a direct colour and true; any other text must equal a key
    // name byte for byte ("red", not "Red"). False, with the colour unchanged, for a
    // null or empty text and for anything else.
    bool fromString(const char* text);
    // The key name of the first standard entry equal to the colour; otherwise
    // "#RRGGBB" in upper-case hexadecimal from the high bytes.
    void toString(Krelthorn::String& text) const;
    // The display name of a table entry through the translation table; "Unknown Color"
    // (not translated) outside 0..32.
    static const char* getStandardName(std::int32_t index);
    // The key name of a table entry; null outside 0..32.
    static const char* getStandardKey(std::int32_t index) noexcept;

    // Colour models on the high bytes, every value 0..255 (values outside are brought
    // into it). The palette index field stays as it is.
    void setHSV(std::int32_t hue, std::int32_t saturation, std::int32_t value) noexcept;
    void getHSV(std::int32_t& hue, std::int32_t& saturation, std::int32_t& value) const noexcept;
    // Keeps the colour's value and saturation.
    void setHue(std::int32_t hue) noexcept;
    void setHSL(std::int32_t hue, std::int32_t lightness, std::int32_t saturation) noexcept;
    void getHSL(std::int32_t& hue, std::int32_t& lightness,
                std::int32_t& saturation) const noexcept;
    // Lightness times the factor, at most 255; pure black with a factor above 1 becomes
    // a grey of (factor - 1) * 255.
    void scaleLightness(float factor) noexcept;
    // One component (0..1) of the HSL conversion for an angle in degrees.
    static double hueToComponent(double p, double q, double angle) noexcept;

    // Three unsigned 16-bit values in the stream's byte order, in the order red, blue,
    // green. Reading makes a direct colour; a component that did not arrive stays as it
    // was. Both answer true only when every value went through and the archive reports
    // no error.
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;
    // Integers "Red", "Green", "Blue" holding the 16-bit components. Restoring takes
    // those present and keeps the palette index field; it always answers true.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    // Palette mode: every entry of the standard table becomes the palette index that
    // `nearestIndex` answers for its 0xRRGGBB colour, with bit 24 set. The colour space
    // calls it once when the display shows at most 256 colours; without a palette (an
    // empty function) nothing changes.
    static void usePalette(const std::function<std::int32_t(std::int32_t rgb)>& nearestIndex);
    // The standard table as at start, for a display that leaves palette mode.
    static void resetStandardColors() noexcept;

    // Where colours of a given name come from before fromString: the skin description
    // installs itself here. Answers true and fills the colour when it knows the name.
    // None is installed until a skin exists, so names go straight to fromString.
    using NamedColorLookup = bool (*)(const char* name, UColor& color);
    static void setNamedColorLookup(NamedColorLookup lookup) noexcept;
    static NamedColorLookup getNamedColorLookup() noexcept;

private:
    std::int16_t paletteIndex = kDirect;
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
};
