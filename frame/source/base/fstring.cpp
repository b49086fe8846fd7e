#include "frame/source/base/fstring.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/source/base/fallocationfailures.h"
#include "platform/text/codepage.h"

namespace Krelthorn {

const TUID IStringResult::iid = KRELTHORN_UID(0x00353529, 0x2FBA4318, 0xB5508814, 0x7BD13B81);

namespace {

// A plain flag in spirit; atomic only so that a reader on another thread is not a
// data race. Either value may be seen while it changes.
std::atomic<bool> fstrCaseSensitiveDefault{true};

FAllocationFailures fstrFailingAllocations;

constexpr int32 kFstrMaxLength = INT32_MAX - 1;
constexpr std::size_t kFstrPrintfBufferSize = 4096;
const char kFstrEmptyText[] = "";

bool fstrAllocationShouldFail() { return fstrFailingAllocations.takeFailure(); }

char* fstrAllocate(std::size_t bytes) {
    if (fstrAllocationShouldFail()) return nullptr;
    return static_cast<char*>(std::malloc(bytes));
}

char* fstrReallocate(char* block, std::size_t bytes) {
    if (fstrAllocationShouldFail()) return nullptr;
    return static_cast<char*>(std::realloc(block, bytes));
}

bool fstrModeIsCaseSensitive(int32 mode) {
    if (mode == kCompareDefault) return isCaseSensitiveDefault();
    return mode != kCompareCaseInsensitive;
}

// Case-insensitive comparison folds to lower case, as the run-time library does, but
// with the code page's own letters so that the result does not depend on the locale.
unsigned fstrFold(char c, bool caseSensitive) {
    return static_cast<unsigned char>(caseSensitive ? c : Platform::toLowerAnsi(c));
}

int32 fstrByteOrder(unsigned a, unsigned b) { return a < b ? -1 : 1; }

// Compares at most `count` bytes of two runs. When they agree and one run ended
// before `count`, the shorter one is less.
int32 fstrCompareRuns(const char* a, int32 aLength, const char* b, int32 bLength, int32 count,
                      bool caseSensitive) {
    const int32 n = std::min({count, aLength, bLength});
    for (int32 i = 0; i < n; ++i) {
        const unsigned ca = fstrFold(a[i], caseSensitive);
        const unsigned cb = fstrFold(b[i], caseSensitive);
        if (ca != cb) return fstrByteOrder(ca, cb);
    }
    if (n < count && aLength != bLength) return aLength < bLength ? -1 : 1;
    return 0;
}

// Whole-text comparison with the null rules: two null or empty texts are equal, a
// null text orders after any non-empty one, an allocated empty one before.
int32 fstrCompareTexts(const char* own, const char* other, bool caseSensitive) {
    const bool ownEmpty = !own || !*own;
    const bool otherEmpty = !other || !*other;
    if (ownEmpty && otherEmpty) return 0;
    if (!other) return -1;
    if (!own) return 1;
    for (std::size_t i = 0;; ++i) {
        const unsigned ca = fstrFold(own[i], caseSensitive);
        const unsigned cb = fstrFold(other[i], caseSensitive);
        if (ca != cb) return fstrByteOrder(ca, cb);
        if (ca == 0) return 0;
    }
}

bool fstrRunsEqual(const char* a, const char* b, int32 count, bool caseSensitive) {
    for (int32 i = 0; i < count; ++i) {
        if (fstrFold(a[i], caseSensitive) != fstrFold(b[i], caseSensitive)) return false;
    }
    return true;
}

// Length of a zero-terminated source, reading at most `count` bytes (all when
// negative). A count past the terminator is thereby cut to the text's length.
int32 fstrSourceLength(const char* source, int32 count) {
    if (!source) return 0;
    const std::size_t n =
        count < 0 ? std::strlen(source) : strnlen(source, static_cast<std::size_t>(count));
    return n > static_cast<std::size_t>(kFstrMaxLength) ? kFstrMaxLength : static_cast<int32>(n);
}

int32 fstrClampCount(int32 count, int32 available) {
    return (count < 0 || count > available) ? available : count;
}

bool fstrIsLetterOrDigit(char c, bool lettersOnly) {
    return Platform::isLetterAnsi(c) || (!lettersOnly && Platform::isDigitAnsi(c));
}

}  // namespace

void setCaseSensitiveDefault(bool caseSensitive) noexcept {
    fstrCaseSensitiveDefault.store(caseSensitive, std::memory_order_relaxed);
}

bool isCaseSensitiveDefault() noexcept {
    return fstrCaseSensitiveDefault.load(std::memory_order_relaxed);
}

void failStringAllocationsForTesting(int32 count) noexcept {
    fstrFailingAllocations.failNext(count);
}

// ---- construction -------------------------------------------------------------

String::String(const char* source, int32 count) {
    takeChars(source, fstrSourceLength(source, count));
}

String::String(int32 count, char c) { assignRepeated(c, count); }

String::String(const String& other) { takeChars(other.text, other.length()); }

String::String(const String& other, int32 count) {
    takeChars(other.text, fstrClampCount(count, other.length()));
}

String::String(const StringWindow& window) {
    takeChars(window.start, window.start ? fstrSourceLength(window.start, window.size) : 0);
}

String::String(String&& other) noexcept : text(other.text) { other.text = nullptr; }

String::~String() { std::free(text); }

String& String::operator=(const String& other) {
    assign(other);
    return *this;
}

String& String::operator=(String&& other) noexcept {
    if (this != &other) {
        std::free(text);
        text = other.text;
        other.text = nullptr;
    }
    return *this;
}

// ---- conversions ----------------------------------------------------------------

bool String::assignWide(const char16_t* source, int32 count) {
    if (!source) {
        resize(0);
        return count == 0;
    }
    // Convert up to the first zero unit, never past it: what follows is not text.
    std::size_t units = 0;
    const std::size_t limit = count < 0 ? SIZE_MAX : static_cast<std::size_t>(count);
    while (units < limit && source[units] != 0)
        ++units;
    if (units == 0) {
        resize(0);
        return true;
    }
    const Platform::TextConversion measured = Platform::utf16ToAnsi(source, units, nullptr, 0);
    if (!measured.ok || measured.length > static_cast<std::size_t>(kFstrMaxLength)) return false;
    char* block = fstrAllocate(measured.length + 1);
    if (!block) return false;
    Platform::utf16ToAnsi(source, units, block, measured.length);
    block[measured.length] = 0;
    std::free(text);
    text = block;
    return true;
}

bool String::copyToWide(char16_t* buffer, int32 capacity) const {
    if (!buffer) return false;
    const int32 len = length();
    const std::size_t units = static_cast<std::size_t>(len) + 1;
    const std::size_t room = capacity < 0 ? units : static_cast<std::size_t>(capacity);
    return Platform::ansiToUtf16(getText(), units, buffer, room).ok;
}

bool String::assignWideLow(const char16_t* source, int32 count) {
    if (!source || count == 0) {
        resize(0);
        return true;
    }
    // A unit whose low byte is zero ends the text just as a zero unit does.
    const int32 limit = count < 0 ? kFstrMaxLength : count - 1;
    int32 n = 0;
    while (n < limit && (source[n] & 0xFF) != 0)
        ++n;
    if (n == 0) {
        resize(0);
        return true;
    }
    char* block = fstrAllocate(static_cast<std::size_t>(n) + 1);
    if (!block) return false;
    for (int32 i = 0; i < n; ++i)
        block[i] = static_cast<char>(source[i] & 0xFF);
    block[n] = 0;
    std::free(text);
    text = block;
    return true;
}

bool String::copyToWideRaw(char16_t* buffer, int32 capacity) const {
    if (!buffer) return false;
    const int32 len = length();
    const int64 room = capacity < 0 ? int64(len) + 1 : capacity;
    if (room == 0) return true;  // no unit to terminate
    const int64 n = std::min<int64>(int64(len) + 1, room);
    const char* s = getText();
    for (int64 i = 0; i < n; ++i)
        buffer[i] = static_cast<unsigned char>(s[i]);
    buffer[room - 1] = 0;
    return true;
}

bool String::assignUtf8(const char* utf8) {
    if (!utf8) {
        resize(0);
        return true;
    }
    const std::size_t bytes = std::strlen(utf8);
    const Platform::TextConversion measured = Platform::utf8ToAnsi(utf8, bytes, nullptr, 0);
    if (!measured.ok || measured.length > static_cast<std::size_t>(kFstrMaxLength)) return false;
    // Even an empty result gets a block of its own.
    char* block = fstrAllocate(measured.length + 1);
    if (!block) return false;
    Platform::utf8ToAnsi(utf8, bytes, block, measured.length);
    block[measured.length] = 0;
    std::free(text);
    text = block;
    return true;
}

// ---- length and raw access --------------------------------------------------------

int32 String::length() const noexcept { return text ? static_cast<int32>(std::strlen(text)) : 0; }

const char* String::getText() const noexcept { return text ? text : kFstrEmptyText; }

char* String::detach() noexcept {
    char* block = text;
    text = nullptr;
    return block;
}

void String::adopt(String& other) noexcept {
    if (&other == this) return;
    std::free(text);
    text = other.text;
    other.text = nullptr;
}

void String::adoptBuffer(char* block) noexcept {
    if (block == text) return;
    std::free(text);
    text = block;
}

void String::swap(String& other) noexcept { std::swap(text, other.text); }

int32 String::copyRun(char* buffer, int32 position, int32 count) const noexcept {
    const int32 len = length();
    if (!buffer || position < 0 || position > len) return 0;
    if (count < 0) count = len;
    if (int64(position) + count > len) return 0;
    if (count > 0) std::memcpy(buffer, text + position, static_cast<std::size_t>(count));
    buffer[count] = 0;
    return count;
}

// ---- the resize step and the splice every mutation goes through ----------------------

bool String::resize(int32 newLength) {
    if (newLength < 0) return false;
    if (newLength == 0) {
        std::free(text);
        text = nullptr;
        return true;
    }
    const std::size_t bytes = static_cast<std::size_t>(newLength) + 1;
    if (!text) {
        char* block = fstrAllocate(bytes);
        if (!block) return false;
        block[0] = 0;
        block[newLength] = 0;
        text = block;
        return true;
    }
    const int32 oldLength = length();
    char* block = fstrReallocate(text, bytes);
    if (!block) return false;
    text = block;
    if (newLength < oldLength) text[newLength] = 0;
    return true;
}

bool String::overlapsBlock(const char* p) const noexcept {
    if (!text || !p) return false;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const auto first = reinterpret_cast<std::uintptr_t>(text);
    return at >= first && at <= first + static_cast<std::uintptr_t>(length());
}

// Replaces `removeCount` bytes at `position` by `count` bytes of `source`, or by
// `count` copies of `fill` when source is null. Arguments are already checked. The
// block grows before the tail moves and shrinks after it, so a failed allocation
// leaves the text untouched.
bool String::splice(int32 position, int32 removeCount, const char* source, int32 count, char fill) {
    const int32 oldLength = length();
    const int64 grown = int64(oldLength) - removeCount + count;
    if (grown > kFstrMaxLength) return false;
    const int32 newLength = static_cast<int32>(grown);
    if (newLength == 0) return resize(0);

    // A source inside the own block would move with a reallocation or be overwritten
    // by the tail.
    char* scratch = nullptr;
    if (source && count > 0 && overlapsBlock(source)) {
        scratch = fstrAllocate(static_cast<std::size_t>(count));
        if (!scratch) return false;
        std::memcpy(scratch, source, static_cast<std::size_t>(count));
        source = scratch;
    }
    if (newLength > oldLength && !resize(newLength)) {
        std::free(scratch);
        return false;
    }
    const int32 tailFrom = position + removeCount;
    const int32 tailLength = oldLength - tailFrom;
    if (tailLength > 0 && position + count != tailFrom) {
        std::memmove(text + position + count, text + tailFrom,
                     static_cast<std::size_t>(tailLength));
    }
    if (count > 0) {
        if (source)
            std::memcpy(text + position, source, static_cast<std::size_t>(count));
        else
            std::memset(text + position, fill, static_cast<std::size_t>(count));
    }
    text[newLength] = 0;
    // A shrink that cannot reallocate keeps the larger block; the text is right anyway.
    if (newLength < oldLength) resize(newLength);
    std::free(scratch);
    return true;
}

void String::keepRun(int32 first, int32 count) {
    if (count <= 0) {
        resize(0);
        return;
    }
    const int32 len = length();
    if (first > 0) std::memmove(text, text + first, static_cast<std::size_t>(count));
    text[count] = 0;
    if (count < len) resize(count);  // a failed shrink keeps the larger block
}

bool String::takeChars(const char* source, int32 count) {
    if (!source || count <= 0) return resize(0);
    return splice(0, length(), source, count, 0);
}

// ---- assignment, appending, insertion, replacement, removal -----------------------------

bool String::assign(const String& source, int32 count) {
    if (&source == this) {
        // Nothing to copy; a shorter count cuts the text.
        if (count < 0 || count >= length()) return true;
        return resize(count);
    }
    return takeChars(source.text, fstrClampCount(count, source.length()));
}

bool String::assignChars(const char* source, int32 count) {
    if (source && source == text) {
        if (count < 0 || count >= length()) return true;
        return resize(count);
    }
    return takeChars(source, fstrSourceLength(source, count));
}

bool String::assignRepeated(char c, int32 count) {
    if (count <= 0 || c == 0) return resize(0);
    return splice(0, length(), nullptr, count, c);
}

bool String::append(const String& source, int32 count) {
    const int32 n = fstrClampCount(count, source.length());
    if (n == 0) return true;
    return splice(length(), 0, source.text, n, 0);
}

bool String::appendChars(const char* source, int32 count) {
    const int32 n = fstrSourceLength(source, count);
    if (n == 0) return true;
    return splice(length(), 0, source, n, 0);
}

bool String::appendRepeated(char c, int32 count) {
    if (count <= 0 || c == 0) return true;
    return splice(length(), 0, nullptr, count, c);
}

bool String::insert(int32 position, const String& source, int32 count) {
    if (position < 0 || position > length()) return false;
    const int32 n = fstrClampCount(count, source.length());
    if (n == 0) return true;
    return splice(position, 0, source.text, n, 0);
}

bool String::insertChars(int32 position, const char* source, int32 count) {
    if (position < 0 || position > length()) return false;
    const int32 n = fstrSourceLength(source, count);
    if (n == 0) return true;
    return splice(position, 0, source, n, 0);
}

bool String::insertRepeated(int32 position, char c, int32 count) {
    if (position < 0 || position > length()) return false;
    if (count <= 0 || c == 0) return true;
    return splice(position, 0, nullptr, count, c);
}

bool String::replace(int32 position, int32 removeCount, const String& source, int32 count) {
    const int32 len = length();
    if (position < 0 || position > len) return false;
    removeCount = fstrClampCount(removeCount, len - position);
    const int32 n = fstrClampCount(count, source.length());
    if (removeCount == 0 && n == 0) return true;
    return splice(position, removeCount, source.text, n, 0);
}

bool String::replaceChars(int32 position, int32 removeCount, const char* source, int32 count) {
    const int32 len = length();
    if (position < 0 || position > len) return false;
    removeCount = fstrClampCount(removeCount, len - position);
    const int32 n = fstrSourceLength(source, count);
    if (removeCount == 0 && n == 0) return true;
    return splice(position, removeCount, source, n, 0);
}

bool String::replaceRepeated(int32 position, int32 removeCount, char c, int32 count) {
    const int32 len = length();
    if (position < 0 || position > len) return false;
    removeCount = fstrClampCount(removeCount, len - position);
    const int32 n = (count <= 0 || c == 0) ? 0 : count;
    if (removeCount == 0 && n == 0) return true;
    return splice(position, removeCount, nullptr, n, c);
}

bool String::remove(int32 position, int32 count) {
    const int32 len = length();
    if (position < 0 || position > len || count == 0) return false;
    if (count < 0) count = len - position;
    if (count == 0 || int64(position) + count > len) return false;
    return splice(position, count, nullptr, 0, 0);
}

// ---- search ---------------------------------------------------------------------------

int32 String::findFrom(const char* pattern, int32 count, bool caseSensitive, int32 from) const {
    if (!text || !pattern || count <= 0 || from < 0) return -1;
    const int32 last = length() - count;
    for (int32 i = from; i <= last; ++i) {
        if (fstrRunsEqual(text + i, pattern, count, caseSensitive)) return i;
    }
    return -1;
}

int32 String::find(const String& pattern, int32 count, int32 mode) const {
    return findFrom(pattern.text, fstrClampCount(count, pattern.length()),
                    fstrModeIsCaseSensitive(mode), 0);
}

int32 String::findChars(const char* pattern, int32 count, int32 mode) const {
    return findFrom(pattern, fstrSourceLength(pattern, count), fstrModeIsCaseSensitive(mode), 0);
}

int32 String::findChar(char c, int32 mode) const {
    if (!text || c == 0) return -1;
    const bool caseSensitive = fstrModeIsCaseSensitive(mode);
    const char wanted = caseSensitive ? c : toUpperChar(c);
    for (int32 i = 0; text[i]; ++i) {
        if ((caseSensitive ? text[i] : toUpperChar(text[i])) == wanted) return i;
    }
    return -1;
}

int32 String::findLast(const String& pattern, int32 count, int32 mode) const {
    return findLast(pattern.text, fstrClampCount(count, pattern.length()), mode);
}

int32 String::findLast(const char* pattern, int32 count, int32 mode) const {
    const int32 n = fstrSourceLength(pattern, count);
    if (!text || !pattern || n <= 0) return -1;
    const bool caseSensitive = fstrModeIsCaseSensitive(mode);
    for (int32 i = length() - n; i >= 0; --i) {
        if (fstrRunsEqual(text + i, pattern, n, caseSensitive)) return i;
    }
    return -1;
}

int32 String::findLastChar(char c, int32 mode) const {
    if (!text || c == 0) return -1;
    const bool caseSensitive = fstrModeIsCaseSensitive(mode);
    const char wanted = caseSensitive ? c : toUpperChar(c);
    for (int32 i = length() - 1; i >= 0; --i) {
        if ((caseSensitive ? text[i] : toUpperChar(text[i])) == wanted) return i;
    }
    return -1;
}

// ---- comparison -----------------------------------------------------------------------

int32 String::compare(const String& other, int32 mode) const {
    return fstrCompareTexts(text, other.text, fstrModeIsCaseSensitive(mode));
}

int32 String::compareChars(const char* other, int32 mode) const {
    return fstrCompareTexts(text, other, fstrModeIsCaseSensitive(mode));
}

int32 String::compareN(const String& other, int32 count, int32 mode) const {
    const int32 otherLength = other.length();
    if (count < 0) count = otherLength;
    return fstrCompareRuns(getText(), length(), other.getText(), otherLength, count,
                           fstrModeIsCaseSensitive(mode));
}

int32 String::compareCharsN(const char* other, int32 count, int32 mode) const {
    // Reading the other text only as far as the comparison needs.
    const int32 otherLength = fstrSourceLength(other, count);
    if (count < 0) count = otherLength;
    if (!text) {
        // A null text orders after a non-empty one; against nothing it is equal.
        return (count == 0 || otherLength == 0) ? 0 : 1;
    }
    return fstrCompareRuns(text, length(), other ? other : kFstrEmptyText, otherLength, count,
                           fstrModeIsCaseSensitive(mode));
}

// ---- case mapping and cleaning ------------------------------------------------------------

void String::toLower() noexcept {
    if (!text) return;
    for (char* p = text; *p; ++p) {
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + ('a' - 'A'));
    }
}

