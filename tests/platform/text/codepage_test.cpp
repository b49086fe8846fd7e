#include "platform/text/codepage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

std::string cpBytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

std::string cpAllNonZeroBytes() {
    std::string s;
    for (int b = 1; b < 256; ++b)
        s.push_back(static_cast<char>(b));
    return s;
}

std::string cpUtf8ToAnsi(const std::string& utf8, bool* lossy = nullptr) {
    return Platform::utf8ToAnsi(utf8, lossy);
}

}  // namespace

TEST(CodePage, EveryByteRoundTripsThroughUtf16) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    std::vector<char16_t> wide(256);
    Platform::TextConversion there =
        Platform::ansiToUtf16(all.data(), all.size(), wide.data(), wide.size());
    ASSERT_TRUE(there.ok);
    ASSERT_EQ(there.length, 256u);
    std::string back(256, '\0');
    Platform::TextConversion again =
        Platform::utf16ToAnsi(wide.data(), wide.size(), back.data(), back.size());
    ASSERT_TRUE(again.ok);
    EXPECT_FALSE(again.lossy);
    EXPECT_EQ(again.length, 256u);
    EXPECT_EQ(back, all);
    // Distinct bytes must map to distinct characters, or the round trip would be luck.
    for (int a = 0; a < 256; ++a) {
        for (int b = a + 1; b < 256; ++b)
            ASSERT_NE(wide[a], wide[b]) << a << " " << b;
    }
}

TEST(CodePage, EveryByteRoundTripsThroughUtf8) {
    const std::string all = cpAllNonZeroBytes();
    const std::string utf8 = Platform::ansiToUtf8(all);
    bool lossy = true;
    EXPECT_EQ(cpUtf8ToAnsi(utf8, &lossy), all);
    EXPECT_FALSE(lossy);

    // The same through the buffer forms, terminator included in the count.
    std::vector<char> out(utf8.size() + 1);
    Platform::TextConversion c =
        Platform::ansiToUtf8(all.c_str(), all.size() + 1, out.data(), out.size());
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.length, utf8.size() + 1);
    EXPECT_EQ(out.back(), '\0');
    EXPECT_EQ(std::string(out.data()), utf8);
}

TEST(CodePage, BytesMapToTheirUnicodeCharacters) {
    struct Row {
        int byte;
        char16_t unicode;
    };
    const Row rows[] = {
        {0x41, 0x0041},
        {0x80, 0x20AC},
        {0x82, 0x201A},
        {0x83, 0x0192},
        {0x8A, 0x0160},
        {0x8C, 0x0152},
        {0x8E, 0x017D},
        {0x91, 0x2018},
        {0x96, 0x2013},
        {0x99, 0x2122},
        {0x9A, 0x0161},
        {0x9C, 0x0153},
        {0x9E, 0x017E},
        {0x9F, 0x0178},
        {0xA0, 0x00A0},
        {0xE9, 0x00E9},
        {0xFF, 0x00FF},
        // The unassigned bytes stand for the control characters of the same value.
        {0x81, 0x0081},
        {0x8D, 0x008D},
        {0x8F, 0x008F},
        {0x90, 0x0090},
        {0x9D, 0x009D},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Platform::ansiCharToUnicode(static_cast<char>(row.byte)), row.unicode)
            << row.byte;
        bool lossy = true;
        EXPECT_EQ(Platform::unicodeToAnsiChar(row.unicode, &lossy), static_cast<char>(row.byte));
        EXPECT_FALSE(lossy);
    }
}

TEST(CodePage, EuroSignInUtf8BecomesByte80) {
    EXPECT_EQ(cpUtf8ToAnsi("\xE2\x82\xAC"), cpBytes({0x80}));
    EXPECT_EQ(cpUtf8ToAnsi("caf\xC3\xA9 \xE2\x82\xAC 5"), "caf\xE9 \x80 5");
    EXPECT_EQ(Platform::ansiToUtf8("\x80"), "\xE2\x82\xAC");
}

