#include "frame/source/base/fstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <utility>

namespace Krelthorn {
namespace {

// Whether the String holds no block, without changing it.
bool fstrHoldsNoBlock(String& s) {
    char* block = s.detach();
    const bool none = block == nullptr;
    s.adoptBuffer(block);
    return none;
}

// A String whose block holds an empty text.
String fstrAllocatedEmpty() {
    String s;
    s.assignUtf8("");
    return s;
}

enum class FstrKind { Null, AllocatedEmpty, Abc };

String fstrOf(FstrKind kind) {
    switch (kind) {
        case FstrKind::Null:
            return String();
        case FstrKind::AllocatedEmpty:
            return fstrAllocatedEmpty();
        case FstrKind::Abc:
            return String("abc");
    }
    return String();
}

const char* fstrCharsOf(FstrKind kind) {
    switch (kind) {
        case FstrKind::Null:
            return nullptr;
        case FstrKind::AllocatedEmpty:
            return "";
        case FstrKind::Abc:
            return "abc";
    }
    return nullptr;
}

int32 fstrSign(int32 v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

// Every test starts and ends with the program-wide default as it is at start-up and
// with no allocation set to fail.
class FStringTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedDefault = Krelthorn::isCaseSensitiveDefault();
        Krelthorn::setCaseSensitiveDefault(true);
    }
    void TearDown() override {
        Krelthorn::setCaseSensitiveDefault(savedDefault);
        Krelthorn::failStringAllocationsForTesting(0);
    }

private:
    bool savedDefault = true;
};

// ---- null and empty -----------------------------------------------------------------------

TEST(FStringDefaultTest, CaseSensitiveAtStartUp) {
    // Every test restores the flag, so this reads the value the program started with.
    EXPECT_TRUE(isCaseSensitiveDefault());
}

TEST_F(FStringTest, EmptyAndNullSourcesHoldNoBlock) {
    const std::function<void(String&)> makers[] = {
        [](String&) {},
        [](String& s) { s.assignChars(""); },
        [](String& s) { s.assignChars(nullptr); },
        [](String& s) { s.assignChars("abc", 0); },
        [](String& s) { s.assign(String()); },
        [](String& s) { s.assignRepeated('x', 0); },
        [](String& s) { s.assignWide(u""); },
        [](String& s) { s.assignWideLow(u"abc", 0); },
        [](String& s) { s.assignUtf8(nullptr); },
        [](String& s) { s.printf("%s", ""); },
    };
    int row = 0;
    for (const auto& make : makers) {
        String s("previous");
        if (row == 0) s = String();
        make(s);
        EXPECT_EQ(s.length(), 0) << row;
        EXPECT_STREQ(s.getText(), "") << row;
        EXPECT_TRUE(fstrHoldsNoBlock(s)) << row;
        ++row;
    }
    String fromNull(nullptr);
    String fromEmpty("");
    String zeroCopies(0, 'x');
    EXPECT_TRUE(fstrHoldsNoBlock(fromNull));
    EXPECT_TRUE(fstrHoldsNoBlock(fromEmpty));
    EXPECT_TRUE(fstrHoldsNoBlock(zeroCopies));
}

TEST_F(FStringTest, EmptyUtf8KeepsAnAllocatedEmptyBlock) {
    String s = fstrAllocatedEmpty();
    EXPECT_EQ(s.length(), 0);
    EXPECT_FALSE(fstrHoldsNoBlock(s));
}

TEST_F(FStringTest, RemovingOrTrimmingEverythingLeavesNull) {
    String removed("abcdef");
    EXPECT_TRUE(removed.remove(0));
    EXPECT_TRUE(fstrHoldsNoBlock(removed));

    String blanks("   ");
    blanks.trim();
    EXPECT_TRUE(fstrHoldsNoBlock(blanks));

    String replaced("abc");
    EXPECT_TRUE(replaced.replaceChars(0, 3, ""));
    EXPECT_TRUE(fstrHoldsNoBlock(replaced));
}

TEST_F(FStringTest, NullAndEmptyCompareAlikeInEveryMode) {
    struct Row {
        FstrKind own;
        FstrKind other;
        int32 expected;
    };
    const Row rows[] = {
        {FstrKind::Null, FstrKind::Null, 0},
        {FstrKind::Null, FstrKind::AllocatedEmpty, 0},
        {FstrKind::AllocatedEmpty, FstrKind::Null, 0},
        {FstrKind::AllocatedEmpty, FstrKind::AllocatedEmpty, 0},
        {FstrKind::Abc, FstrKind::Null, -1},  // a null text orders after every non-empty one
        {FstrKind::Null, FstrKind::Abc, 1},
        {FstrKind::AllocatedEmpty, FstrKind::Abc, -1},  // an allocated empty one before
        {FstrKind::Abc, FstrKind::AllocatedEmpty, 1},
        {FstrKind::Abc, FstrKind::Abc, 0},
    };
    struct Mode {
        int32 mode;
        bool defaultFlag;
    };
    const Mode modes[] = {{0, true}, {1, true}, {2, true}, {0, false}, {2, false}, {7, true}};
    for (const Mode& m : modes) {
        Krelthorn::setCaseSensitiveDefault(m.defaultFlag);
        for (const Row& row : rows) {
            const String own = fstrOf(row.own);
            const String other = fstrOf(row.other);
            SCOPED_TRACE(testing::Message()
                         << "mode " << m.mode << " default " << m.defaultFlag << " own "
                         << int(row.own) << " other " << int(row.other));
            EXPECT_EQ(own.compare(other, m.mode), row.expected);
            EXPECT_EQ(own.compareChars(fstrCharsOf(row.other), m.mode), row.expected);
        }
    }
}

// ---- comparison ---------------------------------------------------------------------------

TEST_F(FStringTest, CompareFollowsModeAndUnsignedBytes) {
    struct Row {
        const char* own;
        const char* other;
        int32 mode;
        bool defaultFlag;
        int32 expected;
    };
    const Row rows[] = {
        {"abc", "abd", 1, true, -1},
        {"abd", "abc", 1, true, 1},
        {"a", "z", 1, true, -1},  // exactly -1, not a byte difference
        {"abc", "abcd", 1, true, -1},
        {"abc", "ABC", 1, true, 1},
        {"abc", "ABC", 2, true, 0},
        {"abc", "ABC", 0, true, 1},
        {"abc", "ABC", 0, false, 0},
        {"abc", "ABC", 5, false, 1},  // any other value is case-sensitive
        {"\xE9", "e", 1, true, 1},    // bytes compare unsigned
        {"e", "\xE9", 1, true, -1},
        {"caf\xE9", "CAF\xC9", 2, true, 0},
        {"\x9A", "\x8A", 2, true, 0},  // s caron
        {"\x9C", "\x8C", 2, true, 0},  // oe
        {"\xFF", "\x9F", 2, true, 0},  // y diaeresis
        {"\xDF", "SS", 2, true, 1},    // sharp s has no single-byte capital
        {"_", "a", 2, true, -1},       // case-insensitive order folds to lower case
        {"_", "A", 2, true, -1},
    };
    for (const Row& row : rows) {
        Krelthorn::setCaseSensitiveDefault(row.defaultFlag);
        const String own(row.own);
        SCOPED_TRACE(testing::Message() << row.own << " vs " << row.other << " mode " << row.mode);
        EXPECT_EQ(own.compareChars(row.other, row.mode), row.expected);
        EXPECT_EQ(own.compare(String(row.other), row.mode), row.expected);
    }
}

TEST_F(FStringTest, CompareNComparesAtMostCountBytes) {
    struct Row {
        const char* own;
        const char* other;
        int32 count;
        int32 mode;
        int32 expected;
    };
    const Row rows[] = {
        {"abcdef", "abc", 6, 1, 1},  // the own text is longer
        {"abcdef", "abc", 3, 1, 0},   {"abc", "abcdef", 6, 1, -1},
        {"abc", "abcdef", -1, 1, -1},  // negative: the other's length
        {"abcdef", "abc", -1, 1, 0},  {"abc", "abd", 2, 1, 0},
        {"abc", "abd", 3, 1, -1},     {"ABC", "abc", 3, 2, 0},
        {"ABC", "abc", 3, 1, -1},     {"abc", "abc", 10, 1, 0},
        {"abc", "xyz", 0, 1, 0},
    };
    for (const Row& row : rows) {
        const String own(row.own);
        SCOPED_TRACE(testing::Message()
                     << row.own << " vs " << row.other << " count " << row.count);
        EXPECT_EQ(fstrSign(own.compareCharsN(row.other, row.count, row.mode)), row.expected);
        EXPECT_EQ(fstrSign(own.compareN(String(row.other), row.count, row.mode)), row.expected);
    }
}

TEST_F(FStringTest, CompareNWithNullOwnText) {
    const String none;
    EXPECT_EQ(none.compareCharsN("abc", 0), 0);
    EXPECT_EQ(none.compareCharsN("abc", 3), 1);  // null orders after
    EXPECT_EQ(none.compareCharsN("abc", -1), 1);
    EXPECT_EQ(none.compareCharsN("", 5), 0);  // nothing against nothing
    EXPECT_EQ(none.compareCharsN(nullptr, 5), 0);
    EXPECT_EQ(none.compareN(String("abc"), 3), -1);  // treated as empty
    EXPECT_EQ(none.compareN(String(), 3), 0);
}

TEST_F(FStringTest, CompareCharsNReadsTheOtherOnlyAsFarAsCount) {
    // Not terminated: a read past the count would be caught by the sanitizer.
    char* raw = static_cast<char*>(std::malloc(3));
    std::memcpy(raw, "abc", 3);
    EXPECT_EQ(String("abcdef").compareCharsN(raw, 3), 0);
    EXPECT_EQ(String("abx").compareCharsN(raw, 3), 1);
    std::free(raw);
}

// ---- search -------------------------------------------------------------------------------

TEST_F(FStringTest, FindCharFollowsMode) {
    const String abc("abc");
    EXPECT_EQ(abc.findChar('b'), 1);
    EXPECT_EQ(abc.findChar('B', 2), 1);
    EXPECT_EQ(abc.findChar('B', 1), -1);
    EXPECT_EQ(abc.findChar('B', 0), -1);
    Krelthorn::setCaseSensitiveDefault(false);
    EXPECT_EQ(abc.findChar('B', 0), 1);
    Krelthorn::setCaseSensitiveDefault(true);

    const String cafe("caf\xE9");
    EXPECT_EQ(cafe.findChar('\xC9', 2), 3);
    EXPECT_EQ(cafe.findChar('\xC9', 1), -1);
    EXPECT_EQ(abc.findChar('x'), -1);
    EXPECT_EQ(abc.findChar('\0'), -1);
    EXPECT_EQ(String().findChar('a'), -1);

    const String twice("abcabc");
    EXPECT_EQ(twice.findLastChar('a'), 3);
    EXPECT_EQ(twice.findLastChar('A', 2), 3);
    EXPECT_EQ(twice.findLastChar('A', 1), -1);
    EXPECT_EQ(String().findLastChar('a'), -1);
}

TEST_F(FStringTest, FindLocatesPatternPrefix) {
    struct Row {
        const char* text;
        const char* pattern;
        int32 count;
        int32 mode;
        int32 first;
        int32 last;
    };
    const Row rows[] = {
        {"hello world", "o", -1, 1, 4, 7},
        {"hello world", "WORLD", -1, 2, 6, 6},
        {"hello world", "WORLD", -1, 1, -1, -1},
        {"abcabc", "bc", -1, 1, 1, 4},
        {"abcabc", "BC", -1, 2, 1, 4},
        {"abc", "bcx", 2, 1, 1, 1},      // the first count bytes of the pattern
        {"abcabc", "bc", 10, 1, 1, 4},   // a count past the pattern is cut to it
        {"abc", "abcd", -1, 1, -1, -1},  // pattern longer than the text
        {"abc", "abc", -1, 1, 0, 0},
        {"abc", "", -1, 1, -1, -1},
        {"abc", nullptr, -1, 1, -1, -1},
        {"abc", "a", 0, 1, -1, -1},
        {"", "a", -1, 1, -1, -1},
        {"caf\xE9 CAF\xC9", "\xE9", -1, 2, 3, 8},
    };
    for (const Row& row : rows) {
        const String text(row.text);
        SCOPED_TRACE(testing::Message()
                     << "'" << row.text << "' / '" << (row.pattern ? row.pattern : "(null)")
                     << "' count " << row.count << " mode " << row.mode);
        EXPECT_EQ(text.findChars(row.pattern, row.count, row.mode), row.first);
        EXPECT_EQ(text.findLast(row.pattern, row.count, row.mode), row.last);
        const String pattern(row.pattern);
        EXPECT_EQ(text.find(pattern, row.count, row.mode), row.first);
        EXPECT_EQ(text.findLast(pattern, row.count, row.mode), row.last);
    }
}

TEST_F(FStringTest, FindInDefaultModeFollowsTheFlag) {
    const String text("Hello");
    EXPECT_EQ(text.findChars("hello"), -1);
    Krelthorn::setCaseSensitiveDefault(false);
    EXPECT_EQ(text.findChars("hello"), 0);
    EXPECT_EQ(text.findLast("L"), 3);
}

// ---- assignment, insertion, replacement, removal -----------------------------------------------

TEST_F(FStringTest, AssignCopiesAtMostTheSource) {
    String s;
    EXPECT_TRUE(s.assignChars("abcdef", 3));
    EXPECT_STREQ(s.getText(), "abc");
    EXPECT_TRUE(s.assignChars("xy", 10));  // count past the terminator is cut
    EXPECT_STREQ(s.getText(), "xy");
    EXPECT_TRUE(s.assign(String("hello"), 100));
    EXPECT_STREQ(s.getText(), "hello");
    EXPECT_TRUE(s.assign(String("hello"), 2));
    EXPECT_STREQ(s.getText(), "he");
    EXPECT_TRUE(s.assignRepeated('-', 4));
    EXPECT_STREQ(s.getText(), "----");

    // A run that is not terminated within the count is read only up to the count.
    char* raw = static_cast<char*>(std::malloc(4));
    std::memcpy(raw, "wxyz", 4);
    EXPECT_TRUE(s.assignChars(raw, 4));
    EXPECT_STREQ(s.getText(), "wxyz");
    std::free(raw);
}

TEST_F(FStringTest, AssignOfEqualLengthReusesTheBlock) {
    String s("abc");
    const char* before = s.getText();
    EXPECT_TRUE(s.assignChars("xyz"));
    EXPECT_EQ(s.getText(), before);
    EXPECT_STREQ(s.getText(), "xyz");
}

TEST_F(FStringTest, AssignFromItself) {
    String s("abcdef");
    const char* before = s.getText();
    EXPECT_TRUE(s.assign(s));
    EXPECT_TRUE(s.assignChars(s.getText()));
    EXPECT_EQ(s.getText(), before);
    EXPECT_STREQ(s.getText(), "abcdef");
    EXPECT_TRUE(s.assign(s, 4));  // a shorter count cuts
    EXPECT_STREQ(s.getText(), "abcd");
    EXPECT_TRUE(s.assignChars(s.getText() + 1));  // a tail of the own block
    EXPECT_STREQ(s.getText(), "bcd");
    const String& same = s;
    s = same;
    EXPECT_STREQ(s.getText(), "bcd");
}

TEST_F(FStringTest, AppendAndInsertFromItself) {
    String s("abc");
    EXPECT_TRUE(s.append(s));
    EXPECT_STREQ(s.getText(), "abcabc");
    String t("abc");
    EXPECT_TRUE(t.insertChars(1, t.getText()));
    EXPECT_STREQ(t.getText(), "aabcbc");
    String u("abcdef");
    EXPECT_TRUE(u.replaceChars(0, 2, u.getText() + 3));
    EXPECT_STREQ(u.getText(), "defcdef");
}

TEST_F(FStringTest, AppendNothingChangesNothing) {
    String s("abc");
    const char* before = s.getText();
    EXPECT_TRUE(s.appendChars("xyz", 0));
    EXPECT_TRUE(s.appendChars(nullptr));
    EXPECT_TRUE(s.append(String()));
    EXPECT_TRUE(s.appendRepeated('x', 0));
    EXPECT_EQ(s.getText(), before);
    EXPECT_TRUE(s.appendRepeated('!', 2));
    EXPECT_STREQ(s.getText(), "abc!!");
    String none;
    EXPECT_TRUE(none.appendChars("xy", 1));
    EXPECT_STREQ(none.getText(), "x");
}

TEST_F(FStringTest, InsertBeforePosition) {
    struct Row {
        int32 position;
        const char* source;
        int32 count;
        bool ok;
        const char* expected;
    };
    const Row rows[] = {
        {0, "X", -1, true, "Xabc"},    {1, "XYZ", 2, true, "aXYbc"},
        {3, "X", -1, true, "abcX"},  // at the length: appends
        {4, "X", -1, false, "abc"},  // beyond: nothing
        {-1, "X", -1, false, "abc"},   {1, "XY", 0, true, "abc"},
        {1, "XY", 5, true, "aXYbc"},  // count cut to the source
        {1, nullptr, -1, true, "abc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "position " << row.position << " count " << row.count);
        String chars("abc");
        EXPECT_EQ(chars.insertChars(row.position, row.source, row.count), row.ok);
        EXPECT_STREQ(chars.getText(), row.expected);
        String string("abc");
        EXPECT_EQ(string.insert(row.position, String(row.source), row.count), row.ok);
        EXPECT_STREQ(string.getText(), row.expected);
    }
    String repeated("abc");
    EXPECT_TRUE(repeated.insertRepeated(1, '-', 3));
    EXPECT_STREQ(repeated.getText(), "a---bc");
    String none;
    EXPECT_TRUE(none.insertChars(0, "X"));
    EXPECT_STREQ(none.getText(), "X");
}

TEST_F(FStringTest, ReplaceRun) {
    struct Row {
        int32 position;
        int32 removed;
        const char* source;
        bool ok;
        const char* expected;
    };
    const Row rows[] = {
        {6, 5, "there", true, "hello there"},  {0, 5, "hi", true, "hi world"},
        {0, 0, ">> ", true, ">> hello world"}, {6, -1, "x", true, "hello x"},
        {6, 100, "x", true, "hello x"},  // removed count cut to the text
        {11, 0, "!", true, "hello world!"},    {12, 0, "!", false, "hello world"},
        {-1, 1, "!", false, "hello world"},    {5, 1, "", true, "helloworld"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "position " << row.position << " removed " << row.removed);
        String chars("hello world");
        EXPECT_EQ(chars.replaceChars(row.position, row.removed, row.source), row.ok);
        EXPECT_STREQ(chars.getText(), row.expected);
        String string("hello world");
        EXPECT_EQ(string.replace(row.position, row.removed, String(row.source)), row.ok);
        EXPECT_STREQ(string.getText(), row.expected);
    }
    String repeated("a-b");
    EXPECT_TRUE(repeated.replaceRepeated(1, 1, '=', 3));
    EXPECT_STREQ(repeated.getText(), "a===b");
}

TEST_F(FStringTest, RemoveOnlyRunsInsideTheText) {
    struct Row {
        int32 position;
        int32 count;
        bool ok;
        const char* expected;
    };
    const Row rows[] = {
        {1, 2, true, "adef"},     {2, -1, true, "ab"},     {5, 1, true, "abcde"},
        {-1, 1, false, "abcdef"}, {4, 3, false, "abcdef"}, {6, -1, false, "abcdef"},
        {1, 0, false, "abcdef"},  {7, 1, false, "abcdef"},
    };
    for (const Row& row : rows) {
        String s("abcdef");
        EXPECT_EQ(s.remove(row.position, row.count), row.ok) << row.position << " " << row.count;
        EXPECT_STREQ(s.getText(), row.expected) << row.position << " " << row.count;
    }
}

TEST_F(FStringTest, FailedAllocationLeavesTheStringUnchanged) {
    struct Row {
        const char* label;
        std::function<bool(String&)> change;
    };
    const Row rows[] = {
        {"appendChars", [](String& s) { return s.appendChars("def"); }},
        {"append itself", [](String& s) { return s.append(s); }},
        {"insertChars", [](String& s) { return s.insertChars(1, "XY"); }},
        {"assignChars longer", [](String& s) { return s.assignChars("abcdefgh"); }},
        {"assignRepeated", [](String& s) { return s.assignRepeated('x', 9); }},
        {"replaceChars growing", [](String& s) { return s.replaceChars(0, 1, "xyz"); }},
        {"assignUtf8", [](String& s) { return s.assignUtf8("caf\xC3\xA9"); }},
        {"assignWide", [](String& s) { return s.assignWide(u"wide"); }},
        {"assignWideLow", [](String& s) { return s.assignWideLow(u"low"); }},
        {"printf", [](String& s) { return s.printf("%d", 12345); }},
    };
    for (const Row& row : rows) {
        String s("abc");
        Krelthorn::failStringAllocationsForTesting(1);
        EXPECT_FALSE(row.change(s)) << row.label;
        Krelthorn::failStringAllocationsForTesting(0);
        EXPECT_STREQ(s.getText(), "abc") << row.label;
        // The same change succeeds once memory is there again.
        EXPECT_TRUE(row.change(s)) << row.label;
    }
    String fresh;
    Krelthorn::failStringAllocationsForTesting(1);
    EXPECT_FALSE(fresh.assignChars("abc"));
    EXPECT_TRUE(fstrHoldsNoBlock(fresh));
}

TEST_F(FStringTest, FailedShrinkStillGivesTheRightText) {
    String s("abcdef");
    Krelthorn::failStringAllocationsForTesting(1);
    EXPECT_TRUE(s.remove(0, 3));
    EXPECT_STREQ(s.getText(), "def");
    EXPECT_EQ(s.length(), 3);
}

// ---- length and raw access
// -----------------------------------------------------------------------

TEST_F(FStringTest, DetachAdoptAndSwapMoveBlocks) {
    String a("first");
    char* block = a.detach();
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "first");
    EXPECT_TRUE(fstrHoldsNoBlock(a));

    String b("old");
    b.adoptBuffer(block);  // b frees its own block and owns this one now
    EXPECT_EQ(b.getText(), block);

    String c("gone");
    c.adopt(b);
    EXPECT_STREQ(c.getText(), "first");
    EXPECT_TRUE(fstrHoldsNoBlock(b));
    c.adopt(c);
    EXPECT_STREQ(c.getText(), "first");

    String d("second");
    c.swap(d);
    EXPECT_STREQ(c.getText(), "second");
    EXPECT_STREQ(d.getText(), "first");

    char* handed = d.detach();
    std::free(handed);  // detached blocks belong to malloc/free
}

TEST_F(FStringTest, CopyRunCopiesOnlyRunsInsideTheText) {
    struct Row {
        int32 position;
        int32 count;
        int32 result;
        const char* copied;
    };
    const Row rows[] = {
        {1, 3, 3, "bcd"},   {0, -1, 6, "abcdef"}, {1, -1, 0, nullptr}, {-1, 2, 0, nullptr},
        {4, 3, 0, nullptr}, {6, 0, 0, ""},        {7, 0, 0, nullptr},
    };
    const String s("abcdef");
    for (const Row& row : rows) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(s.copyRun(buffer, row.position, row.count), row.result) << row.position;
        if (row.copied) {
            EXPECT_STREQ(buffer, row.copied) << row.position;
        } else {
            EXPECT_EQ(buffer[0], '#') << row.position;
        }
    }
    EXPECT_EQ(s.copyRun(nullptr, 0, 2), 0);
}

