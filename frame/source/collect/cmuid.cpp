#include "frame/source/collect/cmuid.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

using Krelthorn::int32;
using Krelthorn::uint8;

CM_DEFINE_CLASS(CmUID, CmObject);

namespace {

constexpr int32 kCmuidBytes = 16;
constexpr int32 kCmuidBase32Groups = 26;
constexpr int32 kCmuidBits = kCmuidBytes * 8;

// Any character that is no hexadecimal digit counts as 0.
uint8 cmuidHexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint8>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint8>(c - 'a' + 10);
    return 0;
}

}  // namespace

CmUID::CmUID(const CmUID* other) noexcept {
    if (other) uid = other->uid;
}

bool CmUID::isEqual(const CmObject* other) const {
    return other && other->isA("CmUID") && static_cast<const CmUID*>(other)->uid == uid;
}

Krelthorn::String& CmUID::toString(Krelthorn::String& out) const {
    char text[Krelthorn::FUID::kStringSize];
    uid.toString(text);
    out.assignChars(text);
    return out;
}

void CmUID::toHexText(char* text) const {
    if (!text) return;
    const auto* bytes = reinterpret_cast<const uint8*>(uid.toTUID());
    for (int32 i = 0; i < kCmuidBytes; ++i)
        std::snprintf(text + 2 * i, 3, "%02X", static_cast<unsigned>(bytes[i]));
    text[2 * kCmuidBytes] = 0;
}

bool CmUID::fromHexText(const char* text) {
    if (!text) return false;
    Krelthorn::TUID bytes;
    uid.toTUID(bytes);
    for (int32 i = 0; i < kCmuidBytes; ++i) {
        const char high = text[2 * i];
        if (high == 0) break;
        const char low = text[2 * i + 1];
        if (low == 0) break;
        bytes[i] = static_cast<char>((cmuidHexValue(high) << 4) | cmuidHexValue(low));
    }
    uid.fromTUID(bytes);
    return true;
}

void CmUID::toBase32Text(char* text) const {
    if (!text) return;
    const auto* bytes = reinterpret_cast<const uint8*>(uid.toTUID());
    for (int32 group = 0; group < kCmuidBase32Groups; ++group) {
        int32 value = 0;
        for (int32 bit = 0; bit < 5; ++bit) {
            const int32 index = group * 5 + bit;
            if (index < kCmuidBits && ((bytes[index / 8] >> (index % 8)) & 1)) value |= 1 << bit;
        }
        text[group] = static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10);
    }
    text[kCmuidBase32Groups] = 0;
}

bool CmUID::fromBase32Text(const char* text) {
    // A shorter text would be read past its end.
    if (!text || std::strlen(text) < static_cast<std::size_t>(kCmuidBase32Groups)) return false;
    uint8 bytes[kCmuidBytes] = {};
    for (int32 group = 0; group < kCmuidBase32Groups; ++group) {
        const int32 code = static_cast<unsigned char>(text[group]);
        const int32 value = code <= 64 ? code - 48 : code - 55;
        for (int32 bit = 0; bit < 5; ++bit) {
            const int32 index = group * 5 + bit;
            if (index < kCmuidBits && ((value >> bit) & 1))
                bytes[index / 8] = static_cast<uint8>(bytes[index / 8] | (1 << (index % 8)));
        }
    }
    uid.fromTUID(reinterpret_cast<const char*>(bytes));
    return true;
}

bool CmUID::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    char text[kHexTextSize];
    toHexText(text);
    return stream->writeString(text);
}

bool CmUID::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    char* text = stream->readString();
    // A missing string is a failed read, not an identifier left as it was.
    if (!text) return false;
    fromHexText(text);
    std::free(text);
    return true;
}

bool CmUID::storeAttributes(FAttributes& attributes) {
    char text[Krelthorn::FUID::kStringSize];
    uid.toString(text);
    return attributes.setStringChars(kAttributeName, text, true);
}

bool CmUID::restoreAttributes(FAttributes& attributes) {
    const char* text = attributes.getStringChars(kAttributeName);
    return text && uid.fromString(text);
}
