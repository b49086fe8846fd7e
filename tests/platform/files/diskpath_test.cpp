#include "platform/files/diskpath.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files/fileerror.h"

namespace {

struct DiskPathCase {
    const char* label;
    std::string text;  // path text, Windows-1252
    bool ok;
    std::string disk;  // expected disk path when ok
    std::uint32_t error;
};

TEST(DiskPath, ToDiskPathTable) {
    const DiskPathCase cases[] = {
        {"root", "\\", true, "/", 0},
        {"absolute", "\\a\\b", true, "/a/b", 0},
        {"trailing separator", "\\a\\b\\", true, "/a/b/", 0},
        {"relative", "a\\b.txt", true, "a/b.txt", 0},
        {"forward slashes", "\\a/b", true, "/a/b", 0},
        {"empty", "", true, "", 0},
        {"code page letters", "\\caf\xE9\\\x80.txt", true, "/caf\xC3\xA9/\xE2\x82\xAC.txt", 0},
        {"colon inside a name", "\\a\\b:c", true, "/a/b:c", 0},
        {"drive with backslash", "C:\\x\\y", false, "", Platform::kFileErrorPathNotFound},
        {"bare drive", "c:", false, "", Platform::kFileErrorPathNotFound},
        {"UNC", "\\\\server\\share\\f", false, "", Platform::kFileErrorPathNotFound},
        {"UNC with slashes", "//server/share", false, "", Platform::kFileErrorPathNotFound},
        {"long-path prefix", "\\\\?\\C:\\x", false, "", Platform::kFileErrorPathNotFound},
        {"NUL inside", std::string("\\a\0b", 4), false, "", Platform::kFileErrorInvalidName},
    };
    for (const auto& c : cases) {
        std::string disk = "garbage";
        std::uint32_t error = 999;
        EXPECT_EQ(Platform::toDiskPath(c.text, disk, &error), c.ok) << c.label;
        EXPECT_EQ(disk, c.disk) << c.label;
        EXPECT_EQ(error, c.error) << c.label;
    }
}

TEST(DiskPath, RoundTripsThroughDiskForm) {
    const std::string texts[] = {"\\",
                                 "\\a\\b",
                                 "rel\\x y\\z.wav",
                                 "\\\xC4\xD6\xDC\\\xDF\xE4",
                                 "\\\x80\x9F\xFF",
                                 "\\name.with.dots."};
    for (const std::string& text : texts) {
        std::string disk, back;
        ASSERT_TRUE(Platform::toDiskPath(text, disk)) << text;
        ASSERT_TRUE(Platform::fromDiskPath(disk, back)) << disk;
        EXPECT_EQ(back, text);
    }
}

TEST(DiskPath, DiskNamesWithoutTextFormAreRefused) {
    const struct {
        const char* label;
        std::string disk;
    } cases[] = {
        {"outside the code page", "/\xE6\x97\xA5\xE6\x9C\xAC.txt"},
        {"malformed UTF-8", "/a\xFF\xFE"},
        {"backslash inside a name", "/a\\b"},
        {"combining accent", "/e\xCC\x81"},
    };
    for (const auto& c : cases) {
        std::string text = "garbage";
        EXPECT_FALSE(Platform::fromDiskPath(c.disk, text)) << c.label;
        EXPECT_TRUE(text.empty()) << c.label;
    }
    std::string name;
    EXPECT_FALSE(Platform::nameFromDisk("a\\b", name));
    EXPECT_TRUE(Platform::nameFromDisk("caf\xC3\xA9", name));
    EXPECT_EQ(name, "caf\xE9");
    EXPECT_EQ(Platform::nameToDisk("caf\xE9"), "caf\xC3\xA9");
}

TEST(DiskPath, ForeignTexts) {
    EXPECT_TRUE(Platform::isForeignPathText("C:"));
    EXPECT_TRUE(Platform::isForeignPathText("z:\\"));
    EXPECT_TRUE(Platform::isForeignPathText("\\\\srv\\share"));
    EXPECT_FALSE(Platform::isForeignPathText("\\"));
    EXPECT_FALSE(Platform::isForeignPathText("1:"));
    EXPECT_FALSE(Platform::isForeignPathText("ab:c"));
    EXPECT_EQ(Platform::toDiskPath("C:\\x"), "");
}

TEST(DiskPath, CompareNamesIgnoresCaseThenUsesBytes) {
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"abc", "ABC", 1},  // equal without case: byte order decides ('A' < 'a')
        {"ABC", "abc", -1},
        {"abc", "abd", -1},
        {"B", "a", 1},                   // case-insensitive before bytes: 'a' < 'B'
        {"\xC9t\xE9", "\xE9t\xE9", -1},  // É and é are one letter
        {"\xE9", "f", 1},                // é sorts after the ASCII letters
        {"a", "ab", -1},
        {"same", "same", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Platform::compareNames(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(Platform::compareNames(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(DiskPath, WildcardTable) {
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "anything", true},
        {"*", "", true},
        {"*.*", "noextension", true},
        {"*.wav", "Take-01.WAV", true},
        {"*.wav", "take.wave", false},
        {"take-??.wav", "Take-01.wav", true},
        {"take-??.wav", "Take-1.wav", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"\xC9*", "\xE9t\xE9", true},
        {"*a", "banana", true},
        {"**", "x", true},
        {"", "", true},
        {"", "x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Platform::matchesWildcard(c.pattern, c.name), c.match)
            << "'" << c.pattern << "' on '" << c.name << "'";
    }
}

TEST(DiskPath, WildcardDoesNotBlowUpOnManyStars) {
    const std::string pattern = std::string(200, '*') + "b";
    const std::string name(100000, 'a');
    EXPECT_FALSE(Platform::matchesWildcard(pattern, name));
}

}  // namespace
