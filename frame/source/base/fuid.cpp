#include "frame/source/base/fuid.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/kernel/randomid.h"

namespace Krelthorn {

namespace {

// The value of one hexadecimal digit of either case, or -1.
int fuidDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads `digits` hexadecimal digits as one number; false at any other character.
bool fuidParseNumber(const char* text, int digits, uint32& value) noexcept {
    uint32 result = 0;
    for (int i = 0; i < digits; ++i) {
        int digit = fuidDigitValue(text[i]);
        if (digit < 0) return false;
        result = (result << 4) | static_cast<uint32>(digit);
    }
    value = result;
    return true;
}

// Stores the three leading GUID fields least significant byte first.
void fuidStoreFields(uint8* bytes, uint32 first, uint32 second, uint32 third) noexcept {
    bytes[0] = static_cast<uint8>(first);
    bytes[1] = static_cast<uint8>(first >> 8);
    bytes[2] = static_cast<uint8>(first >> 16);
    bytes[3] = static_cast<uint8>(first >> 24);
    bytes[4] = static_cast<uint8>(second);
    bytes[5] = static_cast<uint8>(second >> 8);
    bytes[6] = static_cast<uint8>(third);
    bytes[7] = static_cast<uint8>(third >> 8);
}

uint32 fuidLittleEndian32(const uint8* p) noexcept {
    return static_cast<uint32>(p[0]) | (static_cast<uint32>(p[1]) << 8) |
           (static_cast<uint32>(p[2]) << 16) | (static_cast<uint32>(p[3]) << 24);
}

uint32 fuidLittleEndian16(const uint8* p) noexcept {
    return static_cast<uint32>(p[0]) | (static_cast<uint32>(p[1]) << 8);
}

uint32 fuidBigEndian32(const uint8* p) noexcept {
    return (static_cast<uint32>(p[0]) << 24) | (static_cast<uint32>(p[1]) << 16) |
           (static_cast<uint32>(p[2]) << 8) | static_cast<uint32>(p[3]);
}

// The length of a text, but counting no further than `limit`, so that a long text is
// refused without being read to its end.
std::size_t fuidBoundedLength(const char* text, std::size_t limit) noexcept {
    std::size_t length = 0;
    while (length < limit && text[length] != '\0')
        ++length;
    return length;
}

}  // namespace

FUID::FUID() noexcept : data{} {}

FUID::FUID(const TUID uid) noexcept : data{} { fromTUID(uid); }

FUID::FUID(uint32 l1, uint32 l2, uint32 l3, uint32 l4) noexcept : data{} {
    fuidStoreFields(bytes(), l1, l2 >> 16, l2 & 0xFFFF);
    uint8* tail = bytes() + 8;
    for (int i = 0; i < 4; ++i) {
        tail[i] = static_cast<uint8>(l3 >> (24 - 8 * i));
        tail[4 + i] = static_cast<uint8>(l4 >> (24 - 8 * i));
    }
}

FUID::FUID(const FUID& other) noexcept : data{} { assign(other); }

FUID& FUID::operator=(const FUID& other) noexcept {
    assign(other);
    return *this;
}

void FUID::assign(const FUID& other) noexcept { std::memcpy(data, other.data, sizeof data); }

bool FUID::generate() {
    unsigned char fresh[16];
    if (!Platform::createRandomGuid(fresh)) return false;
    std::memcpy(data, fresh, sizeof data);
    return true;
}

bool FUID::isValid() const noexcept {
    for (uint8 byte : data) {
        if (byte != 0) return true;
    }
    return false;
}

void FUID::fromTUID(const TUID uid) noexcept {
    if (uid)
        std::memcpy(data, uid, sizeof data);
    else
        std::memset(data, 0, sizeof data);
}

void FUID::toTUID(TUID result) const noexcept {
    if (result) std::memcpy(result, data, sizeof data);
}

uint32 FUID::getLong1() const noexcept { return fuidLittleEndian32(bytes()); }

uint32 FUID::getLong2() const noexcept {
    return (fuidLittleEndian16(bytes() + 4) << 16) | fuidLittleEndian16(bytes() + 6);
}

uint32 FUID::getLong3() const noexcept { return fuidBigEndian32(bytes() + 8); }

uint32 FUID::getLong4() const noexcept { return fuidBigEndian32(bytes() + 12); }

uint32 FUID::makeLong(uint32 b1, uint32 b2, uint32 b3, uint32 b4) noexcept {
    return ((b1 & 0xFF) << 24) | ((b2 & 0xFF) << 16) | ((b3 & 0xFF) << 8) | (b4 & 0xFF);
}

void FUID::toString(char* string) const {
    if (!string) return;
    char tail[17];
    hexEncodeBytes(tail, bytes(), 8, 16);
    std::snprintf(string, kStringSize, "%08X%04X%04X%s", fuidLittleEndian32(bytes()),
                  fuidLittleEndian16(bytes() + 4), fuidLittleEndian16(bytes() + 6), tail);
}

bool FUID::fromString(const char* string) {
    if (!string || fuidBoundedLength(string, 33) != 32) return false;
    uint32 first, second, third;
    if (!fuidParseNumber(string, 8, first) || !fuidParseNumber(string + 8, 4, second) ||
        !fuidParseNumber(string + 12, 4, third))
        return false;
    uint8 parsed[16];
    fuidStoreFields(parsed, first, second, third);
    if (!hexDecodeBytes(string + 16, parsed, 8, 16)) return false;
    std::memcpy(data, parsed, sizeof data);
    return true;
}

void FUID::toRegistryString(char* string) const {
    if (!string) return;
    char clockSequence[5];
    char node[13];
    hexEncodeBytes(clockSequence, bytes(), 8, 10);
    hexEncodeBytes(node, bytes(), 10, 16);
    std::snprintf(string, kRegistryStringSize, "{%08X-%04X-%04X-%s-%s}",
                  fuidLittleEndian32(bytes()), fuidLittleEndian16(bytes() + 4),
                  fuidLittleEndian16(bytes() + 6), clockSequence, node);
}

bool FUID::fromRegistryString(const char* string) {
    if (!string || fuidBoundedLength(string, 39) != 38) return false;
    uint32 first, second, third;
    if (!fuidParseNumber(string + 1, 8, first) || !fuidParseNumber(string + 10, 4, second) ||
        !fuidParseNumber(string + 15, 4, third))
        return false;
    uint8 parsed[16];
    fuidStoreFields(parsed, first, second, third);
    if (!hexDecodeBytes(string + 20, parsed, 8, 10) || !hexDecodeBytes(string + 25, parsed, 10, 16))
        return false;
    std::memcpy(data, parsed, sizeof data);
    return true;
}

void FUID::print(char* string, int32 style) const {
    const char* format;
    switch (style) {
        case 0:
            format = "INLINE_UID (0x%08X, 0x%08X, 0x%08X, 0x%08X)";
            break;
        case 1:
            format = "DECLARE_UID (0x%08X, 0x%08X, 0x%08X, 0x%08X)";
            break;
        case 2:
            format = "FUID (0x%08X, 0x%08X, 0x%08X, 0x%08X)";
            break;
        default:
            format = "DECLARE_CLASS_IID (Interface, 0x%08X, 0x%08X, 0x%08X, 0x%08X)";
            break;
    }
    char text[128];
    std::snprintf(text, sizeof text, format, getLong1(), getLong2(), getLong3(), getLong4());
    if (string) {
        std::memcpy(string, text, std::strlen(text) + 1);
    } else {
        std::fputs(text, stderr);
        std::fputs("\n", stderr);
    }
}

bool FUID::operator==(const FUID& other) const noexcept {
    return std::memcmp(data, other.data, 8) == 0 && std::memcmp(data + 8, other.data + 8, 8) == 0;
}

void FUID::hexEncodeBytes(char* text, const uint8* bytes, int32 first, int32 end) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char* out = text;
    for (int32 i = first; i < end; ++i) {
        *out++ = kDigits[bytes[i] >> 4];
        *out++ = kDigits[bytes[i] & 0x0F];
    }
    *out = '\0';
}

bool FUID::hexDecodeBytes(const char* text, uint8* bytes, int32 first, int32 end) {
    for (int32 i = first; i < end; ++i, text += 2) {
        uint32 value;
        if (!fuidParseNumber(text, 2, value)) return false;
        bytes[i] = static_cast<uint8>(value);
    }
    return true;
}

}  // namespace Krelthorn