// ---- case mapping and cleaning
// -------------------------------------------------------------------

TEST_F(FStringTest, ToLowerAndToUpperChangeOnlyAscii) {
    String s("AbC \xC9\xE9 1");
    s.toLower();
    EXPECT_STREQ(s.getText(), "abc \xC9\xE9 1");
    s.toUpper();
    EXPECT_STREQ(s.getText(), "ABC \xC9\xE9 1");
}

TEST_F(FStringTest, CharCaseMappingCoversTheCodePage) {
    struct Row {
        char lower;
        char upper;
    };
    const Row pairs[] = {{'a', 'A'},       {'z', 'Z'},       {'\xE9', '\xC9'}, {'\xFF', '\x9F'},
                         {'\x9A', '\x8A'}, {'\x9C', '\x8C'}, {'\x9E', '\x8E'}};
    for (const Row& row : pairs) {
        EXPECT_EQ(String::toUpperChar(row.lower), row.upper) << int(row.lower);
        EXPECT_EQ(String::toLowerChar(row.upper), row.lower) << int(row.upper);
    }
    for (char same : {'1', '_', '\xDF', '\xD7', '\x80'}) {
        EXPECT_EQ(String::toUpperChar(same), same);
        EXPECT_EQ(String::toLowerChar(same), same);
    }
}

