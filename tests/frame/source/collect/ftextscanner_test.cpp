#include "frame/source/collect/ftextscanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/source/storage/fmemorystream.h"
#include "tests/support/failingstream.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

// An owning memory stream holding `text`, positioned at its start.
CmRef<FMemoryStream> textScannerStreamOf(const std::string& text) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    if (!text.empty()) stream->writeRaw(text.data(), static_cast<int64>(text.size()));
    stream->rewind();
    return stream;
}

using TextScannerFailingStream = TestSupport::FailingStream;

// Opens the word set to tests, as a derived scanner would set it.
class TextScannerWithWordChars : public FTextScanner {
public:
    TextScannerWithWordChars(FStream* stream, const char* wordChars) : FTextScanner(stream) {
        wordSet.assignChars(wordChars);
    }
};

}  // namespace

TEST(FTextScanner, CrLfRequestLineLeavesLfCurrentAndGivesEmptyLineNext) {
    auto stream = textScannerStreamOf("GET /index.html HTTP/1.1\r\nHost: a\r\n");
    FTextScanner scanner(stream.get());
    Krelthorn::String line;
    ASSERT_TRUE(scanner.readLine(line));
    EXPECT_STREQ(line.getText(), "GET /index.html HTTP/1.1");
    EXPECT_EQ(scanner.getCurrent(), '\n');
    ASSERT_TRUE(scanner.readLine(line));
    EXPECT_STREQ(line.getText(), "");
    ASSERT_TRUE(scanner.readLine(line));
    EXPECT_STREQ(line.getText(), "Host: a");
    ASSERT_TRUE(scanner.readLine(line));  // the LF of the last pair
    EXPECT_FALSE(scanner.readLine(line));
    EXPECT_STREQ(line.getText(), "");
}

TEST(FTextScanner, ReadLineCases) {
    using namespace std::string_literals;
    const struct {
        std::string input;
        bool result;
        const char* line;
        char currentAfter;
    } cases[] = {
        {"abc\ndef", true, "abc", 'd'},
        {"abc\rdef", true, "abc", 'd'},
        {"abc\r\ndef", true, "abc", '\n'},
        {"\ndef", true, "", 'd'},
        {"abc", true, "abc", 0},  // the last line of a file needs no line end
        {"", false, "", 0},
        {"ab\0cd\n"s, true, "ab", 0},  // a 0 byte ends the input
        {"a b\tc\n", true, "a b\tc", 0},
    };
    for (const auto& c : cases) {
        auto stream = textScannerStreamOf(c.input);
        FTextScanner scanner(stream.get());
        Krelthorn::String line("old");
        EXPECT_EQ(scanner.readLine(line), c.result) << c.input;
        EXPECT_STREQ(line.getText(), c.line) << c.input;
        EXPECT_EQ(scanner.getCurrent(), c.currentAfter) << c.input;
    }
}

TEST(FTextScanner, ReadUntilBlankLineReturnsHeaderBlock) {
    auto stream = textScannerStreamOf("Host: a\r\nAccept: */*\r\n\r\nBODY");
    FTextScanner scanner(stream.get());
    Krelthorn::String headers("> ");
    ASSERT_TRUE(scanner.readUntil("\r\n\r\n", headers));
    EXPECT_STREQ(headers.getText(), "> Host: a\r\nAccept: */*");  // appended, terminator cut
    EXPECT_EQ(scanner.getCurrent(), 'B');
    Krelthorn::String body;
    EXPECT_EQ(scanner.readCount(body, 100), 4);
    EXPECT_STREQ(body.getText(), "BODY");
}

TEST(FTextScanner, ReadUntilCases) {
    const struct {
        const char* input;
        const char* terminator;
        bool result;
        const char* text;  // what "[" becomes
        char currentAfter;
    } cases[] = {
        {"\r\n\r\nrest", "\r\n\r\n", true, "[", 'r'},  // empty block
        {"a\r\n\r\n", "\r\n\r\n", true, "[a", 0},
        {"a\r\n\r\r\n\r\nb", "\r\n\r\n", true, "[a\r\n\r", 'b'},  // overlapping near-miss
        {"key: v\r\n", "\r\n\r\n", false, "[", 0},  // input ends before the terminator
        {"", "\r\n\r\n", false, "[", 0},
        {"abc", "", true, "[", 'a'},  // an empty terminator matches at once
        {"a;b;c", ";", true, "[a", 'b'},
    };
    for (const auto& c : cases) {
        auto stream = textScannerStreamOf(c.input);
        FTextScanner scanner(stream.get());
        Krelthorn::String text("[");
        EXPECT_EQ(scanner.readUntil(c.terminator, text), c.result) << c.input;
        EXPECT_STREQ(text.getText(), c.text) << c.input;
        EXPECT_EQ(scanner.getCurrent(), c.currentAfter) << c.input;
    }
}