void String::toUpper() noexcept {
    if (!text) return;
    for (char* p = text; *p; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - ('a' - 'A'));
    }
}

char String::toLowerChar(char c) noexcept {
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c + ('a' - 'A'));
    if (c >= 'a' && c <= 'z') return c;
    return Platform::toLowerAnsi(c);
}

char String::toUpperChar(char c) noexcept {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - ('a' - 'A'));
    if (c >= 'A' && c <= 'Z') return c;
    return Platform::toUpperAnsi(c);
}

void String::trim() {
    if (!text) return;
    const int32 len = length();
    int32 first = 0;
    while (first < len && Platform::isSpaceAnsi(text[first]))
        ++first;
    int32 end = len;
    while (end > first && Platform::isSpaceAnsi(text[end - 1]))
        --end;
    if (first == 0 && end == len && len > 0) return;
    keepRun(first, end - first);
}

void String::trimToLetters(bool lettersOnly) {
    if (!text) return;
    const int32 len = length();
    int32 first = 0;
    while (first < len && !fstrIsLetterOrDigit(text[first], lettersOnly))
        ++first;
    int32 end = len;
    while (end > first && !fstrIsLetterOrDigit(text[end - 1], lettersOnly))
        --end;
    if (first == 0 && end == len && len > 0) return;
    keepRun(first, end - first);
}

