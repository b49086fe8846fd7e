#include "frame/source/collect/ftextscanner.h"

#include <cstring>
#include <new>

#include "frame/source/storage/fstream.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

// Above this the collecting buffer is given back after use instead of kept for the
// next call.
constexpr std::size_t kTextScannerKeptScratch =
    2 * std::size_t{FTextScanner::kDefaultMaxTextLength};

bool textScannerInSet(const Krelthorn::String& set, char c) noexcept {
    // memchr over the length only: the terminating zero is no member.
    return c != 0 &&
           std::memchr(set.getText(), c, static_cast<std::size_t>(set.length())) != nullptr;
}

bool textScannerIsLineEnd(char c) noexcept { return c == '\r' || c == '\n'; }

}  // namespace

FTextScanner::FTextScanner(FStream* stream) : blankSet(" \t"), stream(stream) { advance(); }

FTextScanner::~FTextScanner() = default;

void FTextScanner::setStream(FStream* newStream) {
    stream = newStream;
    rewind();
}

void FTextScanner::rewind() {
    if (stream) stream->rewind();
    readFirst();
}

void FTextScanner::readFirst() {
    readError = false;
    advance();
}

void FTextScanner::advance() {
    current = 0;
    if (!stream) return;
    char c = 0;
    const int64 got = stream->readRaw(&c, 1);
    if (got == 1)
        current = c;
    else if (got < 0)
        readError = true;
}

bool FTextScanner::accept(char c) {
    if (c == 0 || current != c) return false;
    advance();
    return true;
}

bool FTextScanner::isBlank(char c) const noexcept { return textScannerInSet(blankSet, c); }

bool FTextScanner::isWordChar(char c) const noexcept {
    // The C locale's letters and digits: ASCII only, whatever the process locale.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return textScannerInSet(wordSet, c);
}

void FTextScanner::skipBlanks() {
    while (isBlank(current))
        advance();
}

bool FTextScanner::keepCurrent() {
    try {
        scratch.push_back(current);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void FTextScanner::releaseLargeScratch() noexcept {
    if (scratch.capacity() > kTextScannerKeptScratch) std::vector<char>().swap(scratch);
}

template <typename InRun>
bool FTextScanner::collectRun(InRun inRun, int32 limit) {
    scratch.clear();
    while (current != 0 && inRun(current)) {
        if (scratch.size() >= static_cast<std::size_t>(limit)) return false;
        if (!keepCurrent()) return false;
        advance();
    }
    // A read error leaves the run cut short, not complete.
    return !(current == 0 && readError);
}

bool FTextScanner::readWord(Krelthorn::String& word) {
    const bool complete = isWordChar(current) &&
                          collectRun([this](char c) { return isWordChar(c); }, maxLineLength) &&
                          word.assignChars(scratch.data(), static_cast<int32>(scratch.size()));
    releaseLargeScratch();
    if (!complete) word.assignChars(nullptr);
    return complete;
}

bool FTextScanner::readToken(Krelthorn::String& token, bool skipBlanksAfter) {
    const bool complete = collectRun([this](char c) { return !isBlank(c); }, maxLineLength) &&
                          token.assignChars(scratch.data(), static_cast<int32>(scratch.size()));
    releaseLargeScratch();
    if (!complete) {
        token.assignChars(nullptr);
        return false;
    }
    if (skipBlanksAfter) skipBlanks();
    return token.length() > 0;
}

int32 FTextScanner::readCount(Krelthorn::String& text, int32 count) {
    // A String holds at most INT32_MAX - 1 bytes.
    const int64 room = int64{INT32_MAX} - 1 - text.length();
    const int64 wanted = count < room ? count : room;
    if (wanted <= 0) return 0;
    // The buffer grows with what arrives, never by the count the caller (or a peer)
    // claims.
    scratch.clear();
    while (current != 0 && static_cast<int64>(scratch.size()) < wanted) {
        if (!keepCurrent()) break;
        advance();
    }
    const auto got = static_cast<int32>(scratch.size());
    const bool taken = got == 0 || text.appendChars(scratch.data(), got);
    releaseLargeScratch();
    return taken ? got : 0;
}

bool FTextScanner::readUntil(const char* terminator, Krelthorn::String& text) {
    const std::size_t terminatorLength = terminator ? std::strlen(terminator) : 0;
    if (terminatorLength == 0) return true;
    const std::size_t most = static_cast<std::size_t>(maxTextLength) + terminatorLength;
    scratch.clear();
    bool found = false;
    while (!found) {
        if (current == 0 || scratch.size() >= most || !keepCurrent()) break;
        advance();
        found = scratch.size() >= terminatorLength &&
                std::memcmp(scratch.data() + scratch.size() - terminatorLength, terminator,
                            terminatorLength) == 0;
    }
    const auto before = static_cast<int32>(found ? scratch.size() - terminatorLength : 0);
    const bool taken = found && (before == 0 || text.appendChars(scratch.data(), before));
    releaseLargeScratch();
    return taken;
}

bool FTextScanner::readLine(Krelthorn::String& line) {
    if (!collectRun([](char c) { return !textScannerIsLineEnd(c); }, maxLineLength) ||
        !line.assignChars(scratch.data(), static_cast<int32>(scratch.size()))) {
        releaseLargeScratch();
        line.assignChars(nullptr);
        return false;
    }
    releaseLargeScratch();
    // Only the one line-end character: the LF of a CR LF pair stays current.
    if (textScannerIsLineEnd(current)) {
        advance();
        return true;
    }
    return line.length() > 0;
}

bool FTextScanner::skipLine() {
    while (current != 0 && !textScannerIsLineEnd(current))
        advance();
    if (current == 0) return false;
    advance();
    return true;
}

void FTextScanner::setMaxLineLength(int32 length) noexcept {
    maxLineLength = length < 0 ? 0 : length;
}

void FTextScanner::setMaxTextLength(int32 length) noexcept {
    maxTextLength = length < 0 ? 0 : length;
}

bool splitKeyValue(const Krelthorn::String& text, Krelthorn::String& key,
                   Krelthorn::String& value) {
    // Built aside first, so that text may be key or value itself.
    const char* whole = text.getText();
    const char* equals = std::strchr(whole, '=');
    if (!equals) {
        Krelthorn::String keyText(text);
        value.assignChars(nullptr);
        key.adopt(keyText);
        return false;
    }
    Krelthorn::String keyText(whole, static_cast<int32>(equals - whole));
    Krelthorn::String valueText(equals + 1);
    key.adopt(keyText);
    value.adopt(valueText);
    return true;
}