TEST(FTextScanner, ReadUntilStopsAtZeroByte) {
    const std::string input("a\0\r\n\r\n", 6);
    auto stream = textScannerStreamOf(input);
    FTextScanner scanner(stream.get());
    Krelthorn::String text("kept");
    EXPECT_FALSE(scanner.readUntil("\r\n\r\n", text));
    EXPECT_STREQ(text.getText(), "kept");
}

TEST(FTextScanner, SplitKeyValueAtFirstEquals) {
    const struct {
        const char* text;
        bool result;
        const char* key;
        const char* value;
    } cases[] = {
        {"a=b=c", true, "a", "b=c"}, {"a=", true, "a", ""}, {"=b", true, "", "b"},
        {"abc", false, "abc", ""},   {"", false, "", ""},   {"k = v", true, "k ", " v"},
    };
    for (const auto& c : cases) {
        Krelthorn::String key("old key");
        Krelthorn::String value("old value");
        EXPECT_EQ(splitKeyValue(Krelthorn::String(c.text), key, value), c.result) << c.text;
        EXPECT_STREQ(key.getText(), c.key) << c.text;
        EXPECT_STREQ(value.getText(), c.value) << c.text;
    }
}

TEST(FTextScanner, SplitKeyValueIntoItsOwnText) {
    Krelthorn::String text("name=value");
    Krelthorn::String value;
    ASSERT_TRUE(splitKeyValue(text, text, value));
    EXPECT_STREQ(text.getText(), "name");
    EXPECT_STREQ(value.getText(), "value");

    Krelthorn::String other("x=y");
    Krelthorn::String key;
    ASSERT_TRUE(splitKeyValue(other, key, other));
    EXPECT_STREQ(key.getText(), "x");
    EXPECT_STREQ(other.getText(), "y");
}

TEST(FTextScanner, ReadTokenCases) {
    const struct {
        const char* input;
        bool skip;
        bool result;
        const char* token;
        char currentAfter;
    } cases[] = {
        {" abc", false, false, "", ' '},  // leading blank: empty token, blank kept
        {" abc", true, false, "", 'a'},   // ... and consumed only when skipping
        {"\tabc", true, false, "", 'a'},
        {"GET  /x", true, true, "GET", '/'},
        {"GET \t/x", false, true, "GET", ' '},
        {"abc", true, true, "abc", 0},
        {"", true, false, "", 0},
        {"a\r\nb c", false, true, "a\r\nb", ' '},  // only blanks end a token
    };
    for (const auto& c : cases) {
        auto stream = textScannerStreamOf(c.input);
        FTextScanner scanner(stream.get());
        Krelthorn::String token("old");
        EXPECT_EQ(scanner.readToken(token, c.skip), c.result) << c.input;
        EXPECT_STREQ(token.getText(), c.token) << c.input;
        EXPECT_EQ(scanner.getCurrent(), c.currentAfter) << c.input;
    }
}

TEST(FTextScanner, ReadWordUsesLettersDigitsAndWordSet) {
    const struct {
        const char* input;
        const char* wordChars;
        bool result;
        const char* word;
        char currentAfter;
    } cases[] = {
        {"abc9-def", "", true, "abc9", '-'},
        {"ab_c-d", "_", true, "ab_c", '-'},
        {"ab_c-d", "_-", true, "ab_c-d", 0},
        {"-abc", "", false, "", '-'},           // not a word character: nothing consumed
        {"caf\xE9!", "", true, "caf", '\xE9'},  // letters of the C locale only
        {"", "", false, "", 0},
    };
    for (const auto& c : cases) {
        auto stream = textScannerStreamOf(c.input);
        TextScannerWithWordChars scanner(stream.get(), c.wordChars);
        Krelthorn::String word("old");
        EXPECT_EQ(scanner.readWord(word), c.result) << c.input;
        EXPECT_STREQ(word.getText(), c.word) << c.input;
        EXPECT_EQ(scanner.getCurrent(), c.currentAfter) << c.input;
    }
}