void String::replaceChar(char oldChar, char newChar) {
    if (!text || oldChar == newChar || oldChar == 0) return;
    if (newChar == 0) {
        // A zero would end the text at the first occurrence; size the block to match.
        const int32 at = findChar(oldChar, kCompareCaseSensitive);
        if (at >= 0) keepRun(0, at);
        return;
    }
    for (char* p = text; *p; ++p) {
        if (*p == oldChar) *p = newChar;
    }
}

void String::removeChar(char c) {
    if (!text || c == 0) return;
    const int32 len = length();
    int32 kept = 0;
    for (int32 i = 0; i < len; ++i) {
        if (text[i] != c) text[kept++] = text[i];
    }
    if (kept == len) return;
    text[kept] = 0;
    resize(kept);  // a failed shrink keeps the larger block
}

int32 String::replaceText(const char* search, const char* replacement, bool all) {
    if (!search || !replacement || !*search) return 0;
    // Either text may point into this String, which moves as it changes.
    String searchCopy;
    String replacementCopy;
    if (overlapsBlock(search)) {
        if (!searchCopy.assignChars(search)) return 0;
        search = searchCopy.getText();
    }
    if (overlapsBlock(replacement)) {
        if (!replacementCopy.assignChars(replacement)) return 0;
        replacement = replacementCopy.getText();
    }
    const int32 searchLength = fstrSourceLength(search, -1);
    const int32 replacementLength = fstrSourceLength(replacement, -1);
    const bool caseSensitive = fstrModeIsCaseSensitive(kCompareDefault);
    // A shorter replacement shrinks the text each time, so searching again from the
    // start must end. Otherwise the search goes on after the inserted replacement:
    // starting over could find the replacement itself, or occurrences that
    // replacements keep creating, forever.
    const bool restartAtStart = replacementLength < searchLength;

    int32 replaced = 0;
    int32 from = 0;
    for (;;) {
        const int32 at = findFrom(search, searchLength, caseSensitive, from);
        if (at < 0) break;
        if (!splice(at, searchLength, replacement, replacementLength, 0)) break;
        ++replaced;
        if (!all) break;
        from = restartAtStart ? 0 : at + replacementLength;
    }
    return replaced == 0 ? 0 : (replaced == 1 ? 1 : 2);
}