TEST_F(FStringTest, TrimRemovesAsciiWhiteSpace) {
    struct Row {
        const char* in;
        const char* out;
    };
    const Row rows[] = {
        {"  abc \t\n", "abc"},      {"abc", "abc"}, {"\v\fa b\r", "a b"}, {"   ", ""}, {"", ""},
        {"\xA0x\xA0", "\xA0x\xA0"},  // no-break space is not white space
    };
    for (const Row& row : rows) {
        String s(row.in);
        s.trim();
        EXPECT_STREQ(s.getText(), row.out) << "'" << row.in << "'";
        EXPECT_EQ(s.length(), static_cast<int32>(std::strlen(row.out)));
    }
}

TEST_F(FStringTest, TrimToLettersKeepsTheCodePagesLetters) {
    struct Row {
        const char* in;
        bool lettersOnly;
        const char* out;
    };
    const Row rows[] = {
        {"...Hello, world!!", true, "Hello, world"},
        {"\xAB"
         "Caf\xE9\xBB",
         true, "Caf\xE9"},  // «Café»
        {"123abc456", true, "abc"},
        {"123abc456", false, "123abc456"},
        {"(42)", false, "42"},
        {"#1#", true, ""},  // nothing of the kind: null
        {"!!!", false, ""},
    };
    for (const Row& row : rows) {
        String s(row.in);
        s.trimToLetters(row.lettersOnly);
        EXPECT_STREQ(s.getText(), row.out) << row.in;
        if (!*row.out) {
            EXPECT_TRUE(fstrHoldsNoBlock(s)) << row.in;
        }
    }
}