TEST(CodePage, UnmappableCharactersBecomeDefaultCharacter) {
    struct Row {
        const char* label;
        std::u16string utf16;
        std::string expected;
    };
    const Row rows[] = {
        {"Latin Extended-A", u"\u0100", "?"},
        {"CJK", u"a\u4E2Db", "a?b"},
        {"C1 control without a byte", u"\u0080", "?"},
        {"Greek capital mu (only the micro sign exists)", u"\u039C", "?"},
        {"surrogate pair is one character", u"x\U0001F600y", "x?y"},
        {"lone high surrogate", std::u16string(u"\xD800") + u"A", "?A"},
        {"lone low surrogate", std::u16string(u"\xDC00"), "?"},
        {"high surrogate at the end", std::u16string(u"A\xDBFF"), "A?"},
    };
    for (const Row& row : rows) {
        std::string out(row.utf16.size(), '#');
        Platform::TextConversion c =
            Platform::utf16ToAnsi(row.utf16.data(), row.utf16.size(), out.data(), out.size());
        ASSERT_TRUE(c.ok) << row.label;
        EXPECT_TRUE(c.lossy) << row.label;
        EXPECT_EQ(out.substr(0, c.length), row.expected) << row.label;
    }
    bool lossy = false;
    EXPECT_EQ(cpUtf8ToAnsi("\xC4\x80 \xF0\x9F\x98\x80", &lossy), "? ?");
    EXPECT_TRUE(lossy);
    EXPECT_EQ(Platform::unicodeToAnsiChar(0x110000, &lossy), '?');
    EXPECT_TRUE(lossy);
}

TEST(CodePage, TooSmallOutputBufferFailsAndWritesNothing) {
    const std::string ansi = "a\x80\xE9";  // UTF-8: 1 + 3 + 2 bytes
    const std::u16string wide = u"a\u20AC\u00E9";
    const std::string utf8 = "a\xE2\x82\xAC\xC3\xA9";

    std::vector<char16_t> w(8, u'#');
    EXPECT_FALSE(Platform::ansiToUtf16(ansi.data(), ansi.size(), w.data(), 2).ok);
    EXPECT_EQ(w[0], u'#');
    EXPECT_TRUE(Platform::ansiToUtf16(ansi.data(), ansi.size(), w.data(), 3).ok);

    std::vector<char> n(8, '#');
    EXPECT_FALSE(Platform::utf16ToAnsi(wide.data(), wide.size(), n.data(), 2).ok);
    EXPECT_EQ(n[0], '#');
    EXPECT_TRUE(Platform::utf16ToAnsi(wide.data(), wide.size(), n.data(), 3).ok);

    std::fill(n.begin(), n.end(), '#');
    EXPECT_FALSE(Platform::ansiToUtf8(ansi.data(), ansi.size(), n.data(), 5).ok);
    EXPECT_EQ(n[0], '#');
    Platform::TextConversion fits = Platform::ansiToUtf8(ansi.data(), ansi.size(), n.data(), 6);
    EXPECT_TRUE(fits.ok);
    EXPECT_EQ(std::string(n.data(), fits.length), utf8);

    std::fill(n.begin(), n.end(), '#');
    EXPECT_FALSE(Platform::utf8ToAnsi(utf8.data(), utf8.size(), n.data(), 2).ok);
    EXPECT_EQ(n[0], '#');
    Platform::TextConversion back = Platform::utf8ToAnsi(utf8.data(), utf8.size(), n.data(), 3);
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(std::string(n.data(), back.length), ansi);
}