TEST(FTextScanner, AcceptConsumesOnlyTheCurrentCharacter) {
    auto stream = textScannerStreamOf("ab");
    FTextScanner scanner(stream.get());
    EXPECT_FALSE(scanner.accept('b'));
    EXPECT_EQ(scanner.getCurrent(), 'a');
    EXPECT_TRUE(scanner.accept('a'));
    EXPECT_EQ(scanner.getCurrent(), 'b');
    EXPECT_TRUE(scanner.accept('b'));  // the last byte: the input is exhausted
    EXPECT_EQ(scanner.getCurrent(), 0);
    EXPECT_FALSE(scanner.accept(0));  // the end is no character to consume
}

TEST(FTextScanner, BlanksAndEndOfInput) {
    auto stream = textScannerStreamOf(" \t \t");
    FTextScanner scanner(stream.get());
    EXPECT_TRUE(scanner.isBlank(' '));
    EXPECT_TRUE(scanner.isBlank('\t'));
    EXPECT_FALSE(scanner.isBlank('\n'));
    EXPECT_FALSE(scanner.isBlank(0));  // the set's terminating zero is no member
    EXPECT_FALSE(scanner.isWordChar(0));
    scanner.skipBlanks();  // must stop at the end
    EXPECT_EQ(scanner.getCurrent(), 0);
}

TEST(FTextScanner, SkipLineConsumesTheLineEnd) {
    auto stream = textScannerStreamOf("skip me\r\nnext");
    FTextScanner scanner(stream.get());
    ASSERT_TRUE(scanner.skipLine());
    EXPECT_EQ(scanner.getCurrent(), '\n');
    ASSERT_TRUE(scanner.skipLine());
    EXPECT_EQ(scanner.getCurrent(), 'n');
    EXPECT_FALSE(scanner.skipLine());  // the input ends first
    EXPECT_EQ(scanner.getCurrent(), 0);
}

TEST(FTextScanner, ReadCountAppendsUpToCount) {
    const struct {
        int32 count;
        int32 result;
        const char* text;
        char currentAfter;
    } cases[] = {
        {4, 4, "Xabcd", 'e'}, {6, 6, "Xabcdef", 0}, {100, 6, "Xabcdef", 0},
        {0, 0, "X", 'a'},     {-3, 0, "X", 'a'},
    };
    for (const auto& c : cases) {
        auto stream = textScannerStreamOf("abcdef");
        FTextScanner scanner(stream.get());
        Krelthorn::String text("X");
        EXPECT_EQ(scanner.readCount(text, c.count), c.result) << c.count;
        EXPECT_STREQ(text.getText(), c.text) << c.count;
        EXPECT_EQ(scanner.getCurrent(), c.currentAfter) << c.count;
    }
}

TEST(FTextScanner, ReadCountOfHugeClaimReadsOnlyWhatArrives) {
    auto stream = textScannerStreamOf("short body");
    FTextScanner scanner(stream.get());
    Krelthorn::String body;
    EXPECT_EQ(scanner.readCount(body, INT32_MAX), 10);
    EXPECT_STREQ(body.getText(), "short body");
}

namespace {

// The scanner operations the limit and read-error tables drive.
enum class TextScannerOp { line, token, word, until, skipLine };

bool runTextScannerOp(FTextScanner& scanner, TextScannerOp op, Krelthorn::String& text) {
    switch (op) {
        case TextScannerOp::line:
            return scanner.readLine(text);
        case TextScannerOp::token:
            return scanner.readToken(text, true);
        case TextScannerOp::word:
            return scanner.readWord(text);
        case TextScannerOp::until:
            return scanner.readUntil("\r\n\r\n", text);
        case TextScannerOp::skipLine:
            return scanner.skipLine();
    }
    return false;
}

}  // namespace

