#include "frame/source/collect/cmregularexpression.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "frame/source/storage/fmemorystream.h"

namespace {

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint8;

// An owning memory stream holding the bytes, positioned at the start.
CmRef<FMemoryStream> cmreStreamOf(const std::vector<uint8>& bytes, Krelthorn::int16 order) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = order;
    if (!bytes.empty()) stream->writeRaw(bytes.data(), static_cast<int64>(bytes.size()));
    stream->rewind();
    return stream;
}

std::vector<uint8> cmreBytesOf(const FMemoryStream& stream) {
    const auto* data = static_cast<const uint8*>(stream.getData());
    return data ? std::vector<uint8>(data, data + stream.getSize()) : std::vector<uint8>();
}

// The matching procedure written the direct way, recursively and with the star turned
// into a question mark while it searches, as a reference for the iterative matcher.
bool cmreReferenceFrom(std::string& p, const std::string& name, size_t i, size_t j) {
    while (j < p.size()) {
        const char c = p[j];
        if (c == '*') {
            if (i == name.size() && j + 1 == p.size()) return true;
            p[j] = '?';
            bool found = false;
            for (size_t k = i; k < name.size() && !found; ++k)
                found = cmreReferenceFrom(p, name, k, j);
            p[j] = '*';
            return found;
        }
        if (c == '?') {
            return cmreReferenceFrom(p, name, i, j + 1) ||
                   (i < name.size() && cmreReferenceFrom(p, name, i + 1, j + 1));
        }
        if (c == '\\') {
            ++j;
            if (j == p.size()) return i == name.size();
        }
        if (i >= name.size() || name[i] != p[j]) return false;
        ++i;
        ++j;
    }
    return i == name.size();
}

bool cmreReference(std::string pattern, const std::string& name) {
    for (size_t j = 1; j < pattern.size(); ++j) {
        if (pattern[j] == '*' && pattern[j - 1] == '*' && (j == 1 || pattern[j - 2] != '\\'))
            return pattern == name;
    }
    return cmreReferenceFrom(pattern, name, 0, 0);
}

// Every text of up to `maxLength` characters from `alphabet`.
std::vector<std::string> cmreAllTexts(const std::string& alphabet, size_t maxLength) {
    std::vector<std::string> texts{""};
    size_t from = 0;
    for (size_t length = 1; length <= maxLength; ++length) {
        const size_t to = texts.size();
        for (size_t k = from; k < to; ++k)
            for (char c : alphabet)
                texts.push_back(texts[k] + c);
        from = to;
    }
    return texts;
}

TEST(CmRegularExpression, MatchesTableOfPatterns) {
    const struct {
        const char* pattern;
        bool caseSensitive;
        const char* name;
        bool expected;
    } rows[] = {
        {"a*c", true, "abc", true},
        {"a*c", true, "ac", true},
        {"a*c", true, "abxyc", true},
        {"a*c", true, "abcd", false},
        {"a*c", true, "bc", false},
        {"a?c", true, "abc", true},
        {"a?c", true, "ac", true},  // the question mark may stand for nothing
        {"a?c", true, "abbc", false},
        {"*.wav", false, "TAKE1.WAV", true},
        {"*.wav", true, "TAKE1.WAV", false},
        {"*.wav", true, "take1.wav", true},
        {"*.wav", true, "take1.wave", false},
        {"a\\*c", true, "a*c", true},
        {"a\\*c", true, "abc", false},
        {"a\\*c", true, "ac", false},
        {"a\\?c", true, "a?c", true},
        {"a\\?c", true, "ac", false},
        {"x**y", true, "x**y", true},
        {"x**y", true, "xy", false},
        {"x**y", true, "xaay", false},
        {"x**y", false, "X**Y", true},
        {"x**y", true, "X**Y", false},
        {"**", true, "**", true},
        {"**", true, "", false},
        {"", true, "", true},
        {"", true, "a", false},
        {"*", true, "", true},
        {"*", true, "anything at all", true},
        {"?", true, "", true},
        {"?", true, "a", true},
        {"?", true, "ab", false},
        {"*x", true, "x", true},
        {"*x", true, "", false},
        // A star meeting the end of the name with pattern left fails.
        {"a*?", true, "a", false},
        {"a*?", true, "ab", true},
        // A closing backslash matches only the end of the name.
        {"a\\", true, "a", true},
        {"a\\", true, "a\\", false},
        // An escaped star followed by a star is a pattern, not plain text.
        {"\\**", true, "*abc", true},
        {"\\**", true, "abc", false},
        // Case folding covers the code page's letters, not only ASCII.
        {"\xE9*", false,
         "\xC9"
         "COLE",
         true},
        {"\xE9*", true,
         "\xC9"
         "COLE",
         false},
    };
    for (const auto& row : rows) {
        const CmRegularExpression expression(row.pattern, row.caseSensitive);
        EXPECT_EQ(expression.matches(row.name), row.expected)
            << "pattern \"" << row.pattern << "\" case " << row.caseSensitive << " name \""
            << row.name << "\"";
    }
}