// ---- numbers and formatting ---------------------------------------------------------------

int64 String::toInteger() const { return static_cast<int64>(std::strtoll(getText(), nullptr, 10)); }

bool String::firstNumber(int32& value) const {
    const char* p = getText();
    while (*p && !Platform::isDigitAnsi(*p))
        ++p;
    if (!*p) {
        value = 0;
        return false;
    }
    // Digits only, so no sign; a run too long for 32 bits stops at the largest value.
    int64 number = 0;
    for (; Platform::isDigitAnsi(*p); ++p) {
        number = number * 10 + (*p - '0');
        if (number > INT32_MAX) {
            number = INT32_MAX;
            break;
        }
    }
    value = static_cast<int32>(number);
    return true;
}

bool String::printf(const char* format, ...) {
    if (!format) return resize(0);
    char buffer[kFstrPrintfBufferSize];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written < 0) buffer[0] = 0;  // an encoding error leaves nothing
    return assignChars(buffer);
}

// ---- windows --------------------------------------------------------------------------------

StringWindow String::window(int32 position, int32 count) {
    const int32 len = length();
    // An empty text has no byte to point at; its window is empty.
    if (len == 0) return StringWindow(nullptr, 0, *this);
    if (position < 0) position = 0;
    if (position >= len) position = len - 1;
    const int32 size = count < 0 ? 0 : std::min(count, len - position);
    return StringWindow(text + position, size, *this);
}

