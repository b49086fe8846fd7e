#include "platform/text/codepage.h"

#include <array>
#include <cstdint>

namespace Platform {

namespace {

// What the bytes 0x80-0x9F stand for; the rest of the code page is Latin-1. The five
// unassigned bytes keep their own value so that they round-trip.
constexpr char16_t kCodePageHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

constexpr bool codePageIsLetter(unsigned b) {
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) return true;
    switch (b) {
        case 0x83:
        case 0x8A:
        case 0x8C:
        case 0x8E:
        case 0x9A:
        case 0x9C:
        case 0x9E:
        case 0x9F:
        case 0xAA:
        case 0xB5:
        case 0xBA:
            return true;
        default:
            break;
    }
    return b >= 0xC0 && b != 0xD7 && b != 0xF7;
}

constexpr unsigned codePageUpper(unsigned b) {
    if (b >= 'a' && b <= 'z') return b - 0x20;
    switch (b) {
        case 0x9A:
            return 0x8A;  // š
        case 0x9C:
            return 0x8C;  // œ
        case 0x9E:
            return 0x8E;  // ž
        case 0xFF:
            return 0x9F;  // ÿ
        default:
            break;
    }
    if (b >= 0xE0 && b != 0xF7) return b - 0x20;
    return b;
}

constexpr unsigned codePageLower(unsigned b) {
    if (b >= 'A' && b <= 'Z') return b + 0x20;
    switch (b) {
        case 0x8A:
            return 0x9A;
        case 0x8C:
            return 0x9C;
        case 0x8E:
            return 0x9E;
        case 0x9F:
            return 0xFF;
        default:
            break;
    }
    if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return b + 0x20;
    return b;
}

struct CodePageTables {
    std::array<unsigned char, 256> upper{};
    std::array<unsigned char, 256> lower{};
    std::array<bool, 256> letter{};
};

constexpr CodePageTables makeCodePageTables() {
    CodePageTables t;
    for (unsigned b = 0; b < 256; ++b) {
        t.upper[b] = static_cast<unsigned char>(codePageUpper(b));
        t.lower[b] = static_cast<unsigned char>(codePageLower(b));
        t.letter[b] = codePageIsLetter(b);
    }
    return t;
}

constexpr CodePageTables kCodePageTables = makeCodePageTables();

constexpr unsigned char byteOf(char c) { return static_cast<unsigned char>(c); }

char16_t codePageToUnicode(unsigned char b) {
    if (b >= 0x80 && b < 0xA0) return kCodePageHighControls[b - 0x80];
    return b;
}

// Returns false when the code page has no byte for the character.
bool codePageFromUnicode(char32_t cp, unsigned char& out) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        out = static_cast<unsigned char>(cp);
        return true;
    }
    // Only the unassigned bytes stand for themselves among 0x80-0x9F; searching the
    // table covers them as well as the special characters.
    if (cp > 0xFFFF) return false;
    for (unsigned i = 0; i < 32; ++i) {
        if (kCodePageHighControls[i] == cp) {
            out = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    return false;
}

// Decodes one character at `i`, advancing `i`. A malformed sequence yields `bad` and
// consumes its maximal ill-formed prefix (at least one byte), so decoding always moves
// on and never reads past `count`.
char32_t decodeUtf8At(const unsigned char* s, std::size_t count, std::size_t& i, bool& bad) {
    bad = false;
    const unsigned b0 = s[i];
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    unsigned need;
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
    } else {
        ++i;
        bad = true;
        return 0;
    }
    // The second byte's range excludes overlong forms, surrogates and values above
    // U+10FFFF.
    unsigned lo = 0x80, hi = 0xBF;
    if (b0 == 0xE0)
        lo = 0xA0;
    else if (b0 == 0xED)
        hi = 0x9F;
    else if (b0 == 0xF0)
        lo = 0x90;
    else if (b0 == 0xF4)
        hi = 0x8F;

    std::size_t j = i + 1;
    for (unsigned k = 0; k < need; ++k) {
        if (j >= count || s[j] < lo || s[j] > hi) {
            i = j;
            bad = true;
            return 0;
        }
        cp = (cp << 6) | (s[j] & 0x3F);
        ++j;
        lo = 0x80;
        hi = 0xBF;
    }
    i = j;
    return cp;
}

std::size_t encodeUtf8(char16_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
}

// Each converter runs twice: once to measure (out null), once to write into a buffer
// known to be large enough, so a failing conversion writes nothing.
std::size_t utf16ToAnsiPass(const char16_t* in, std::size_t count, char* out, bool& lossy) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < count;) {
        char32_t cp = in[i++];
        bool valid = true;
        if (cp >= 0xD800 && cp <= 0xDBFF && i < count && in[i] >= 0xDC00 && in[i] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i++] - 0xDC00);
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            valid = false;
        }
        unsigned char b = 0;
        if (!valid || !codePageFromUnicode(cp, b)) {
            b = byteOf(kAnsiDefaultChar);
            lossy = true;
        }
        if (out) out[n] = static_cast<char>(b);
        ++n;
    }
    return n;
}

