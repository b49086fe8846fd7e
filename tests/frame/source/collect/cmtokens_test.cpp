#include "frame/source/collect/cmtokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Krelthorn::int32;

// One call of nextToken: the delimiter set given and what it must answer.
struct CmtkStep {
    const char* delimiters;
    const char* token;
    char lastDelimiter;
};

void cmtkExpectSteps(const char* label, const char* text, const std::vector<CmtkStep>& steps) {
    CmTokens tokens(text);
    EXPECT_EQ(tokens.getLastDelimiter(), '\n') << label;
    for (size_t k = 0; k < steps.size(); ++k) {
        const CmtkStep& step = steps[k];
        EXPECT_STREQ(tokens.nextToken(step.delimiters), step.token) << label << " call " << k;
        EXPECT_EQ(tokens.getLastDelimiter(), step.lastDelimiter) << label << " call " << k;
    }
}

TEST(CmTokens, SplitsPerDelimiterSet) {
    const struct {
        const char* label;
        const char* text;
        std::vector<CmtkStep> steps;
    } rows[] = {
        {"a,,b at commas", "a,,b", {{",", "a", ','}, {",", "b", 0}, {",", "", 0}, {",", "", 0}}},
        {"a,,b at semicolons", "a,,b", {{";", "a,,b", 0}, {";", "", 0}}},
        // The run ",,b" is skipped whole; the delimiter of the last token stays.
        {"a,,b at comma and b", "a,,b", {{",b", "a", ','}, {",b", "", ','}, {",b", "", 0}}},
        {"a;b at semicolons", "a;b", {{";", "a", ';'}, {";", "b", 0}}},
        {"leading delimiters", ",,;a", {{",;", "a", 0}}},
        {"empty text", "", {{",", "", 0}}},
        // Only delimiters: nothing is left after skipping, and the line feed of the new
        // tokenizer is still reported until the text is found used up.
        {"only delimiters", ",,,", {{",", "", '\n'}, {",", "", 0}}},
        {"no delimiters given", "a,b", {{"", "a,b", 0}}},
        {"null delimiters", "a,b", {{nullptr, "a,b", 0}}},
        // The delimiter ending a token is skipped only by a set that holds it.
        {"set grows", "name=value,x", {{"=", "name", '='}, {"=,", "value", ','}, {",", "x", 0}}},
        {"set changes", "name=value,x", {{"=", "name", '='}, {",", "=value", ','}, {",", "x", 0}}},
        {"path", "\\a\\bc\\", {{"\\", "a", '\\'}, {"\\", "bc", '\\'}, {"\\", "", '\\'}}},
        {"terms", "a+b*c", {{"+-*/", "a", '+'}, {"+-*/", "b", '*'}, {"+-*/", "c", 0}}},
    };
    for (const auto& row : rows)
        cmtkExpectSteps(row.label, row.text, row.steps);
}

TEST(CmTokens, TokenStaysValidUntilTheNextCall) {
    CmTokens tokens("first second");
    const char* first = tokens.nextToken(" ");
    EXPECT_STREQ(first, "first");
    const std::string kept(first);
    EXPECT_STREQ(tokens.nextToken(" "), "second");
    EXPECT_EQ(kept, "first");
}

TEST(CmTokens, RewindStartsOver) {
    CmTokens tokens("a;b");
    EXPECT_STREQ(tokens.nextToken(";"), "a");
    EXPECT_STREQ(tokens.nextToken(";"), "b");
    EXPECT_STREQ(tokens.nextToken(";"), "");
    tokens.rewind();
    EXPECT_STREQ(tokens.nextToken(";"), "a");
    EXPECT_EQ(tokens.getLastDelimiter(), ';');
}

TEST(CmTokens, CopiesStartAtTheBeginningWithTokenAndDelimiter) {
    CmTokens source("a=b;c");
    EXPECT_STREQ(source.nextToken("="), "a");

    CmTokens copy(source);
    EXPECT_EQ(copy.getLastDelimiter(), '=');
    EXPECT_STREQ(copy.nextToken(";"), "a=b");

    CmTokens assigned("other text");
    assigned = source;
    EXPECT_EQ(assigned.getLastDelimiter(), '=');
    EXPECT_STREQ(assigned.nextToken("=;"), "a");
    EXPECT_STREQ(assigned.nextToken("=;"), "b");

    // Assigning a tokenizer to itself keeps its text and starts it over.
    CmTokens& self = assigned;
    assigned.assign(self);
    EXPECT_STREQ(assigned.nextToken("=;"), "a");

    // The source read on where it was.
    EXPECT_STREQ(source.nextToken("=;"), "b");

    CmRef<CmObject> clone(source.clone());
    ASSERT_TRUE(clone->isTypeOf("CmTokens"));
    EXPECT_STREQ(static_cast<CmTokens*>(clone.get())->nextToken("=;"), "a");
}