int32 StringWindow::compare(const String& other, int32 mode) const {
    return fstrCompareRuns(start ? start : kFstrEmptyText, size, other.getText(), other.length(),
                           size, fstrModeIsCaseSensitive(mode));
}

int32 StringWindow::compare(const StringWindow& other, int32 mode) const {
    return fstrCompareRuns(start ? start : kFstrEmptyText, size,
                           other.start ? other.start : kFstrEmptyText, other.size, size,
                           fstrModeIsCaseSensitive(mode));
}

int32 StringWindow::compareChars(const char* other, int32 mode) const {
    return fstrCompareRuns(start ? start : kFstrEmptyText, size, other ? other : kFstrEmptyText,
                           fstrSourceLength(other, size), size, fstrModeIsCaseSensitive(mode));
}

String& StringWindow::writeRun(const char* source, int32 count) {
    const int32 n = std::min(count, size);
    if (source && n > 0) std::memmove(start, source, static_cast<std::size_t>(n));
    return *owner;
}

String& StringWindow::write(const String& source) {
    return writeRun(source.getText(), source.length());
}

String& StringWindow::write(const StringWindow& source) {
    return writeRun(source.start, source.size);
}

String& StringWindow::writeChars(const char* source) {
    return writeRun(source, fstrSourceLength(source, size));
}