TEST_F(FStringTest, ReplaceAndRemoveChar) {
    String s("a.b.c");
    s.replaceChar('.', '/');
    EXPECT_STREQ(s.getText(), "a/b/c");
    s.replaceChar('/', '/');
    EXPECT_STREQ(s.getText(), "a/b/c");
    s.replaceChar('/', '\0');  // ends the text at the first one
    EXPECT_STREQ(s.getText(), "a");
    EXPECT_EQ(s.length(), 1);

    String none;
    none.replaceChar('a', 'b');
    EXPECT_TRUE(fstrHoldsNoBlock(none));

    String dashes("a-b-c");
    dashes.removeChar('-');
    EXPECT_STREQ(dashes.getText(), "abc");
    dashes.removeChar('\0');
    EXPECT_STREQ(dashes.getText(), "abc");
    String only("---");
    only.removeChar('-');
    EXPECT_TRUE(fstrHoldsNoBlock(only));
}

TEST_F(FStringTest, ReplaceTextReportsHowManyWereReplaced) {
    struct Row {
        const char* label;
        const char* text;
        const char* search;
        const char* replacement;
        bool all;
        int32 result;
        const char* expected;
    };
    const Row rows[] = {
        {"first only", "a-b-c", "-", "+", false, 1, "a+b-c"},
        {"all", "a-b-c", "-", "+", true, 2, "a+b+c"},
        {"single with all", "a-b", "-", "+", true, 1, "a+b"},
        {"none", "abc", "x", "y", true, 0, "abc"},
        {"to nothing", "a--b", "-", "", true, 2, "ab"},
        {"replacement contains search", "aaa", "a", "aa", true, 2, "aaaaaa"},
        {"replacements would breed forever", "aab", "ab", "bbaa", true, 1, "abbaa"},
        {"shorter replacement searches from the start", "abb", "ab", "a", true, 2, "a"},
        {"case-sensitive by default", "ABC", "b", "x", true, 0, "ABC"},
        {"null search", "abc", nullptr, "x", true, 0, "abc"},
        {"null replacement", "abc", "a", nullptr, true, 0, "abc"},
        {"empty search", "abc", "", "x", true, 0, "abc"},
    };
    for (const Row& row : rows) {
        String s(row.text);
        EXPECT_EQ(s.replaceText(row.search, row.replacement, row.all), row.result) << row.label;
        EXPECT_STREQ(s.getText(), row.expected) << row.label;
    }
}

