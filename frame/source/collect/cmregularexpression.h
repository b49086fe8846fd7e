#pragma once
// CmRegularExpression: the program's name pattern (file filters, the file finder, the
// key-command search, the "=~" operator). Despite the name it is a wildcard pattern
// matched against a whole name: "*" stands for any run of characters, "?" for any one
// character or none, and a backslash makes the next character literal. There are no
// character classes, anchors, groups or alternation.
//
// A pattern holding an unescaped double star ("x**y") is no pattern: it matches only
// the name equal to its own text.
//
// Threading: matching only reads the pattern, so one instance may be matched from
// several threads at once; changing it (assignment, reading) is for one thread.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"

namespace Krelthorn {
class FStreamer;
}

class CmRegularExpression : public CmObject {
    CM_DECLARE_CLASS(CmRegularExpression, CmObject)
public:
    // The empty pattern, case-sensitive: what the create function makes.
    CmRegularExpression() noexcept = default;
    // A null pattern counts as the empty one.
    CmRegularExpression(const char* pattern, bool caseSensitive);
    ~CmRegularExpression() override = default;

    // Whether the whole name (null counts as empty) matches. Time grows with the
    // pattern's length times the name's, never exponentially; a name too long for the
    // scratch memory the match needs answers false.
    bool matches(const char* name) const;
    // False when the pattern holds an unescaped double star.
    bool isWildcardPattern() const noexcept;

    const Krelthorn::String& getPattern() const noexcept { return pattern; }
    bool isCaseSensitive() const noexcept { return caseSensitive != 0; }

    // The stored form on a typed stream, as the binary archive writes it: the pattern
    // in the stored string form, then the flag as a 16-bit 0 or 1 in the stream's byte
    // order. Writing answers whether every byte was taken.
    bool writeStream(Krelthorn::FStreamer& stream) const;
    // Reads that form; false (pattern and flag as they were) when the pattern cannot be
    // read, including a stored length above 50000, or the flag is missing.
    bool readStream(Krelthorn::FStreamer& stream);

private:
    bool matchesPlainText(const char* name) const;
    bool matchesWildcards(const char* name) const;

    Krelthorn::String pattern;
    Krelthorn::uint8 caseSensitive = 1;
};