// ---- concatenation ----------------------------------------------------------------------------

String operator+(const String& a, const String& b) {
    String result(a);
    result.append(b);
    return result;
}

String operator+(const String& a, const char* b) {
    String result(a);
    result.appendChars(b);
    return result;
}

String operator+(const char* a, const String& b) {
    String result(a);
    result.append(b);
    return result;
}

String operator+(const String& a, char b) {
    String result(a);
    result.appendRepeated(b, 1);
    return result;
}

String operator+(char a, const String& b) {
    String result(1, a);
    result.append(b);
    return result;
}

}  // namespace Krelthorn

// ---- StringResult -------------------------------------------------------------------------------

Krelthorn::tresult StringResult::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (!iid) {
        *obj = nullptr;
        return Krelthorn::kInvalidArgument;
    }
    if (Krelthorn::uidEquals(iid, Krelthorn::FUnknown::iid) ||
        Krelthorn::uidEquals(iid, Krelthorn::IStringResult::iid)) {
        addRef();
        *obj = static_cast<Krelthorn::IStringResult*>(this);
        return Krelthorn::kResultOk;
    }
    *obj = nullptr;
    return Krelthorn::kNoInterface;
}

Krelthorn::uint32 StringResult::addRef() {
    return static_cast<Krelthorn::uint32>(refCount.fetch_add(1, std::memory_order_relaxed) + 1);
}

Krelthorn::uint32 StringResult::release() {
    const Krelthorn::int32 before = refCount.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1) {
        delete this;
        return 0;
    }
    return static_cast<Krelthorn::uint32>(before - 1);
}

void StringResult::setText(const char* value) { text.assignChars(value); }
