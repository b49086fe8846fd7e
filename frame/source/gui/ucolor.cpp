#include "frame/source/gui/ucolor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/source/base/translationtable.h"
#include "frame/source/gui/uarchivefields.h"
#include "frame/source/storage/fattributes.h"

CM_DEFINE_CLASS(UColor, CmObject);

namespace {

struct UColorEntry {
    const char* key;
    const char* displayName;
    std::int32_t rgb;  // 0xRRGGBB
};

// The table at start. The grey steps darken with the number, and "black50" and
// "black70" are darker than every grey.
constexpr UColorEntry kUColorDefaults[UColor::kStandardColorCount] = {
    {"black", "Black", 0x000000},
    {"white", "White", 0xFFFFFF},
    {"gray5", "Gray 5", 0xF0F0F0},
    {"gray10", "Gray 10", 0xEBEBEB},
    {"gray20", "Gray 20", 0xDEDEDE},
    {"gray30", "Gray 30", 0xC8C8C8},
    {"gray40", "Gray 40", 0xB4B4B4},
    {"gray50", "Gray 50", 0xA0A0A0},
    {"gray60", "Gray 60", 0x8C8C8C},
    {"gray70", "Gray 70", 0x787878},
    {"gray80", "Gray 80", 0x6E6E6E},
    {"gray90", "Gray 90", 0x505050},
    {"red", "Red", 0xFF0000},
    {"lightred", "Light Red", 0xFF7D7D},
    {"darkred", "Dark Red", 0x5A0000},
    {"green", "Green", 0x00FF00},
    {"lightgreen", "Light Green", 0x8CFF8C},
    {"darkgreen", "Dark Green", 0x005A00},
    {"blue", "Blue", 0x0000FF},
    {"lightblue", "Light Blue", 0x99C1FF},
    {"darkblue", "Dark Blue", 0x00005A},
    {"magenta", "Magenta", 0xFF00FF},
    {"lightmagenta", "Light Magenta", 0xFFA3FF},
    {"darkmagenta", "Dark Magenta", 0x700070},
    {"yellow", "Yellow", 0xFFFF00},
    {"lightyellow", "Light Yellow", 0xFFFFC8},
    {"darkyellow", "Dark Yellow", 0x646400},
    {"orange", "Orange", 0xFFA500},
    {"lightorange", "Light Orange", 0xFFD564},
    {"darkorange", "Dark Orange", 0x9F6700},
    {"gold", "Gold", 0xFFCC66},
    {"black50", "Black 50", 0x323232},
    {"black70", "Black 70", 0x464646},
};

// 0xRRGGBB to a colour reference value (red in the low byte).
constexpr std::uint32_t ucolorRefFromRGB(std::int32_t rgb) noexcept {
    const auto value = static_cast<std::uint32_t>(rgb);
    return ((value >> 16) & 0xFF) | (value & 0xFF00) | ((value & 0xFF) << 16);
}

struct UColorTable {
    std::uint32_t refs[UColor::kStandardColorCount];
    UColorTable() noexcept { reset(); }
    void reset() noexcept {
        for (std::int32_t i = 0; i < UColor::kStandardColorCount; ++i)
            refs[i] = ucolorRefFromRGB(kUColorDefaults[i].rgb);
    }
};

UColorTable& ucolorTable() noexcept {
    static UColorTable table;
    return table;
}

UColor::NamedColorLookup ucolorNamedLookup = nullptr;

constexpr std::int32_t ucolorClampByte(std::int32_t value) noexcept {
    return value < 0 ? 0 : (value > 255 ? 255 : value);
}

// Truncates toward zero into 0..255; not-a-number gives 0.
std::int32_t ucolorTruncateByte(double value) noexcept {
    if (!(value > 0)) return 0;
    if (value >= 255) return 255;
    return static_cast<std::int32_t>(value);
}

std::int32_t ucolorHexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

UColor::UColor() noexcept { setStandard(0); }

UColor::UColor(std::int32_t r, std::int32_t g, std::int32_t b) noexcept { set(r, g, b); }

UColor::UColor(const UColor& a, const UColor& b, float t) noexcept {
    auto blend = [t](std::uint16_t from, std::uint16_t to) -> std::uint16_t {
        const float value = static_cast<float>(from) +
                            (static_cast<float>(to) - static_cast<float>(from)) * t;
        if (std::isnan(value)) return from;
        if (value <= 0.0f) return 0;
        if (value >= 65535.0f) return 0xFFFF;
        return static_cast<std::uint16_t>(value);
    };
    red = blend(a.red, b.red);
    green = blend(a.green, b.green);
    blue = blend(a.blue, b.blue);
}

UColor::UColor(const char* name, std::int32_t defaultIndex) {
    if (ucolorNamedLookup && name && ucolorNamedLookup(name, *this)) return;
    if (fromString(name)) return;
    setStandard(defaultIndex);
}

UColor::UColor(const UColor& other) noexcept
    : CmObject(other),
      paletteIndex(other.paletteIndex),
      red(other.red),
      green(other.green),
      blue(other.blue) {}

UColor& UColor::operator=(const UColor& other) noexcept {
    paletteIndex = other.paletteIndex;
    red = other.red;
    green = other.green;
    blue = other.blue;
    return *this;
}

UColor UColor::makeStandard(std::int32_t index) noexcept {
    UColor color;
    color.setStandard(index);
    return color;
}

UColor UColor::makeRGB(std::int32_t rgb) noexcept {
    UColor color;
    color.setRGB(rgb);
    return color;
}

void UColor::setStandard(std::int32_t index) noexcept {
    if (index < 0 || index >= kStandardColorCount) index = 0;
    fromColorRef(ucolorTable().refs[index]);
}

void UColor::setRGB(std::int32_t rgb) noexcept {
    const auto value = static_cast<std::uint32_t>(rgb);
    paletteIndex = kDirect;
    red = static_cast<std::uint16_t>(((value >> 16) & 0xFF) << 8);
    green = static_cast<std::uint16_t>(((value >> 8) & 0xFF) << 8);
    blue = static_cast<std::uint16_t>((value & 0xFF) << 8);
}

void UColor::set(std::int32_t r, std::int32_t g, std::int32_t b) noexcept {
    paletteIndex = kDirect;
    red = static_cast<std::uint16_t>(r);
    green = static_cast<std::uint16_t>(g);
    blue = static_cast<std::uint16_t>(b);
}

std::int32_t UColor::getRGB() const noexcept {
    return (red >> 8) << 16 | (green >> 8) << 8 | (blue >> 8);
}

std::uint32_t UColor::toColorRef() const noexcept {
    const std::uint32_t direct = static_cast<std::uint32_t>(blue >> 8) << 16 |
                                 static_cast<std::uint32_t>(green >> 8) << 8 |
                                 static_cast<std::uint32_t>(red >> 8);
    if (paletteIndex == kDirect) return direct;
    if (paletteIndex == kPaletteRelative) return direct | kRefPaletteRelative;
    return static_cast<std::uint16_t>(paletteIndex) | kRefPaletteIndex;
}

void UColor::fromColorRef(std::uint32_t colorRef) noexcept {
    if ((colorRef & kRefPaletteRelative) == 0 && (colorRef & kRefPaletteIndex) != 0) {
        paletteIndex = static_cast<std::int16_t>(colorRef & 0xFFFF);
        red = green = blue = 0;
        return;
    }
    paletteIndex = (colorRef & kRefPaletteRelative) ? kPaletteRelative : kDirect;
    red = static_cast<std::uint16_t>((colorRef & 0xFF) << 8);
    green = static_cast<std::uint16_t>(colorRef & 0xFF00);
    blue = static_cast<std::uint16_t>(((colorRef >> 16) & 0xFF) << 8);
}

bool UColor::operator==(const UColor& other) const noexcept {
    if (paletteIndex != other.paletteIndex) return false;
    return paletteIndex >= 0 || (red == other.red && green == other.green && blue == other.blue);
}

void UColor::invert() noexcept {
    if (paletteIndex != kDirect) return;
    // Components above 0xFF00 (raw values) wrap as 16-bit arithmetic does.
    red = static_cast<std::uint16_t>(0xFF00 - red);
    green = static_cast<std::uint16_t>(0xFF00 - green);
    blue = static_cast<std::uint16_t>(0xFF00 - blue);
}

bool UColor::fromString(const char* text) {
    if (!text || !*text) return false;
    if (text[0] == '#' && std::strlen(text) == 7) {
        // Fields are read one after another, as a scan of "%2x%2x%2x" would: a field
        // of one digit ends early and the next field starts at the following character.
        std::uint16_t components[3] = {0, 0, 0};
        const char* at = text + 1;
        for (std::uint16_t& component : components) {
            std::int32_t value = 0;
            std::int32_t digits = 0;
            for (std::int32_t digit; digits < 2 && (digit = ucolorHexDigit(*at)) >= 0; ++at) {
                value = value * 16 + digit;
                ++digits;
            }
            if (digits == 0) break;
            component = static_cast<std::uint16_t>(value << 8);
        }
        paletteIndex = kDirect;
        red = components[0];
        green = components[1];
        blue = components[2];
        return true;
    }
    for (std::int32_t i = 0; i < kStandardColorCount; ++i) {
        if (std::strcmp(text, kUColorDefaults[i].key) == 0) {
            setStandard(i);
            return true;
        }
    }
    return false;
}

void UColor::toString(Krelthorn::String& text) const {
    for (std::int32_t i = 0; i < kStandardColorCount; ++i) {
        if (*this == makeStandard(i)) {
            text.assignChars(kUColorDefaults[i].key);
            return;
        }
    }
    text.printf("#%02X%02X%02X", red >> 8, green >> 8, blue >> 8);
}

const char* UColor::getStandardName(std::int32_t index) {
    if (index < 0 || index >= kStandardColorCount) return "Unknown Color";
    return gTranslator->translate(kUColorDefaults[index].displayName);
}

const char* UColor::getStandardKey(std::int32_t index) noexcept {
    if (index < 0 || index >= kStandardColorCount) return nullptr;
    return kUColorDefaults[index].key;
}

// --- colour models ------------------------------------------------------------------

void UColor::setHSV(std::int32_t hue, std::int32_t saturation, std::int32_t value) noexcept {
    hue = ucolorClampByte(hue);
    saturation = ucolorClampByte(saturation);
    value = ucolorClampByte(value);
    std::int32_t r = value;
    std::int32_t g = value;
    std::int32_t b = value;
    if (saturation != 0) {
        const float h = static_cast<float>(hue) * 6.0f / 256.0f;
        const auto sector = static_cast<std::int32_t>(h);
        const float f = h - static_cast<float>(sector);
        const float s = static_cast<float>(saturation) / 255.0f;
        const auto v = static_cast<float>(value);
        // Rounded to the nearest step: hue 85 at full saturation and value must give a
        // red of 2, where truncation would give 1.
        const auto p = static_cast<std::int32_t>(std::lround((1.0f - s) * v));
        const auto q = static_cast<std::int32_t>(std::lround((1.0f - s * f) * v));
        const auto t = static_cast<std::int32_t>(std::lround((1.0f - s * (1.0f - f)) * v));
        switch (sector) {
            case 0: r = value, g = t, b = p; break;
            case 1: r = q, g = value, b = p; break;
            case 2: r = p, g = value, b = t; break;
            case 3: r = p, g = q, b = value; break;
            case 4: r = t, g = p, b = value; break;
            default: r = value, g = p, b = q; break;
        }
    }
    red = static_cast<std::uint16_t>(ucolorClampByte(r) << 8);
    green = static_cast<std::uint16_t>(ucolorClampByte(g) << 8);
    blue = static_cast<std::uint16_t>(ucolorClampByte(b) << 8);
}

void UColor::getHSV(std::int32_t& hue, std::int32_t& saturation,
                    std::int32_t& value) const noexcept {
    const std::int32_t r = red >> 8;
    const std::int32_t g = green >> 8;
    const std::int32_t b = blue >> 8;
    const std::int32_t high = std::max({r, g, b});
    const std::int32_t low = std::min({r, g, b});
    value = high;
    hue = 0;
    saturation = 0;
    if (high == 0) return;
    saturation = static_cast<std::int32_t>(static_cast<float>(high - low) * 255.0f /
                                           static_cast<float>(high));
    if (saturation == 0) return;
    const auto d = static_cast<float>(high - low);
    float h;
    if (r == high) {
        h = static_cast<float>(g - b) / d;
    } else if (g == high) {
        h = 2.0f + static_cast<float>(b - r) / d;
    } else {
        h = 4.0f + static_cast<float>(r - g) / d;
    }
    if (h < 0) h += 6.0f;
    hue = static_cast<std::int32_t>(h / 6.0f * 255.0f);
}

void UColor::setHue(std::int32_t hue) noexcept {
    std::int32_t oldHue = 0;
    std::int32_t saturation = 0;
    std::int32_t value = 0;
    getHSV(oldHue, saturation, value);
    setHSV(hue, saturation, value);
}

double UColor::hueToComponent(double p, double q, double angle) noexcept {
    if (angle < 0) {
        angle += 360;
    } else if (angle > 360) {
        angle -= 360;
    }
    if (angle < 60) return p + (q - p) * angle / 60;
    if (angle < 180) return q;
    if (angle < 240) return p + (q - p) * (240 - angle) / 60;
    return p;
}

void UColor::setHSL(std::int32_t hue, std::int32_t lightness,
                    std::int32_t saturation) noexcept {
    const double l = ucolorClampByte(lightness) / 255.0;
    const double s = ucolorClampByte(saturation) / 255.0;
    double r = l;
    double g = l;
    double b = l;
    if (s != 0) {
        const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
        const double p = 2 * l - q;
        const double h = ucolorClampByte(hue) / 255.0 * 360.0;
        r = hueToComponent(p, q, h + 120);
        g = hueToComponent(p, q, h);
        b = hueToComponent(p, q, h - 120);
    }
    red = static_cast<std::uint16_t>(ucolorTruncateByte(r * 255) << 8);
    green = static_cast<std::uint16_t>(ucolorTruncateByte(g * 255) << 8);
    blue = static_cast<std::uint16_t>(ucolorTruncateByte(b * 255) << 8);
}

void UColor::getHSL(std::int32_t& hue, std::int32_t& lightness,
                    std::int32_t& saturation) const noexcept {
    const double r = (red >> 8) / 255.0;
    const double g = (green >> 8) / 255.0;
    const double b = (blue >> 8) / 255.0;
    const double high = std::max({r, g, b});
    const double low = std::min({r, g, b});
    const double l = (high + low) / 2;
    lightness = ucolorTruncateByte(l * 255);
    hue = 0;
    saturation = 0;
    if (high == low) return;
    const double d = high - low;
    const double s = l <= 0.5 ? d / (high + low) : d / (2 - high - low);
    double h;
    if (r == high) {
        h = (g - b) / d;
    } else if (g == high) {
        h = (b - r) / d + 2;
    } else {
        h = (r - g) / d + 4;
    }
    h /= 6;
    if (h < 0) h += 1;
    hue = ucolorTruncateByte(h * 255);
    saturation = ucolorTruncateByte(s * 255);
}

void UColor::scaleLightness(float factor) noexcept {
    std::int32_t hue = 0;
    std::int32_t lightness = 0;
    std::int32_t saturation = 0;
    getHSL(hue, lightness, saturation);
    const double scaled = lightness == 0 && factor > 1.0f
                              ? (static_cast<double>(factor) - 1.0) * 255.0
                              : lightness * static_cast<double>(factor);
    setHSL(hue, ucolorTruncateByte(scaled), saturation);
}

// --- persistence --------------------------------------------------------------------

bool UColor::writeBinary(FBinaryArchive& archive) {
    // Red, blue, green: the stored order is not the component order.
    UArchiveFields fields(archive);
    fields.write(red);
    fields.write(blue);
    fields.write(green);
    return fields.succeeded();
}

bool UColor::readBinary(FBinaryArchive& archive) {
    UArchiveFields fields(archive);
    fields.read(red);
    fields.read(blue);
    fields.read(green);
    if (fields.hasFailed()) return false;
    paletteIndex = kDirect;
    return fields.succeeded();
}

bool UColor::storeAttributes(FAttributes& attributes) {
    return attributes.setInt("Red", red) && attributes.setInt("Green", green) &&
           attributes.setInt("Blue", blue);
}

bool UColor::restoreAttributes(FAttributes& attributes) {
    attributes.getUInt16("Red", red);
    attributes.getUInt16("Green", green);
    attributes.getUInt16("Blue", blue);
    return true;
}

// --- standard table -------------------------------------------------------------------

void UColor::usePalette(const std::function<std::int32_t(std::int32_t rgb)>& nearestIndex) {
    if (!nearestIndex) return;
    UColorTable& table = ucolorTable();
    for (std::int32_t i = 0; i < kStandardColorCount; ++i) {
        const std::int32_t index = nearestIndex(kUColorDefaults[i].rgb);
        table.refs[i] = (static_cast<std::uint32_t>(index) & 0xFFFF) | kRefPaletteIndex;
    }
}

void UColor::resetStandardColors() noexcept { ucolorTable().reset(); }

void UColor::setNamedColorLookup(NamedColorLookup lookup) noexcept { ucolorNamedLookup = lookup; }

UColor::NamedColorLookup UColor::getNamedColorLookup() noexcept { return ucolorNamedLookup; }