TEST(CmRegularExpression, NullNameAndNullPatternCountAsEmpty) {
    EXPECT_TRUE(CmRegularExpression("", true).matches(nullptr));
    EXPECT_TRUE(CmRegularExpression("*", true).matches(nullptr));
    EXPECT_FALSE(CmRegularExpression("a", true).matches(nullptr));
    EXPECT_TRUE(CmRegularExpression(nullptr, true).matches(""));
    EXPECT_FALSE(CmRegularExpression(nullptr, true).matches("a"));
}

TEST(CmRegularExpression, AgreesWithTheRecursiveProcedureOnEveryShortPattern) {
    const std::vector<std::string> patterns = cmreAllTexts("ab*?\\", 5);
    const std::vector<std::string> names = cmreAllTexts("ab*", 4);
    int32 mismatches = 0;
    for (const std::string& pattern : patterns) {
        const CmRegularExpression expression(pattern.c_str(), true);
        for (const std::string& name : names) {
            const bool expected = cmreReference(pattern, name);
            if (expression.matches(name.c_str()) != expected && ++mismatches <= 10) {
                ADD_FAILURE() << "pattern \"" << pattern << "\" name \"" << name << "\" expected "
                              << expected;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(CmRegularExpression, LongPatternOfStarsAndQuestionMarksAnswersQuickly) {
    std::string pattern;
    for (int i = 0; i < 20; ++i)
        pattern += "?*";
    ASSERT_EQ(pattern.size(), 40u);
    const std::string name(200, 'a');
    // The same pattern closed by a character the name lacks: every way must be ruled
    // out, which a matcher that branches at each wildcard never finishes.
    const std::string failing = pattern.substr(0, 39) + "b";

    const auto start = std::chrono::steady_clock::now();
    const bool matched = CmRegularExpression(pattern.c_str(), true).matches(name.c_str());
    const bool failed = CmRegularExpression(failing.c_str(), true).matches(name.c_str());
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_TRUE(matched);
    EXPECT_FALSE(failed);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count(), 10000);
}

TEST(CmRegularExpression, LongNamesAndPatternsMatchLikeShortOnes) {
    const std::string name = std::string(3000, 'x') + "abc";
    const std::string longPrefix = std::string(300, 'x') + "*c";
    const struct {
        std::string pattern;
        bool caseSensitive;
        bool expected;
    } rows[] = {
        {"*abc", true, true},   {"x*", true, true},     {"*ab", true, false},
        {"X*ABC", false, true}, {"X*ABC", true, false}, {longPrefix, true, true},
        {"*x?c", true, false},  {"*x??c", true, true},  {"x*x\\abc", true, true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(CmRegularExpression(row.pattern.c_str(), row.caseSensitive).matches(name.c_str()),
                  row.expected)
            << row.pattern.substr(0, 20);
    }
}

TEST(CmRegularExpression, IsWildcardPatternRefusesAnUnescapedDoubleStar) {
    const struct {
        const char* pattern;
        bool expected;
    } rows[] = {
        {"", true},      {"*", true},    {"a*b*c", true}, {"x**y", false},   {"**", false},
        {"a***", false}, {"\\**", true}, {"a\\**", true}, {"a\\***", false}, {"*\\*", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CmRegularExpression(row.pattern, true).isWildcardPattern(), row.expected)
            << row.pattern;
}

TEST(CmRegularExpression, OneInstanceMatchesFromSeveralThreadsAtOnce) {
    const CmRegularExpression expression("*take?.wav", false);
    std::atomic<int32> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&expression, &wrong, t] {
            for (int round = 0; round < 20000; ++round) {
                const bool even = (round + t) % 2 == 0;
                const bool matched = expression.matches(even ? "Drums TAKE3.WAV" : "Drums.wav");
                if (matched != even) wrong.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(std::string(expression.getPattern().getText()), "*take?.wav");
}

TEST(CmRegularExpression, ClassRecordMakesAnEmptyCaseSensitivePattern) {
    EXPECT_STREQ(CmRegularExpression::classRecord.getName(), "CmRegularExpression");
    EXPECT_STREQ(CmRegularExpression::classRecord.getParent()->getName(), "CmObject");
    CmRef<CmObject> made(createObjectByName("CmRegularExpression"));
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->isA("CmRegularExpression"));
    EXPECT_TRUE(made->isA("CmObject"));
    const auto* expression = static_cast<CmRegularExpression*>(made.get());
    EXPECT_TRUE(expression->isCaseSensitive());
    EXPECT_TRUE(expression->matches(""));
    EXPECT_FALSE(expression->matches("a"));

    const CmRegularExpression original("*.WAV", false);
    CmRef<CmObject> copy(original.clone());
    const auto* clone = static_cast<CmRegularExpression*>(copy.get());
    EXPECT_FALSE(clone->isCaseSensitive());
    EXPECT_TRUE(clone->matches("x.wav"));
}

// --- stored form ----------------------------------------------------------------------

TEST(CmRegularExpression, StoredFormIsStringThenSixteenBitFlag) {
    const struct {
        const char* pattern;
        bool caseSensitive;
        Krelthorn::int16 order;
        std::vector<uint8> expected;
    } rows[] = {
        {"a*c", false, 0, {4, 0, 0, 0, 'a', '*', 'c', 0, 0, 0}},
        {"a*c", true, 1, {0, 0, 0, 4, 'a', '*', 'c', 0, 0, 1}},
        {"", true, 0, {0, 0, 0, 0, 1, 0}},
    };
    for (const auto& row : rows) {
        FMemoryStream stream;
        stream.byteOrder = row.order;
        ASSERT_TRUE(CmRegularExpression(row.pattern, row.caseSensitive).writeStream(stream));
        EXPECT_EQ(cmreBytesOf(stream), row.expected) << row.pattern << " order " << row.order;
    }
}

TEST(CmRegularExpression, StoredFormRoundTripsInBothByteOrders) {
    for (Krelthorn::int16 order : {0, 1}) {
        for (bool caseSensitive : {false, true}) {
            for (const char* pattern : {"", "*.wav", "x**y", "a\\*c?"}) {
                FMemoryStream stream;
                stream.byteOrder = order;
                ASSERT_TRUE(CmRegularExpression(pattern, caseSensitive).writeStream(stream));
                stream.rewind();
                CmRegularExpression read("old", !caseSensitive);
                ASSERT_TRUE(read.readStream(stream)) << pattern;
                EXPECT_STREQ(read.getPattern().getText(), pattern);
                EXPECT_EQ(read.isCaseSensitive(), caseSensitive);
                EXPECT_EQ(stream.tell(), stream.getSize());
            }
        }
    }
}

TEST(CmRegularExpression, UnreadableStoredFormLeavesPatternAndFlag) {
    std::vector<uint8> tooLong = {0x51, 0xC3, 0, 0};  // 50001
    tooLong.resize(4 + 50001 + 2, 'a');
    const struct {
        const char* label;
        std::vector<uint8> bytes;
    } rows[] = {
        {"no bytes", {}},
        {"short length", {4, 0}},
        {"text cut short", {4, 0, 0, 0, 'a', '*'}},
        {"no flag", {4, 0, 0, 0, 'a', '*', 'c', 0}},
        {"half a flag", {4, 0, 0, 0, 'a', '*', 'c', 0, 1}},
        {"negative length", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0}},
        {"length above 50000", tooLong},
    };
    for (const auto& row : rows) {
        CmRef<FMemoryStream> stream = cmreStreamOf(row.bytes, 0);
        CmRegularExpression expression("keep*", false);
        EXPECT_FALSE(expression.readStream(*stream)) << row.label;
        EXPECT_STREQ(expression.getPattern().getText(), "keep*") << row.label;
        EXPECT_FALSE(expression.isCaseSensitive()) << row.label;
    }
}

TEST(CmRegularExpression, AnyNonZeroStoredFlagReadsAsCaseSensitive) {
    CmRef<FMemoryStream> stream = cmreStreamOf({2, 0, 0, 0, 'a', 0, 0, 2}, 0);
    CmRegularExpression expression;
    ASSERT_TRUE(expression.readStream(*stream));
    EXPECT_TRUE(expression.isCaseSensitive());
    EXPECT_FALSE(expression.matches("A"));
}

TEST(CmRegularExpression, WriteToAFullStreamFails) {
    const CmRegularExpression expression("a*c", true);
    unsigned char block[10] = {};
    for (int32 room : {0, 4, 8, 9}) {
        FMemoryStream stream(block, room);
        EXPECT_FALSE(expression.writeStream(stream)) << room;
    }
    FMemoryStream exact(block, 10);
    EXPECT_TRUE(expression.writeStream(exact));
}

}  // namespace
