#include "frame/source/collect/fbase64.h"

#include <cstdint>
#include <string>

using Krelthorn::int32;
using Krelthorn::uint8;

namespace {

constexpr char base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

int32 base64EncodedSize(int32 length) noexcept {
    const std::int64_t size = (static_cast<std::int64_t>(length) + 2) / 3 * 4 + 1;
    return length < 0 || size > INT32_MAX ? 0 : static_cast<int32>(size);
}

int32 base64DecodedSize(int32 length) noexcept { return length < 0 ? 0 : length / 4 * 3 + 1; }

bool base64Value(char c, uint8& value) noexcept {
    if (c >= 'A' && c <= 'Z')
        value = static_cast<uint8>(c - 'A');
    else if (c >= 'a' && c <= 'z')
        value = static_cast<uint8>(c - 'a' + 26);
    else if (c >= '0' && c <= '9')
        value = static_cast<uint8>(c - '0' + 52);
    else if (c == '+')
        value = 62;
    else if (c == '/')
        value = 63;
    else
        return false;
    return true;
}

bool encodeBase64(Krelthorn::String& text) {
    const int32 length = text.length();
    if (length == 0 || (static_cast<std::int64_t>(length) + 2) / 3 * 4 >= INT32_MAX) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.getText());
    for (int32 i = 0; i < length; ++i) {
        if (bytes[i] >= 128) return false;
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(base64EncodedSize(length)));
    for (int32 i = 0; i < length; i += 3) {
        const int32 left = length - i;
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) |
                                    (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0u) |
                                    (left > 2 ? std::uint32_t{bytes[i + 2]} : 0u);
        out += base64Alphabet[(group >> 18) & 63];
        out += base64Alphabet[(group >> 12) & 63];
        out += left > 1 ? base64Alphabet[(group >> 6) & 63] : '=';
        out += left > 2 ? base64Alphabet[group & 63] : '=';
    }
    Krelthorn::String encoded(out.c_str());
    if (encoded.length() != static_cast<int32>(out.size())) return false;  // no memory
    text.adopt(encoded);
    return true;
}

bool decodeBase64(Krelthorn::String& text) {
    const int32 length = text.length();
    if (length % 4 != 0) return false;
    const char* chars = text.getText();
    int32 end = length;  // decoding stops at the first "="
    for (int32 i = 0; i < length; ++i) {
        if (chars[i] != '=') continue;
        // Padding only fills the last one or two places of the last group.
        if (i < length - 2) return false;
        for (int32 j = i + 1; j < length; ++j) {
            if (chars[j] != '=') return false;
        }
        end = i;
        break;
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(base64DecodedSize(length)));
    std::uint32_t bits = 0;
    int held = 0;
    for (int32 i = 0; i < end; ++i) {
        uint8 value = 0;
        if (!base64Value(chars[i], value)) return false;
        bits = (bits << 6) | value;
        held += 6;
        if (held >= 8) {
            held -= 8;
            const auto byte = static_cast<unsigned char>((bits >> held) & 0xFF);
            if (byte == 0 || byte >= 128) return false;
            out += static_cast<char>(byte);
        }
    }
    Krelthorn::String decoded(out.c_str());
    if (decoded.length() != static_cast<int32>(out.size())) return false;  // no memory
    text.adopt(decoded);
    return true;
}