TEST(CodePage, NullOutputMeasures) {
    const std::string ansi = "a\x80\xE9";
    EXPECT_EQ(Platform::ansiToUtf8(ansi.data(), ansi.size(), nullptr, 0).length, 6u);
    EXPECT_EQ(Platform::ansiToUtf16(ansi.data(), ansi.size(), nullptr, 0).length, 3u);
    const std::u16string wide = u"x\U0001F600";
    Platform::TextConversion m = Platform::utf16ToAnsi(wide.data(), wide.size(), nullptr, 0);
    EXPECT_TRUE(m.ok);
    EXPECT_EQ(m.length, 2u);
    EXPECT_TRUE(m.lossy);
}

TEST(CodePage, BadArgumentsFail) {
    char out[4];
    EXPECT_FALSE(Platform::utf8ToAnsi(nullptr, 3, out, sizeof out).ok);
    EXPECT_FALSE(Platform::ansiToUtf16("abc", 3, nullptr, 3).ok);  // null output with room
    Platform::TextConversion empty = Platform::utf16ToAnsi(nullptr, 0, out, sizeof out);
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.length, 0u);
}

TEST(CodePage, MalformedUtf8BecomesDefaultCharacters) {
    struct Row {
        const char* label;
        std::string utf8;
        std::string expected;
    };
    const Row rows[] = {
        {"stray continuation byte", "\x80", "?"},
        {"truncated two-byte sequence", "A\xC3", "A?"},
        {"truncated three-byte sequence is one subpart", "\xE2\x82", "?"},
        {"sequence broken by ASCII",
         "\xE2\x82"
         "A",
         "?A"},
        {"overlong two-byte slash", "\xC0\xAF", "??"},
        {"overlong three-byte NUL", "\xE0\x80\x80", "???"},
        {"encoded surrogate", "\xED\xA0\x80", "???"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"invalid lead bytes", "\xF5\xFE\xFF", "???"},
        {"valid four-byte character outside the code page", "\xF0\x9F\x98\x80", "?"},
        {"valid text around a bad byte", "caf\xC3\xA9\xFFok", "caf\xE9?ok"},
    };
    for (const Row& row : rows) {
        bool lossy = false;
        EXPECT_EQ(cpUtf8ToAnsi(row.utf8, &lossy), row.expected) << row.label;
        EXPECT_TRUE(lossy) << row.label;
    }
}

TEST(CodePage, AnyTwoAndThreeByteInputConvertsSafely) {
    // Every two-byte input and every three-byte input that starts with a multi-byte
    // lead: measuring and writing must agree and never produce more than one byte per
    // input byte (the sanitizers watch the reads).
    std::string out(3, '\0');
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const char in[2] = {static_cast<char>(a), static_cast<char>(b)};
            Platform::TextConversion m = Platform::utf8ToAnsi(in, 2, nullptr, 0);
            Platform::TextConversion w = Platform::utf8ToAnsi(in, 2, out.data(), 2);
            ASSERT_TRUE(m.ok && w.ok);
            ASSERT_EQ(m.length, w.length);
            ASSERT_GE(m.length, 1u);
            ASSERT_LE(m.length, 2u);
            if (a < 0xE0) continue;
            for (int c = 0x70; c < 0xC8; ++c) {
                const char in3[3] = {static_cast<char>(a), static_cast<char>(b),
                                     static_cast<char>(c)};
                Platform::TextConversion w3 = Platform::utf8ToAnsi(in3, 3, out.data(), 3);
                ASSERT_TRUE(w3.ok);
                ASSERT_GE(w3.length, 1u);
            }
        }
    }
}

