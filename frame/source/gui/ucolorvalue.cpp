#include "frame/source/gui/ucolorvalue.h"

#include <limits>

CM_DEFINE_CLASS(UColorValue, UIntValue);

namespace {

bool ucolorValueHexDigit(char c, std::uint32_t& digit) noexcept {
    if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
        return false;
    }
    return true;
}

bool ucolorValueIsBlank(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Hexadecimal digits after optional blanks (an optional "0x" too); more digits than 32
// bits hold give all bits set. False when no digit came.
bool ucolorValueReadHex(const char* p, std::uint32_t& result) {
    while (ucolorValueIsBlank(*p)) ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        std::uint32_t probe = 0;
        if (ucolorValueHexDigit(p[2], probe)) p += 2;
    }
    std::uint64_t value = 0;
    bool any = false;
    std::uint32_t digit = 0;
    for (; ucolorValueHexDigit(*p, digit); ++p) {
        any = true;
        if (value <= 0xFFFFFFFFu) value = value * 16 + digit;
    }
    if (!any) return false;
    result = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
    return true;
}

// A signed decimal number after optional blanks, limited to 32 bits. False when no digit
// came.
bool ucolorValueReadDecimal(const char* p, std::int32_t& result) {
    while (ucolorValueIsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    std::int64_t value = 0;
    bool any = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        any = true;
        if (value <= 0x100000000ll) value = value * 10 + (*p - '0');
    }
    if (!any) return false;
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) value = std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min()) value = std::numeric_limits<std::int32_t>::min();
    result = static_cast<std::int32_t>(value);
    return true;
}

}  // namespace

UColorValue::UColorValue() : UIntValue(0, std::numeric_limits<std::int32_t>::max()) {}

UColorValue::UColorValue(const UColorValue& other) : UIntValue(other) {}

void UColorValue::setColor(const UColor& color) { setInt(color.getRGB()); }

void UColorValue::getColor(UColor& color) const { color.setRGB(number); }

void UColorValue::toString(Krelthorn::String& out) const { out.printf("#%06X", number); }

Krelthorn::tresult UColorValue::setText(const char* text) {
    if (!text || !*text) return Krelthorn::kResultFalse;
    std::int32_t read = -1;
    if (*text == '#') {
        std::uint32_t bits = 0;
        if (ucolorValueReadHex(text + 1, bits)) read = static_cast<std::int32_t>(bits);
    } else {
        ucolorValueReadDecimal(text, read);
    }
    // All bits set is what an unread number looks like, so it counts as nothing read.
    if (read == -1) return Krelthorn::kResultFalse;
    return setValue(read);
}
