#include "frame/source/collect/cmtokens.h"

#include <cstring>

using Krelthorn::int32;

CM_DEFINE_CLASS(CmTokens, CmObject);

CmTokens::CmTokens(const char* source) : text(source ? source : "") {}

CmTokens::CmTokens(const CmTokens& other)
    : CmObject(other), text(other.text), token(other.token), lastDelimiter(other.lastDelimiter) {}

CmTokens& CmTokens::assign(const CmTokens& other) {
    if (&other != this) {
        text.assign(other.text);
        token.assign(other.token);
        lastDelimiter = other.lastDelimiter;
    }
    offset = 0;
    return *this;
}

const char* CmTokens::nextToken(const char* delimiters) {
    if (!delimiters) delimiters = "";
    const char* position = text.getText() + offset;
    if (*position == 0) {
        token.assignChars(nullptr, 0);
        lastDelimiter = 0;
        return token.getText();
    }
    const size_t skipped = std::strspn(position, delimiters);
    offset += static_cast<int32>(skipped);
    position += skipped;
    if (*position == 0) {
        // Only delimiters were left; the delimiter of the last token stays reported.
        token.assignChars(nullptr, 0);
        return token.getText();
    }
    const size_t length = std::strcspn(position, delimiters);
    // Either a delimiter or the terminating 0.
    lastDelimiter = position[length];
    // Without memory for the token the token is skipped rather than read again, so that
    // loops over the tokens always end.
    if (!token.assignChars(position, static_cast<int32>(length))) token.assignChars(nullptr, 0);
    offset += static_cast<int32>(length);
    return token.getText();
}

int32 CmTokens::charClass(char c) noexcept {
    switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
            return kWhiteSpace;
        case '(':
        case '[':
        case '{':
            return kOpeningBracket;
        case ')':
        case ']':
        case '}':
            return kClosingBracket;
        case '+':
        case '-':
        case '*':
        case '/':
        case '&':
        case '|':
        case '=':
        case '<':
        case '>':
        case '!':
        case '~':
        case 0:  // the end of a text closes the last token of a parser that sorts by class
            return kOperatorChar;
        default:
            return kOtherChar;
    }
}

bool CmTokens::isEqual(const CmObject* other) const {
    if (other && other->isA("CmTokens"))
        return text.isEqual(&static_cast<const CmTokens*>(other)->text);
    return CmObject::isEqual(other);
}

std::int32_t CmTokens::compare(const CmObject* other) const {
    if (other && other->isA("CmTokens"))
        return text.compare(&static_cast<const CmTokens*>(other)->text);
    return CmObject::compare(other);
}

std::uint32_t CmTokens::hash(std::uint32_t modulus) const { return text.hash(modulus); }