TEST(CodePage, CaseMapsTheCodePagesLetterPairs) {
    struct Row {
        const char* label;
        int lower;
        int upper;
    };
    const Row rows[] = {
        {"a/A", 'a', 'A'},           {"z/Z", 'z', 'Z'},           {"e acute", 0xE9, 0xC9},
        {"a grave", 0xE0, 0xC0},     {"thorn", 0xFE, 0xDE},       {"o slash", 0xF8, 0xD8},
        {"s caron", 0x9A, 0x8A},     {"oe ligature", 0x9C, 0x8C}, {"z caron", 0x9E, 0x8E},
        {"y diaeresis", 0xFF, 0x9F},
    };
    for (const Row& row : rows) {
        const char lower = static_cast<char>(row.lower);
        const char upper = static_cast<char>(row.upper);
        EXPECT_EQ(Platform::toUpperAnsi(lower), upper) << row.label;
        EXPECT_EQ(Platform::toLowerAnsi(upper), lower) << row.label;
        EXPECT_EQ(Platform::toUpperAnsi(upper), upper) << row.label;
        EXPECT_EQ(Platform::toLowerAnsi(lower), lower) << row.label;
    }
    // No partner in the code page, or no letter at all.
    for (int b : std::initializer_list<int>{0xDF, 0x83, 0xB5, 0xAA, 0xBA, 0xD7, 0xF7, 0x80, '1',
                                            '_', 0xA0}) {
        EXPECT_EQ(Platform::toUpperAnsi(static_cast<char>(b)), static_cast<char>(b)) << b;
        EXPECT_EQ(Platform::toLowerAnsi(static_cast<char>(b)), static_cast<char>(b)) << b;
    }
}

TEST(CodePage, CaseMappingIsAPairingOfLetters) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const char up = Platform::toUpperAnsi(c);
        const char down = Platform::toLowerAnsi(c);
        if (up != c) {
            EXPECT_TRUE(Platform::isLetterAnsi(c)) << b;
            EXPECT_EQ(Platform::toLowerAnsi(up), c) << b;
            EXPECT_EQ(down, c) << b;
        }
        if (down != c) {
            EXPECT_TRUE(Platform::isLetterAnsi(c)) << b;
            EXPECT_EQ(Platform::toUpperAnsi(down), c) << b;
        }
    }
}

TEST(CodePage, ComparesWithoutRegardToCase) {
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"Reverb", "rEVERB", 0},
        {"", "", 0},
        {"abc", "abd", -1},
        {"abd", "ABC", 1},
        {"ab", "abc", -1},
        {"abc", "AB", 1},
        {"\xC9t\xE9", "\xE9T\xC9", 0},  // É/é
        {"\x8A", "\x9A", 0},            // Š/š
        {"a", "\xE0", -1},              // bytes above 0x7F order after ASCII
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Platform::compareAnsiNoCase(c.a, c.b), c.expected) << c.a << " / " << c.b;
        EXPECT_EQ(Platform::compareAnsiNoCase(c.b, c.a), -c.expected) << c.b << " / " << c.a;
    }
}

TEST(CodePage, ClassifiesLettersDigitsAndSpace) {
    for (int b : std::initializer_list<int>{'a', 'Z', 0xE9, 0xC0, 0x8A, 0x9F, 0x83, 0xAA, 0xB5,
                                            0xBA, 0xDF, 0xFF}) {
        EXPECT_TRUE(Platform::isLetterAnsi(static_cast<char>(b))) << b;
    }
    for (int b : std::initializer_list<int>{'1', ' ', '_', 0x80, 0xA0, 0xAB, 0xB2, 0xD7, 0xF7, 0x9D,
                                            0x00}) {
        EXPECT_FALSE(Platform::isLetterAnsi(static_cast<char>(b))) << b;
    }
    for (char c = '0'; c <= '9'; ++c)
        EXPECT_TRUE(Platform::isDigitAnsi(c));
    for (int b : std::initializer_list<int>{'a', '/', ':', 0xB2, 0xB9, 0xBD})
        EXPECT_FALSE(Platform::isDigitAnsi(static_cast<char>(b)));
    for (char c : {' ', '\t', '\n', '\v', '\f', '\r'})
        EXPECT_TRUE(Platform::isSpaceAnsi(c));
    for (int b : std::initializer_list<int>{'a', 0x00, 0xA0, 0x85, 0x1F})
        EXPECT_FALSE(Platform::isSpaceAnsi(static_cast<char>(b)));
}
