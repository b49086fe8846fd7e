#pragma once
// FTextScanner: reads a stream one byte at a time and hands out words, tokens, lines
// and text up to a terminator. It always holds the next unread byte (the current
// character) so that every operation can look at it before consuming it; 0 stands for
// the end of the input (a 0 byte in the data ends the text there as well).
//
// The input may come from the network, so nothing grows without bound: words, tokens
// and lines are cut off at the line limit (8 KB unless changed), text up to a
// terminator at the text limit (64 KB, a header block). An operation that runs over its
// limit answers false and leaves the first byte beyond the limit current. Collected
// text goes through a reused buffer that grows geometrically; the result string is
// assigned once, never byte by byte.
//
// A stream read that reports an error (a negative count) ends the input as the end of
// the data does, but an operation that was cut short by it answers false instead of
// handing out half a line or word. The error stays until the next rewind or setStream.
//
// Threading: none; one thread uses a scanner and its stream at a time.

#include <vector>

#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"

class FStream;

class FTextScanner {
public:
    static constexpr Krelthorn::int32 kDefaultMaxLineLength = 8 * 1024;
    static constexpr Krelthorn::int32 kDefaultMaxTextLength = 64 * 1024;

    // Works on the stream without counting a reference; the caller keeps it alive.
    // With a stream, its first byte becomes current.
    explicit FTextScanner(FStream* stream = nullptr);
    FTextScanner(const FTextScanner&) = delete;
    FTextScanner& operator=(const FTextScanner&) = delete;
    virtual ~FTextScanner();

    // Takes the stream (null: no input), rewinds it and reads the first byte.
    void setStream(FStream* stream);
    // Rewinds the stream and reads the first byte; clears a read error.
    void rewind();
    FStream* getStream() const noexcept { return stream; }

    // The next unread byte, 0 at the end of the input.
    char getCurrent() const noexcept { return current; }
    // Whether a stream read reported an error since the last rewind.
    bool hasReadError() const noexcept { return readError; }

    // When the current character equals `c`, consumes it and answers true. The end of
    // the input (0) is no character and is never accepted.
    bool accept(char c);
    bool isBlank(char c) const noexcept;
    // A letter or digit of the C locale, or a member of the word set.
    bool isWordChar(char c) const noexcept;
    void skipBlanks();

    // The current character and every word character directly after it. False, word
    // empty, when the current character is no word character, when the word would
    // pass the line limit, or when a read error cut it short.
    virtual bool readWord(Krelthorn::String& word);
    // Every character up to the next blank or the end of the input, then, when asked,
    // the blanks after it. True when the token is not empty. False (token empty,
    // nothing skipped) also past the line limit and after a read error within it.
    bool readToken(Krelthorn::String& token, bool skipBlanksAfter);
    // Appends up to `count` characters, stopping early at the end of the input.
    // Returns the number appended (0 when the string could not take them).
    Krelthorn::int32 readCount(Krelthorn::String& text, Krelthorn::int32 count);
    // Appends the text before the next occurrence of the terminator and consumes the
    // terminator; the character after it is current. False, with `text` unchanged,
    // when the input ends (or holds a 0 byte) before the terminator or the text before
    // it would exceed the text limit. An empty terminator matches at once.
    bool readUntil(const char* terminator, Krelthorn::String& text);
    // Every character up to the next CR or LF, then that one character (the LF of a
    // CR LF pair stays current, so the next call gives an empty line). At the end of
    // the input true only for a non-empty line. False, line empty, past the line limit
    // and after a read error within the line.
    bool readLine(Krelthorn::String& line);
    // Consumes everything up to and including the next CR or LF; false when the input
    // ends first.
    bool skipLine();

    // Limits in bytes of text, terminators and line ends not counted; a negative
    // value counts as 0.
    Krelthorn::int32 getMaxLineLength() const noexcept { return maxLineLength; }
    void setMaxLineLength(Krelthorn::int32 length) noexcept;
    Krelthorn::int32 getMaxTextLength() const noexcept { return maxTextLength; }
    void setMaxTextLength(Krelthorn::int32 length) noexcept;

protected:
    // Consumes the current character and reads the next one; a failed read leaves 0.
    void advance();

    // Characters that count as white space: a blank and a tab at first.
    Krelthorn::String blankSet;
    // Characters that count as word characters besides letters and digits.
    Krelthorn::String wordSet;

private:
    void readFirst();
    // Collects characters while `inRun` holds for the current one, at most `limit` of
    // them, into `scratch`. False when the run is longer than the limit (the first
    // character beyond it stays current), when a read error ended it or when the
    // buffer could not grow.
    template <typename InRun>
    bool collectRun(InRun inRun, Krelthorn::int32 limit);
    // Appends the current character to `scratch`; false when the buffer cannot grow.
    bool keepCurrent();
    // Gives back a buffer that a long readCount or a raised limit left large.
    void releaseLargeScratch() noexcept;

    FStream* stream = nullptr;
    char current = 0;
    bool readError = false;
    Krelthorn::int32 maxLineLength = kDefaultMaxLineLength;
    Krelthorn::int32 maxTextLength = kDefaultMaxTextLength;
    std::vector<char> scratch;
};

// Splits "key=value" at the first "=". Without one, false: key holds the whole text and
// value is empty. Any of the three may be the same string.
bool splitKeyValue(const Krelthorn::String& text, Krelthorn::String& key, Krelthorn::String& value);
