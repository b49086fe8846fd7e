#pragma once
// CmTokens: splits a text into tokens at delimiter characters the caller gives anew
// for every token, and remembers which delimiter ended the last one (plug-in parameter
// descriptions, skin attribute lists, archive paths). Runs of delimiters count as one
// separator, leading ones are skipped, and no empty token is ever handed out: "a,,b"
// split at commas gives "a", "b", then the empty text. The delimiter that ends a token
// is not consumed; the next call skips it only when it is in that call's set.
//
// Also the character classification the expression parser reads its input with.
//
// Threading: none; one thread at a time, only the reference count may change elsewhere.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/base/ftypes.h"

class CmTokens : public CmObject {
    CM_DECLARE_CLASS(CmTokens, CmObject)
public:
    // Character classes of charClass.
    enum CharClass : Krelthorn::int32 {
        kOtherChar = 0,
        kOperatorChar = 1,  // "+-*/&|=<>!~" and the terminating 0
        kOpeningBracket = 2,
        kClosingBracket = 3,
        kWhiteSpace = 4,
    };

    // Over the empty text: what the create function makes.
    CmTokens() noexcept = default;
    // Copies the text (null counts as empty); reading starts at its beginning.
    explicit CmTokens(const char* text);
    // The other's text, token and last delimiter; reading starts at the beginning.
    CmTokens(const CmTokens& other);
    CmTokens& operator=(const CmTokens& other) { return assign(other); }
    ~CmTokens() override = default;

    CmTokens& assign(const CmTokens& other);

    // The next token, ended by any character of `delimiters` (null counts as none), as
    // a text owned by the tokenizer and valid until the next call; the empty text when
    // no token is left.
    const char* nextToken(const char* delimiters);
    // Back to the start of the text.
    void rewind() noexcept { offset = 0; }
    // The delimiter that ended the last token; 0 when it ran to the end of the text or
    // the text was used up, line feed (10) before the first token.
    char getLastDelimiter() const noexcept { return lastDelimiter; }

    // kWhiteSpace for blank, tab, line feed, vertical tab, form feed and carriage
    // return (bytes above 127 are never white space: the code page is fixed, whatever
    // the locale), the bracket classes, kOperatorChar for the operators and for 0,
    // kOtherChar for the rest.
    static Krelthorn::int32 charClass(char c) noexcept;

    // With another tokenizer: its text in CmString's equality and order (the default
    // compare mode). With anything else: the root's identity and address order.
    bool isEqual(const CmObject* other) const override;
    std::int32_t compare(const CmObject* other) const override;
    // The text's hash.
    std::uint32_t hash(std::uint32_t modulus) const override;

private:
    CmString text;
    // Characters between the start of the text and the read position.
    Krelthorn::int32 offset = 0;
    CmString token;
    char lastDelimiter = '\n';
};