std::size_t ansiToUtf8Pass(const char* in, std::size_t count, char* out) {
    std::size_t n = 0;
    char scratch[3];
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t len =
            encodeUtf8(codePageToUnicode(byteOf(in[i])), out ? out + n : scratch);
        n += len;
    }
    return n;
}

std::size_t utf8ToAnsiPass(const char* in, std::size_t count, char* out, bool& lossy) {
    const auto* s = reinterpret_cast<const unsigned char*>(in);
    std::size_t n = 0;
    for (std::size_t i = 0; i < count;) {
        bool bad = false;
        const char32_t cp = decodeUtf8At(s, count, i, bad);
        unsigned char b = 0;
        if (bad || !codePageFromUnicode(cp, b)) {
            b = byteOf(kAnsiDefaultChar);
            lossy = true;
        }
        if (out) out[n] = static_cast<char>(b);
        ++n;
    }
    return n;
}

// Shared argument handling: null input only with an empty run; a null output means
// measuring and must come with capacity 0.
bool conversionArgumentsValid(const void* text, std::size_t count, const void* out,
                              std::size_t capacity) {
    if (!text && count != 0) return false;
    if (!out && capacity != 0) return false;
    return true;
}

}  // namespace

TextConversion ansiToUtf16(const char* text, std::size_t count, char16_t* out,
                           std::size_t capacity) noexcept {
    TextConversion result;
    if (!conversionArgumentsValid(text, count, out, capacity)) return result;
    if (out && capacity < count) return result;
    if (out) {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = codePageToUnicode(byteOf(text[i]));
    }
    result.ok = true;
    result.length = count;
    return result;
}

TextConversion utf16ToAnsi(const char16_t* text, std::size_t count, char* out,
                           std::size_t capacity) noexcept {
    TextConversion result;
    if (!conversionArgumentsValid(text, count, out, capacity)) return result;
    bool lossy = false;
    const std::size_t needed = utf16ToAnsiPass(text, count, nullptr, lossy);
    if (out) {
        if (capacity < needed) return result;
        utf16ToAnsiPass(text, count, out, lossy);
    }
    result.ok = true;
    result.length = needed;
    result.lossy = lossy;
    return result;
}

TextConversion ansiToUtf8(const char* text, std::size_t count, char* out,
                          std::size_t capacity) noexcept {
    TextConversion result;
    if (!conversionArgumentsValid(text, count, out, capacity)) return result;
    const std::size_t needed = ansiToUtf8Pass(text, count, nullptr);
    if (out) {
        if (capacity < needed) return result;
        ansiToUtf8Pass(text, count, out);
    }
    result.ok = true;
    result.length = needed;
    return result;
}

TextConversion utf8ToAnsi(const char* text, std::size_t count, char* out,
                          std::size_t capacity) noexcept {
    TextConversion result;
    if (!conversionArgumentsValid(text, count, out, capacity)) return result;
    bool lossy = false;
    const std::size_t needed = utf8ToAnsiPass(text, count, nullptr, lossy);
    if (out) {
        if (capacity < needed) return result;
        utf8ToAnsiPass(text, count, out, lossy);
    }
    result.ok = true;
    result.length = needed;
    result.lossy = lossy;
    return result;
}

char16_t ansiCharToUnicode(char c) noexcept { return codePageToUnicode(byteOf(c)); }

char unicodeToAnsiChar(char32_t codePoint, bool* lossy) noexcept {
    unsigned char b = 0;
    const bool found = codePageFromUnicode(codePoint, b);
    if (lossy) *lossy = !found;
    return found ? static_cast<char>(b) : kAnsiDefaultChar;
}

std::string ansiToUtf8(std::string_view ansi) {
    std::string out(ansiToUtf8Pass(ansi.data(), ansi.size(), nullptr), '\0');
    ansiToUtf8Pass(ansi.data(), ansi.size(), out.data());
    return out;
}

std::string utf8ToAnsi(std::string_view utf8, bool* lossy) {
    bool lost = false;
    std::string out(utf8ToAnsiPass(utf8.data(), utf8.size(), nullptr, lost), '\0');
    utf8ToAnsiPass(utf8.data(), utf8.size(), out.data(), lost);
    if (lossy) *lossy = lost;
    return out;
}

char toUpperAnsi(char c) noexcept { return static_cast<char>(kCodePageTables.upper[byteOf(c)]); }

char toLowerAnsi(char c) noexcept { return static_cast<char>(kCodePageTables.lower[byteOf(c)]); }

int compareAnsiNoCase(std::string_view a, std::string_view b) noexcept {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = kCodePageTables.lower[byteOf(a[i])];
        const auto y = kCodePageTables.lower[byteOf(b[i])];
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool isLetterAnsi(char c) noexcept { return kCodePageTables.letter[byteOf(c)]; }

bool isDigitAnsi(char c) noexcept { return c >= '0' && c <= '9'; }

bool isSpaceAnsi(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace Platform