// The default limits: 8 KB a line (and a word or token), 64 KB of text before a
// terminator. Exactly the limit passes, one byte more fails with nothing handed out
// and the first byte beyond the limit current.
TEST(FTextScanner, DefaultLimitsAtAndOverTheEdge) {
    EXPECT_EQ(FTextScanner().getMaxLineLength(), 8192);
    EXPECT_EQ(FTextScanner().getMaxTextLength(), 65536);
    using Op = TextScannerOp;
    const struct {
        Op op;
        const char* label;
        int32 limit;
        const char* ending;
    } cases[] = {
        {Op::line, "line", 8192, "\r\nnext"},
        {Op::token, "token", 8192, " next"},
        {Op::word, "word", 8192, "-next"},
        {Op::until, "header block", 65536, "\r\n\r\nnext"},
    };
    for (const auto& c : cases) {
        for (const int32 extra : {0, 1}) {
            const std::string body(static_cast<std::size_t>(c.limit + extra), 'x');
            auto stream = textScannerStreamOf(body + c.ending);
            FTextScanner scanner(stream.get());
            Krelthorn::String text("prefix");
            const bool result = runTextScannerOp(scanner, c.op, text);
            const std::string label =
                std::string(c.label) + (extra ? " over" : " at") + " the limit";
            if (extra == 0) {
                EXPECT_TRUE(result) << label;
                const std::string expected = c.op == Op::until ? "prefix" + body : body;
                EXPECT_EQ(std::string(text.getText()), expected) << label;
            } else {
                EXPECT_FALSE(result) << label;
                // A readUntil that fails appends nothing; the others hand out nothing.
                EXPECT_STREQ(text.getText(), c.op == Op::until ? "prefix" : "") << label;
                if (c.op != Op::until) {
                    EXPECT_EQ(scanner.getCurrent(), 'x') << label;
                }
            }
        }
    }
}

TEST(FTextScanner, LimitsCanBeChanged) {
    auto stream = textScannerStreamOf("abcd\r\nab\r\n");
    FTextScanner scanner(stream.get());
    scanner.setMaxLineLength(3);
    Krelthorn::String line;
    EXPECT_FALSE(scanner.readLine(line));
    EXPECT_EQ(scanner.getCurrent(), 'd');
    ASSERT_TRUE(scanner.skipLine());      // skipping keeps no text and has no limit
    ASSERT_TRUE(scanner.readLine(line));  // the LF
    ASSERT_TRUE(scanner.readLine(line));
    EXPECT_STREQ(line.getText(), "ab");

    scanner.setMaxTextLength(2);
    scanner.rewind();
    Krelthorn::String text;
    EXPECT_FALSE(scanner.readUntil("\r\n", text));
    scanner.setMaxTextLength(4);
    scanner.rewind();
    EXPECT_TRUE(scanner.readUntil("\r\n", text));
    EXPECT_STREQ(text.getText(), "abcd");

    EXPECT_EQ(scanner.getCurrent(), 'a');

    scanner.setMaxLineLength(-1);  // counts as 0: only empty lines pass
    EXPECT_EQ(scanner.getMaxLineLength(), 0);
    scanner.setMaxTextLength(-1);
    EXPECT_EQ(scanner.getMaxTextLength(), 0);
    EXPECT_FALSE(scanner.readLine(line));
    EXPECT_EQ(scanner.getCurrent(), 'a');
    ASSERT_TRUE(scanner.skipLine());
    EXPECT_TRUE(scanner.readLine(line));  // the LF of "ab\r\n"
    EXPECT_STREQ(line.getText(), "");
    EXPECT_FALSE(scanner.readLine(line));
}

// A connection that breaks in the middle of a line must not hand out the half line as
// if it were complete; the end of the data still ends the last line normally.
TEST(FTextScanner, ReadErrorMidLineFails) {
    const std::string input = "GET /index.html HTTP/1.1\r\n";
    TextScannerFailingStream stream(input, 9);  // "GET /inde", then the read fails
    FTextScanner scanner(&stream);
    Krelthorn::String line("old");
    EXPECT_FALSE(scanner.readLine(line));
    EXPECT_STREQ(line.getText(), "");
    EXPECT_TRUE(scanner.hasReadError());
    EXPECT_EQ(scanner.getCurrent(), 0);
    EXPECT_FALSE(scanner.readLine(line));

    // Rewinding starts over without the error.
    stream.setFailFrom(1000);
    scanner.rewind();
    EXPECT_FALSE(scanner.hasReadError());
    ASSERT_TRUE(scanner.readLine(line));
    EXPECT_STREQ(line.getText(), "GET /index.html HTTP/1.1");
}