TEST_F(FStringTest, ReplaceTextSearchesInTheDefaultMode) {
    Krelthorn::setCaseSensitiveDefault(false);
    String s("ABC abc");
    EXPECT_EQ(s.replaceText("b", "x", true), 2);
    EXPECT_STREQ(s.getText(), "AxC axc");
    // Equal length, and case-insensitively the replacement matches the search: must end.
    String t("aAa");
    EXPECT_EQ(t.replaceText("a", "A", true), 2);
    EXPECT_STREQ(t.getText(), "AAA");
}

TEST_F(FStringTest, ReplaceTextWithItsOwnText) {
    String s("ab");
    EXPECT_EQ(s.replaceText("b", s.getText(), false), 1);
    EXPECT_STREQ(s.getText(), "aab");
}

// ---- numbers and formatting
// ----------------------------------------------------------------------

TEST_F(FStringTest, ToIntegerParsesLeadingDecimal) {
    struct Row {
        const char* text;
        Krelthorn::int64 value;
    };
    const Row rows[] = {
        {"42", 42},  {"  -17xyz", -17}, {"+8", 8},
        {"abc", 0},  {"12 34", 12},     {"9223372036854775807", INT64_MAX},
        {"0x10", 0}, {nullptr, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(String(row.text).toInteger(), row.value) << (row.text ? row.text : "(null)");
    }
}

TEST_F(FStringTest, FirstNumberStartsAtTheFirstDigit) {
    struct Row {
        const char* text;
        bool found;
        int32 value;
    };
    const Row rows[] = {
        {"word 42", true, 42},  {"no digits", false, 0}, {"-7", true, 7},
        {"a12b34", true, 12},   {nullptr, false, 0},     {"x99999999999", true, INT32_MAX},
        {"Track 007", true, 7},
    };
    for (const Row& row : rows) {
        int32 value = -1;
        EXPECT_EQ(String(row.text).firstNumber(value), row.found)
            << (row.text ? row.text : "(null)");
        EXPECT_EQ(value, row.value) << (row.text ? row.text : "(null)");
    }
}

TEST_F(FStringTest, PrintfFormats) {
    FString s;
    struct Row {
        std::function<bool(String&)> format;
        const char* expected;
    };
    const Row rows[] = {
        {[](String& t) { return t.printf("%d", 42); }, "42"},
        {[](String& t) { return t.printf("CD Track %02d", 7); }, "CD Track 07"},
        {[](String& t) { return t.printf("%d:%02d.%01d", 3, 5, 9); }, "3:05.9"},
        {[](String& t) { return t.printf("%2.1f x", 1.25); }, "1.2 x"},
        {[](String& t) { return t.printf("%s %s (%0d)", "a", "b", 3); }, "a b (3)"},
        {[](String& t) { return t.printf("%u.%u.%u.%u", 10u, 0u, 0u, 1u); }, "10.0.0.1"},
    };
    for (const Row& row : rows) {
        EXPECT_TRUE(row.format(s));
        EXPECT_STREQ(s.getText(), row.expected);
    }
    s.assignChars("abc");
    EXPECT_TRUE(s.printf("%s-%s", s.getText(), s.getText()));  // its own text as argument
    EXPECT_STREQ(s.getText(), "abc-abc");
}

TEST_F(FStringTest, PrintfCutsAt4095Bytes) {
    struct Row {
        size_t produced;
        int32 kept;
    };
    const Row rows[] = {{4094, 4094}, {4095, 4095}, {4096, 4095}, {5000, 4095}, {100000, 4095}};
    for (const Row& row : rows) {
        const std::string source(row.produced, 'x');
        String s;
        EXPECT_TRUE(s.printf("%s", source.c_str()));
        EXPECT_EQ(s.length(), row.kept) << row.produced;
        EXPECT_EQ(std::string(s.getText()), source.substr(0, static_cast<size_t>(row.kept)));
    }
    // Width alone can ask for more than the buffer.
    String wide;
    EXPECT_TRUE(wide.printf("%9000d|", 1));
    EXPECT_EQ(wide.length(), 4095);
    EXPECT_EQ(wide.getText()[0], ' ');
}

// ---- concatenation
// --------------------------------------------------------------------------------

TEST_F(FStringTest, ConcatenationTreatsNullAsEmpty) {
    const String ab("ab");
    const String none;
    String r1 = ab + String("cd");
    String r2 = ab + "cd";
    String r3 = "xy" + ab;
    String r4 = ab + '!';
    String r5 = '>' + ab;
    EXPECT_STREQ(r1.getText(), "abcd");
    EXPECT_STREQ(r2.getText(), "abcd");
    EXPECT_STREQ(r3.getText(), "xyab");
    EXPECT_STREQ(r4.getText(), "ab!");
    EXPECT_STREQ(r5.getText(), ">ab");

    String n1 = none + none;
    String n2 = none + "";
    String n3 = static_cast<const char*>(nullptr) + none;
    String n4 = 'x' + none;
    EXPECT_TRUE(fstrHoldsNoBlock(n1));
    EXPECT_TRUE(fstrHoldsNoBlock(n2));
    EXPECT_TRUE(fstrHoldsNoBlock(n3));
    EXPECT_STREQ(n4.getText(), "x");

    FString f = FString("a") + "b" + 'c';
    EXPECT_STREQ(f.getText(), "abc");
}

// ---- windows
// -----------------------------------------------------------------------------------------

TEST_F(FStringTest, WindowClipsToTheText) {
    struct Row {
        int32 position;
        int32 count;
        int32 start;
        int32 length;
    };
    const Row rows[] = {
        {10, 2, 3, 1},  // at or beyond the length: the last byte
        {4, 2, 3, 1},  {-5, 2, 0, 2}, {1, 2, 1, 2}, {1, 100, 1, 3}, {1, -1, 1, 0}, {0, 0, 0, 0},
    };
    String s("abcd");
    for (const Row& row : rows) {
        Krelthorn::StringWindow w = s.window(row.position, row.count);
        EXPECT_EQ(w.data(), s.getText() + row.start) << row.position << " " << row.count;
        EXPECT_EQ(w.length(), row.length) << row.position << " " << row.count;
        EXPECT_EQ(&w.getOwner(), &s);
    }
    String none;
    Krelthorn::StringWindow empty = none.window(0, 5);
    EXPECT_EQ(empty.length(), 0);
    EXPECT_EQ(empty.compareChars(""), 0);
    EXPECT_EQ(&empty.writeChars("abc"), &none);
    EXPECT_TRUE(fstrHoldsNoBlock(none));
}

TEST_F(FStringTest, WindowComparesOverItsLength) {
    struct Row {
        const char* other;
        int32 mode;
        int32 expected;
    };
    const Row rows[] = {
        {"world", 1, 0}, {"WORLD", 2, 0}, {"WORLD", 1, 1}, {"worlds", 1, 0},
        {"wor", 1, 1},   {"xyz", 1, -1},  {"", 1, 1},      {nullptr, 1, 1},
    };
    String s("hello world");
    const Krelthorn::StringWindow w = s.window(6, 5);
    for (const Row& row : rows) {
        const char* label = row.other ? row.other : "(null)";
        EXPECT_EQ(fstrSign(w.compareChars(row.other, row.mode)), row.expected) << label;
        EXPECT_EQ(fstrSign(w.compare(String(row.other), row.mode)), row.expected) << label;
    }
    String other("a world apart");
    EXPECT_EQ(w.compare(other.window(2, 5)), 0);
    EXPECT_EQ(w.compare(other.window(2, 3)), 1);  // the other window is shorter
    EXPECT_EQ(w.compare(other.window(0, 5)), 1);
}

TEST_F(FStringTest, WindowWriteStaysInsideAndDoesNotTerminate) {
    String s("hello world");
    EXPECT_EQ(&s.window(0, 5).writeChars("HELLO THERE"), &s);
    EXPECT_STREQ(s.getText(), "HELLO world");
    s.window(0, 5).writeChars("hi");
    EXPECT_STREQ(s.getText(), "hiLLO world");
    s.window(6, 5).write(String("W"));
    EXPECT_STREQ(s.getText(), "hiLLO World");
    String other("xyz");
    s.window(8, 3).write(other.window(0, 3));
    EXPECT_STREQ(s.getText(), "hiLLO Woxyz");
    // Overlapping windows of the same String.
    s.window(1, 4).write(s.window(0, 4));
    EXPECT_STREQ(s.getText(), "hhiLL Woxyz");
    EXPECT_EQ(s.length(), 11);
}

TEST_F(FStringTest, StringFromWindowCopiesItsBytes) {
    String s("hello world");
    const String part(s.window(6, 3));
    EXPECT_STREQ(part.getText(), "wor");
    String none;
    const String empty(none.window(0, 3));
    EXPECT_EQ(empty.length(), 0);
}

// ---- conversions
// ---------------------------------------------------------------------------------------

TEST_F(FStringTest, AssignWideConvertsToTheCodePage) {
    struct Row {
        const char* label;
        std::u16string source;
        int32 count;
        const char* expected;
    };
    const Row rows[] = {
        {"code page characters", u"caf\u00E9 \u20AC", -1, "caf\xE9 \x80"},
        {"unmappable", u"a\u4E2D", -1, "a?"},
        {"count", u"abcdef", 3, "abc"},
        {"zero inside the count", std::u16string(u"ab\0cd", 5), 5, "ab"},
    };
    for (const Row& row : rows) {
        String s;
        EXPECT_TRUE(s.assignWide(row.source.c_str(), row.count)) << row.label;
        EXPECT_STREQ(s.getText(), row.expected) << row.label;
    }
    String s("x");
    EXPECT_TRUE(s.assignWide(u"abc", 0));
    EXPECT_TRUE(fstrHoldsNoBlock(s));
    EXPECT_FALSE(s.assignWide(nullptr, 3));
    EXPECT_TRUE(fstrHoldsNoBlock(s));
}

TEST_F(FStringTest, CopyToWideWithNegativeCapacityConvertsTheWholeText) {
    const String s("a\x80\xE9");
    char16_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_TRUE(s.copyToWide(buffer, -1));
    EXPECT_EQ(buffer[0], u'a');
    EXPECT_EQ(buffer[1], u'\u20AC');
    EXPECT_EQ(buffer[2], u'\u00E9');
    EXPECT_EQ(buffer[3], u'\0');
    EXPECT_EQ(buffer[4], u'#');

    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_FALSE(s.copyToWide(buffer, 3));  // no room for the terminator
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_TRUE(s.copyToWide(buffer, 4));
    EXPECT_FALSE(s.copyToWide(nullptr, 4));

    const String none;
    EXPECT_TRUE(none.copyToWide(buffer, 1));
    EXPECT_EQ(buffer[0], u'\0');
}

TEST_F(FStringTest, EveryByteRoundTripsThroughWide) {
    std::string all;
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const String s(all.c_str());
    char16_t wide[256];
    ASSERT_TRUE(s.copyToWide(wide, 256));
    String back;
    ASSERT_TRUE(back.assignWide(wide));
    EXPECT_EQ(back.compare(s, 1), 0);
    EXPECT_EQ(back.length(), 255);
}

TEST_F(FStringTest, AssignWideLowTakesLowBytes) {
    struct Row {
        const char* label;
        std::u16string source;
        int32 count;
        const char* expected;
    };
    const Row rows[] = {
        {"low bytes without conversion", u"\u0141b\u20AC", -1, "Ab\xAC"},
        {"at most count - 1", u"abcdef", 3, "ab"},
        {"count past the zero", u"ab", 10, "ab"},
        {"count 1 keeps nothing", u"ab", 1, ""},
    };
    for (const Row& row : rows) {
        String s("old");
        EXPECT_TRUE(s.assignWideLow(row.source.c_str(), row.count)) << row.label;
        EXPECT_STREQ(s.getText(), row.expected) << row.label;
    }
}

TEST_F(FStringTest, CopyToWideRawWritesByteValues) {
    const String e("\xE9");
    char16_t buffer[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_TRUE(e.copyToWideRaw(buffer, -1));
    EXPECT_EQ(buffer[0], char16_t(0x00E9));
    EXPECT_EQ(buffer[1], u'\0');
    EXPECT_EQ(buffer[2], u'#');

    const String s("abcdef");
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_TRUE(s.copyToWideRaw(buffer, 4));
    EXPECT_EQ(std::u16string(buffer), u"abc");  // the last unit is always zero

    const String none;
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_TRUE(none.copyToWideRaw(buffer, 4));
    EXPECT_EQ(buffer[0], u'\0');

    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_TRUE(s.copyToWideRaw(buffer + 1, 0));  // no unit to write: nothing written
    EXPECT_EQ(buffer[0], u'#');
}

TEST_F(FStringTest, AssignUtf8ConvertsToTheCodePage) {
    struct Row {
        const char* utf8;
        const char* expected;
    };
    const Row rows[] = {
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 \x80"},
        {"\xE4\xB8\xAD", "?"},
        {"a\xFF"
         "b",
         "a?b"},
        {"\xC3", "?"},
        {"\xC5\xA1\xC5\xA0", "\x9A\x8A"},
    };
    for (const Row& row : rows) {
        String s;
        EXPECT_TRUE(s.assignUtf8(row.utf8));
        EXPECT_STREQ(s.getText(), row.expected) << row.utf8;
        EXPECT_EQ(s.length(), static_cast<int32>(std::strlen(row.expected)));
    }
    String s("x");
    EXPECT_TRUE(s.assignUtf8(nullptr));
    EXPECT_TRUE(fstrHoldsNoBlock(s));
}

// ---- FString and StringResult
// ------------------------------------------------------------------------

TEST_F(FStringTest, FStringIsAStringThatAddsNothing) {
    static_assert(sizeof(FString) == sizeof(String));
    FString f("abc", 2);
    String& base = f;
    EXPECT_STREQ(base.getText(), "ab");
    FString copy(f);
    FString prefix(f, 1);
    FString fromString = String("xyz");
    EXPECT_STREQ(copy.getText(), "ab");
    EXPECT_STREQ(prefix.getText(), "a");
    EXPECT_STREQ(fromString.getText(), "xyz");
    FString moved(std::move(copy));
    EXPECT_STREQ(moved.getText(), "ab");
}

TEST(StringResultTest, QueryInterfaceAnswersItsTwoIdentifiers) {
    auto* result = new StringResult;
    void* found = nullptr;
    EXPECT_EQ(result->queryInterface(Krelthorn::FUnknown::iid, &found), Krelthorn::kResultOk);
    EXPECT_EQ(found, static_cast<Krelthorn::IStringResult*>(result));
    EXPECT_EQ(result->queryInterface(Krelthorn::IStringResult::iid, &found), Krelthorn::kResultOk);
    EXPECT_EQ(found, static_cast<Krelthorn::IStringResult*>(result));
    // Two references were added.
    EXPECT_EQ(result->release(), 2u);
    EXPECT_EQ(result->release(), 1u);

    const Krelthorn::TUID other = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    found = result;
    EXPECT_EQ(result->queryInterface(other, &found), Krelthorn::kNoInterface);
    EXPECT_EQ(found, nullptr);
    found = result;
    EXPECT_EQ(result->queryInterface(Krelthorn::kNullUID, &found), Krelthorn::kNoInterface);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(result->queryInterface(other, nullptr), Krelthorn::kInvalidArgument);
    EXPECT_EQ(result->release(), 0u);  // destroyed; the leak checker would see otherwise
}

TEST(StringResultTest, HandsTextToTheCaller) {
    auto* result = new StringResult;
    Krelthorn::IStringResult* sink = result;
    sink->setText("from the callee");
    FString taken;
    taken.adopt(result->getString());
    EXPECT_STREQ(taken.getText(), "from the callee");
    EXPECT_EQ(result->getString().length(), 0);
    sink->setText(nullptr);
    EXPECT_EQ(result->getString().length(), 0);
    EXPECT_EQ(sink->release(), 0u);
}

TEST(StringResultTest, LivesOnTheStack) {
    StringResult result;
    result.setText("kept");
    EXPECT_EQ(result.addRef(), 2u);
    EXPECT_EQ(result.release(), 1u);
    EXPECT_STREQ(result.getString().getText(), "kept");
}

TEST(StringResultTest, IdentifierIsItsOwn) {
    EXPECT_FALSE(Krelthorn::uidEquals(Krelthorn::IStringResult::iid, Krelthorn::FUnknown::iid));
    EXPECT_FALSE(Krelthorn::uidEquals(Krelthorn::IStringResult::iid, Krelthorn::kNullUID));
}

}  // namespace Krelthorn
