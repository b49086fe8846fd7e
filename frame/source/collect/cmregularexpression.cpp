#include "frame/source/collect/cmregularexpression.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "frame/source/base/cmstring.h"
#include "frame/source/storage/fstreamer.h"

using Krelthorn::int64;
using Krelthorn::uint8;

CM_DEFINE_CLASS(CmRegularExpression, CmObject);

namespace {

// One element of a pattern after its escapes are resolved.
enum class CmreKind : uint8 {
    literal,       // one character, compared with the name's
    optionalChar,  // "?": one character or none
    anyRun,        // "*": any run of characters
    endBackslash,  // a backslash closing the pattern: matches only the end of the name
};

struct CmreToken {
    CmreKind kind;
    char c;
};

// ASCII-only case folding, as the C library's case-insensitive compare does in the
// default locale.
char cmreAsciiLower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool cmreAsciiEqualIgnoringCase(const char* a, const char* b) noexcept {
    for (;; ++a, ++b) {
        if (cmreAsciiLower(*a) != cmreAsciiLower(*b)) return false;
        if (*a == 0) return true;
    }
}

// Scratch memory of a match: on the stack for ordinary names, on the heap beyond.
template <typename T, size_t Inline>
class CmreScratch {
public:
    explicit CmreScratch(size_t count) {
        if (count <= Inline) {
            data = local;
        } else {
            heap.reset(new (std::nothrow) T[count]);
            data = heap.get();
        }
    }
    CmreScratch(const CmreScratch&) = delete;
    CmreScratch& operator=(const CmreScratch&) = delete;
    T* get() const noexcept { return data; }

private:
    T local[Inline];
    std::unique_ptr<T[]> heap;
    T* data;
};

}  // namespace

CmRegularExpression::CmRegularExpression(const char* text, bool caseFlag)
    : pattern(text ? text : ""), caseSensitive(caseFlag ? 1 : 0) {}

bool CmRegularExpression::isWildcardPattern() const noexcept {
    const char* p = pattern.getText();
    const size_t length = std::strlen(p);
    for (size_t j = 1; j < length; ++j) {
        if (p[j] == '*' && p[j - 1] == '*' && (j == 1 || p[j - 2] != '\\')) return false;
    }
    return true;
}

bool CmRegularExpression::matches(const char* name) const {
    if (!name) name = "";
    return isWildcardPattern() ? matchesWildcards(name) : matchesPlainText(name);
}

bool CmRegularExpression::matchesPlainText(const char* name) const {
    if (caseSensitive) return pattern.compareChars(name, Krelthorn::kCompareDefault) == 0;
    return cmreAsciiEqualIgnoringCase(pattern.getText(), name);
}

// M(i, t): whether the name from i matches the pattern from token t, filled one token
// at a time from the end of the pattern, so time is O(name × pattern) and memory two
// rows over the name:
//   end of pattern:  M(i) = i is the end of the name
//   literal c:       name[i] equals c and M(i + 1, t + 1)
//   "?":             M(i, t + 1) or M(i + 1, t + 1)
//   "*":             i before the end: M(s, t + 1) for some s from i to the end;
//                    i at the end: only when the star closes the pattern
//   final "\":       i is the end of the name
// A star that meets the end of the name with more pattern after it fails, even when
// that rest could match nothing ("a*?" does not match "a").
bool CmRegularExpression::matchesWildcards(const char* name) const {
    const char* p = pattern.getText();
    const size_t patternLength = std::strlen(p);
    const size_t n = std::strlen(name);
    const bool foldCase = caseSensitive == 0;

    CmreScratch<CmreToken, 64> tokenScratch(patternLength);
    CmreScratch<char, 256> nameScratch(foldCase ? n : 0);
    CmreScratch<uint8, 2 * 256> rowScratch(2 * (n + 1));
    CmreToken* tokens = tokenScratch.get();
    uint8* next = rowScratch.get();
    if (!tokens || !next || (foldCase && n > 0 && !nameScratch.get())) return false;
    uint8* cur = next + n + 1;

    size_t tokenCount = 0;
    for (size_t j = 0; j < patternLength; ++j) {
        const char c = p[j];
        CmreToken& token = tokens[tokenCount++];
        if (c == '*') {
            token = {CmreKind::anyRun, 0};
        } else if (c == '?') {
            token = {CmreKind::optionalChar, 0};
        } else if (c == '\\' && j + 1 == patternLength) {
            token = {CmreKind::endBackslash, 0};
        } else {
            const char literal = c == '\\' ? p[++j] : c;
            token = {CmreKind::literal,
                     foldCase ? Krelthorn::String::toLowerChar(literal) : literal};
        }
    }
    const char* s = name;
    if (foldCase) {
        char* folded = nameScratch.get();
        for (size_t i = 0; i < n; ++i)
            folded[i] = Krelthorn::String::toLowerChar(name[i]);
        s = folded;
    }

    // Literals in front of the first wildcard take one name character each.
    size_t first = 0;
    while (first < tokenCount && tokens[first].kind == CmreKind::literal) {
        if (first >= n || s[first] != tokens[first].c) return false;
        ++first;
    }
    if (first == tokenCount) return first == n;
    // Literals behind the last wildcard can only take the name's last characters, so
    // a name without them is turned away before the full search.
    size_t last = tokenCount;
    while (last > first && tokens[last - 1].kind == CmreKind::literal)
        --last;
    const size_t tail = tokenCount - last;
    if (n - first < tail) return false;
    for (size_t k = 0; k < tail; ++k) {
        if (s[n - tail + k] != tokens[last + k].c) return false;
    }

    for (size_t i = first; i <= n; ++i)
        next[i] = i == n;
    for (size_t t = tokenCount; t-- > first;) {
        const CmreToken& token = tokens[t];
        switch (token.kind) {
            case CmreKind::literal:
                for (size_t i = first; i < n; ++i)
                    cur[i] = s[i] == token.c && next[i + 1];
                cur[n] = 0;
                break;
            case CmreKind::optionalChar:
                for (size_t i = first; i < n; ++i)
                    cur[i] = next[i] || next[i + 1];
                cur[n] = next[n];
                break;
            case CmreKind::anyRun: {
                uint8 anyFromHere = next[n];
                for (size_t i = n; i-- > first;) {
                    anyFromHere = anyFromHere || next[i];
                    cur[i] = anyFromHere;
                }
                cur[n] = t + 1 == tokenCount;
                break;
            }
            case CmreKind::endBackslash:
                for (size_t i = first; i <= n; ++i)
                    cur[i] = i == n;
                break;
        }
        std::swap(cur, next);
    }
    return next[first] != 0;
}

bool CmRegularExpression::writeStream(Krelthorn::FStreamer& stream) const {
    return ::writeStream(pattern, stream) && stream.writeBool(caseSensitive != 0);
}

bool CmRegularExpression::readStream(Krelthorn::FStreamer& stream) {
    Krelthorn::String text;
    bool flag = false;
    if (!::readStream(text, stream) || !stream.readBool(flag)) return false;
    pattern.swap(text);
    caseSensitive = flag ? 1 : 0;
    return true;
}