TEST(FTextScanner, ReadErrorCutsEveryOperationShort) {
    using Op = TextScannerOp;
    const struct {
        Op op;
        const char* label;
        const char* input;
        int64 failFrom;
        bool result;
    } cases[] = {
        {Op::line, "line cut", "abcdef\n", 3, false},
        {Op::line, "line end read, next byte fails", "abc\nxyz", 4, true},
        {Op::token, "token cut", "abcdef ", 3, false},
        {Op::token, "token ended by blank", "abc def", 4, true},
        {Op::word, "word cut", "abcdef-", 3, false},
        {Op::until, "block cut", "a: b\r\n\r\n", 5, false},
        {Op::until, "terminator read, next byte fails", "a\r\n\r\nb", 5, true},
        {Op::skipLine, "skipped line cut", "abc\n", 2, false},
    };
    for (const auto& c : cases) {
        TextScannerFailingStream stream(c.input, c.failFrom);
        FTextScanner scanner(&stream);
        Krelthorn::String text;
        const bool result = runTextScannerOp(scanner, c.op, text);
        EXPECT_EQ(result, c.result) << c.label;
        if (!result) {
            EXPECT_STREQ(text.getText(), "") << c.label;
        }
        EXPECT_TRUE(scanner.hasReadError()) << c.label;
    }
}

TEST(FTextScanner, ReadCountStopsAtReadError) {
    TextScannerFailingStream stream("abcdef", 3);
    FTextScanner scanner(&stream);
    Krelthorn::String text;
    EXPECT_EQ(scanner.readCount(text, 6), 3);
    EXPECT_STREQ(text.getText(), "abc");
    EXPECT_TRUE(scanner.hasReadError());
}

TEST(FTextScanner, FailedStringAllocationReportsFalse) {
    auto stream = textScannerStreamOf("Host: a\r\n\r\nGET / HTTP/1.1\r\n");
    FTextScanner scanner(stream.get());
    Krelthorn::String text("kept");
    Krelthorn::failStringAllocationsForTesting(1);
    EXPECT_FALSE(scanner.readUntil("\r\n\r\n", text));
    Krelthorn::failStringAllocationsForTesting(0);
    EXPECT_STREQ(text.getText(), "kept");

    Krelthorn::String line("old");
    Krelthorn::failStringAllocationsForTesting(1);
    EXPECT_FALSE(scanner.readLine(line));
    Krelthorn::failStringAllocationsForTesting(0);
    EXPECT_STREQ(line.getText(), "");
}

TEST(FTextScanner, ConstructorReadsFromThePositionAndSetStreamRewinds) {
    auto stream = textScannerStreamOf("abcdef");
    stream->seek(3, Krelthorn::IBStream::kSeekSet);
    FTextScanner scanner(stream.get());
    EXPECT_EQ(scanner.getCurrent(), 'd');
    EXPECT_EQ(scanner.getStream(), stream.get());

    auto other = textScannerStreamOf("xyz");
    other->seek(2, Krelthorn::IBStream::kSeekSet);
    scanner.setStream(other.get());
    EXPECT_EQ(scanner.getCurrent(), 'x');
    Krelthorn::String word;
    ASSERT_TRUE(scanner.readWord(word));
    EXPECT_STREQ(word.getText(), "xyz");
    scanner.rewind();
    EXPECT_EQ(scanner.getCurrent(), 'x');
}

TEST(FTextScanner, WithoutStreamEverythingIsAtTheEnd) {
    FTextScanner scanner;
    EXPECT_EQ(scanner.getCurrent(), 0);
    Krelthorn::String text;
    EXPECT_FALSE(scanner.readLine(text));
    EXPECT_FALSE(scanner.readToken(text, true));
    EXPECT_FALSE(scanner.readWord(text));
    EXPECT_FALSE(scanner.readUntil("\n", text));
    EXPECT_FALSE(scanner.skipLine());
    EXPECT_EQ(scanner.readCount(text, 5), 0);
    EXPECT_FALSE(scanner.accept('a'));
    scanner.rewind();
    scanner.setStream(nullptr);
    EXPECT_EQ(scanner.getCurrent(), 0);
}