TEST(CmTokens, FailedTokenAllocationSkipsTheToken) {
    CmTokens tokens("aa,bb");
    Krelthorn::failStringAllocationsForTesting(1);
    EXPECT_STREQ(tokens.nextToken(","), "");
    Krelthorn::failStringAllocationsForTesting(0);
    EXPECT_STREQ(tokens.nextToken(","), "bb");
    EXPECT_EQ(tokens.getLastDelimiter(), 0);
}

TEST(CmTokens, CharClassTable) {
    const struct {
        char c;
        int32 expected;
    } rows[] = {
        {0, 1},   {'"', 0},    {'a', 0},    {'Z', 0},    {'7', 0},  {'.', 0},  {'_', 0},  {'^', 0},
        {'%', 0}, {',', 0},    {' ', 4},    {'\t', 4},   {'\n', 4}, {'\v', 4}, {'\f', 4}, {'\r', 4},
        {'(', 2}, {'[', 2},    {'{', 2},    {')', 3},    {']', 3},  {'}', 3},  {'+', 1},  {'-', 1},
        {'*', 1}, {'/', 1},    {'&', 1},    {'|', 1},    {'=', 1},  {'<', 1},  {'>', 1},  {'!', 1},
        {'~', 1}, {'\xA0', 0}, {'\x85', 0}, {'\xFF', 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CmTokens::charClass(row.c), row.expected)
            << "character " << static_cast<int>(static_cast<unsigned char>(row.c));
}

TEST(CmTokens, EqualityOrderAndHashFollowTheText) {
    const CmTokens abc("abc");
    CmTokens readAbc("abc");
    readAbc.nextToken("b");  // the read position plays no part
    const CmTokens abd("abd");
    const CmTokens upper("ABC");

    EXPECT_TRUE(abc.isEqual(&readAbc));
    EXPECT_EQ(abc.compare(&readAbc), 0);
    EXPECT_FALSE(abc.isEqual(&abd));
    EXPECT_LT(abc.compare(&abd), 0);
    EXPECT_GT(abd.compare(&abc), 0);
    EXPECT_EQ(abc.hash(1000), CmString("abc").hash(1000));
    EXPECT_EQ(abc.hash(1000), readAbc.hash(1000));

    EXPECT_FALSE(abc.isEqual(&upper));
    const bool savedDefault = Krelthorn::isCaseSensitiveDefault();
    Krelthorn::setCaseSensitiveDefault(false);
    EXPECT_TRUE(abc.isEqual(&upper));
    EXPECT_EQ(abc.compare(&upper), 0);
    Krelthorn::setCaseSensitiveDefault(savedDefault);

    // Another class: identity only, even for the same text.
    const CmString text("abc");
    EXPECT_FALSE(abc.isEqual(&text));
    EXPECT_NE(abc.compare(&text), 0);
    EXPECT_TRUE(abc.isEqual(&abc));
}

TEST(CmTokens, ClassRecordMakesATokenizerOverNothing) {
    EXPECT_STREQ(CmTokens::classRecord.getName(), "CmTokens");
    EXPECT_STREQ(CmTokens::classRecord.getParent()->getName(), "CmObject");
    CmRef<CmObject> made(createObjectByName("CmTokens"));
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->isA("CmTokens"));
    EXPECT_TRUE(made->isA("CmObject"));
    auto* tokens = static_cast<CmTokens*>(made.get());
    EXPECT_EQ(tokens->getLastDelimiter(), '\n');
    EXPECT_STREQ(tokens->nextToken(","), "");
    EXPECT_EQ(tokens->getLastDelimiter(), 0);
    EXPECT_STREQ(CmTokens(nullptr).nextToken(","), "");
}

}  // namespace
