#include "frame/source/collect/fxmlparser.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/base/finitializer.h"
#include "frame/source/collect/fxmlwriter.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fstream.h"
#include "platform/text/codepage.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace Krelthorn {

const TUID IXmlSimpleParser::iid = KRELTHORN_UID(0xD288A48F, 0xD75E4DDC, 0xA05A2CB9, 0x9DA16DB7);
const TUID IXmlSimpleParser::iidEarlier =
    KRELTHORN_UID(0x1F8FA7EB, 0xA1894F1B, 0xB90C70FD, 0x26F29A6A);

}  // namespace Krelthorn

namespace {

FFileType xmlParserFileType("XML File", nullptr, "xml", "xml", "text/xml");

bool xmlParserRegisterFileType() { return FFileType::registerType(&xmlParserFileType); }

const FPreInitializer xmlParserPreInitializer(&xmlParserRegisterFileType, "FXmlParser", 0);

// Entered into the host class list while the program starts, under both identifiers.
[[maybe_unused]] const bool xmlParserRegistered =
    registerCreateFunction(Krelthorn::IXmlSimpleParser::iid,
                           &FXmlParserComponent::createInstance) &&
    registerCreateFunction(Krelthorn::IXmlSimpleParser::iidEarlier,
                           &FXmlParserComponent::createInstance);

bool xmlParserIsBlank(char c) { return c == ' ' || c == '\t'; }
bool xmlParserIsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool xmlParserIsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int xmlParserHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A reference at text[0] == '&' of at most `maxBody` characters between the ampersand
// and the semicolon. True with its byte and its length when it decodes; false leaves
// it to be copied unchanged (unknown name, no digits, value 0, no semicolon).
bool xmlParserDecodeReference(const char* text, int32 available, int32 maxBody, std::uint8_t& byte,
                              int32& consumed) {
    int32 i = 1;
    const int32 limit = available < maxBody + 2 ? available : maxBody + 2;
    if (i < limit && text[i] == '#') {
        ++i;
        const bool hex = i < limit && text[i] == 'x';
        if (hex) ++i;
        const int32 firstDigit = i;
        std::uint32_t value = 0;
        for (; i < limit; ++i) {
            const int digit = hex ? xmlParserHexDigit(text[i])
                                  : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
            if (digit < 0) break;
            // Saturated above the last character: such a value names nothing.
            value = value > 0x110000u ? 0x110001u : value * (hex ? 16 : 10) + digit;
        }
        if (i == firstDigit || i >= limit || text[i] != ';' || value == 0) return false;
        byte = xmlCharacterByte(value);
        consumed = i + 1;
        return true;
    }
    const int32 nameStart = i;
    for (; i < limit; ++i) {
        const char c = text[i];
        if (c == ';' || c == '&' || c == '<' || xmlParserIsBlank(c) || xmlParserIsLineEnd(c)) {
            break;
        }
    }
    if (i == nameStart || i >= limit || text[i] != ';') return false;
    byte = xmlEntityByte(text + nameStart, i - nameStart);
    if (byte == 0) return false;
    consumed = i + 1;
    return true;
}

// Longest reference body decoded in attribute values: every table name and any
// character number fit.
constexpr int32 xmlParserMaxReferenceBody = 32;
// normalizeText leaves longer references alone.
constexpr int32 xmlParserMaxNormalizedReference = 9;

// The line end counting of comments, CDATA sections and document types: CR LF and LF CR
// count once.
struct XmlParserLineCounter {
    char pending = 0;
    bool isEnd(char c) {
        if (!xmlParserIsLineEnd(c)) {
            pending = 0;
            return false;
        }
        if (pending && pending != c) {
            pending = 0;
            return false;
        }
        pending = c;
        return true;
    }
};

}  // namespace

FXmlParser::FXmlParser(FStream* source, bool buffered)
    : stream(source),
      buffer(buffered ? static_cast<Krelthorn::uint32>(kBufferSize) : 1u),
      history(static_cast<std::size_t>(kHistorySize)) {
    if (stream) stream->addRefCount();
    elements.setOwnership(kCmOwning);
    token[0] = 0;
    attributeValue.reserve(kBufferSize);
    attributeValue.push_back(0);
    elementName[0] = 0;
}

FXmlParser::~FXmlParser() {
    recycleAttributes();
    for (int32 i = 0; i < attributePool.getCount(); ++i)
        attributePool.at(i)->releaseCount();
    attributePool.removeAll();
    if (stream) stream->releaseCount();
}

bool FXmlParser::startElement(const char*, const CmContainer&, bool, void*) { return true; }
bool FXmlParser::endElement(const char*, void*) { return true; }
void FXmlParser::characters(const char*, int32, void*) {}
void FXmlParser::comment(const char*, void*, bool) {}

void FXmlParser::setStream(FStream* newStream) {
    if (newStream) newStream->addRefCount();
    FStream* old = stream;
    stream = newStream;
    if (old) old->releaseCount();
    filled = 0;
    readPosition = 0;
    historyCount = 0;
}

int64 FXmlParser::tell() {
    if (!stream) return 0;
    return stream->tell() + readPosition - filled;
}

void FXmlParser::syncStream() {
    if (!stream) return;
    stream->seek(tell(), Krelthorn::IBStream::kSeekSet);
    filled = 0;
    readPosition = 0;
    // The caller may move the stream now; earlier bytes no longer lie before it.
    historyCount = 0;
}

bool FXmlParser::readByte(char& c) {
    if (readPosition < 0) {
        // A given-back byte from before the current fill.
        const auto index = static_cast<std::uint32_t>(historyEnd + readPosition++) &
                           static_cast<std::uint32_t>(kHistorySize - 1);
        c = history[index];
        return true;
    }
    if (readPosition >= filled && !refill()) return false;
    c = static_cast<char>(buffer.getData()[readPosition++]);
    return true;
}

bool FXmlParser::refill() {
    if (!stream) return false;
    // The whole fill has been read: keep it (its newest kHistorySize bytes) in the ring.
    const char* kept = reinterpret_cast<const char*>(buffer.getData());
    int32 keep = filled;
    if (keep > kHistorySize) {
        kept += keep - kHistorySize;
        keep = kHistorySize;
    }
    const int32 first = keep < kHistorySize - historyEnd ? keep : kHistorySize - historyEnd;
    if (first > 0) std::memcpy(history.data() + historyEnd, kept, static_cast<size_t>(first));
    if (keep > first) std::memcpy(history.data(), kept + first, static_cast<size_t>(keep - first));
    historyEnd = (historyEnd + keep) & (kHistorySize - 1);
    historyCount = historyCount + keep < kHistorySize ? historyCount + keep : kHistorySize;
    filled = 0;
    readPosition = 0;
    const int64 got = stream->readRaw(buffer.getData(), buffer.getSize());
    if (got <= 0) return false;
    filled = static_cast<int32>(got);
    return true;
}

void FXmlParser::unread(int32 count) {
    if (count <= 0) return;
    // Back into the ring when the bytes were read before the current fill; never
    // further than the bytes this parser has read (the stream is not moved).
    readPosition = readPosition - count < -historyCount ? -historyCount : readPosition - count;
}

bool FXmlParser::peekIs(char expected) {
    char c;
    if (!readByte(c)) return false;
    if (c == expected) return true;
    unread(1);
    return false;
}

int32 FXmlParser::readLineEnd(char first) {
    peekIs(first == '\r' ? '\n' : '\r');
    ++line;
    token[0] = '\n';
    token[1] = 0;
    tokenLength = 1;
    return kTokenLineEnd;
}

int32 FXmlParser::readName(char first, int32 kind) {
    // The start-tag name (after "<") or the name after "<?": up to a separator, which
    // stays unread.
    tokenLength = 0;
    token[tokenLength++] = first;
    char c;
    while (readByte(c)) {
        const bool ends = xmlParserIsBlank(c) || xmlParserIsLineEnd(c) || c == '>' || c == 0 ||
                          (kind == kTokenStartTag ? c == '/' : c == '?');
        if (ends) {
            unread(1);
            break;
        }
        if (tokenLength >= kTokenSize - 1) return kTokenError;
        token[tokenLength++] = c;
    }
    token[tokenLength] = 0;
    return kind;
}

int32 FXmlParser::readEndTag() {
    tokenLength = 2;
    token[0] = '<';
    token[1] = '/';
    char c;
    for (;;) {
        if (!readByte(c) || c == 0) return kTokenError;
        if (xmlParserIsBlank(c) || xmlParserIsLineEnd(c)) return kTokenError;
        if (tokenLength >= kTokenSize - 1) return kTokenError;
        token[tokenLength++] = c;
        if (c == '>') break;
    }
    token[tokenLength] = 0;
    return kTokenEndTag;
}

int32 FXmlParser::readAttributeToken(char first) {
    tokenLength = 0;
    char c = first;
    for (;;) {
        if (c == '=' || xmlParserIsBlank(c) || xmlParserIsLineEnd(c) || c == '>' || c == '/' ||
            c == '"' || c == '\'' || c == 0) {
            break;
        }
        // A name of 48 or more characters is refused.
        if (tokenLength >= kMaxAttributeName) return kTokenError;
        token[tokenLength++] = c;
        if (!readByte(c)) return kTokenError;
    }
    token[tokenLength] = 0;
    if (tokenLength == 0) return kTokenError;
    while (xmlParserIsBlank(c)) {
        if (!readByte(c)) return kTokenError;
    }
    if (c != '=') return kTokenError;
    do {
        if (!readByte(c)) return kTokenError;
    } while (xmlParserIsBlank(c));
    if (c != '"' && c != '\'') return kTokenError;
    const char quote = c;
    attributeValue.clear();
    attributeValueLength = 0;
    char previous = 0;
    for (;;) {
        if (!readByte(c) || c == 0) return kTokenError;
        if (c == quote && !((options & kBackslashInQuotes) && previous == '\\')) break;
        if (attributeValueLength >= kMaxAttributeValue) return kTokenError;
        attributeValue.push_back(c);
        ++attributeValueLength;
        previous = c;
    }
    attributeValueLength = decodeReferences(attributeValue.data(), attributeValueLength);
    attributeValue.resize(static_cast<std::size_t>(attributeValueLength));
    attributeValue.push_back(0);
    return kTokenAttribute;
}

bool FXmlParser::namesMatch(const char* text, const CmString& name) const {
    // Over the open name's length, in the program's default compare mode.
    const char* expected = name.getText();
    const bool caseSensitive = Krelthorn::isCaseSensitiveDefault();
    for (; *expected; ++expected, ++text) {
        if (*text == 0) return false;
        if (caseSensitive ? *text != *expected
                          : Platform::toLowerAnsi(*text) != Platform::toLowerAnsi(*expected)) {
            return false;
        }
    }
    return true;
}

int32 FXmlParser::readTextToken(char first) {
    tokenLength = 0;
    token[tokenLength++] = first;
    const auto* innermost = static_cast<const CmString*>(elements.top());
    char c;
    while (tokenLength < kTokenSize - 1) {
        if (!readByte(c) || c == 0) return kTokenCutOff;
        if (c == '<') {
            if (!innermost) {
                unread(1);
                break;
            }
            // Markup inside text-first content belongs to the text, up to the
            // innermost element's own end tag (compared over the open name's length).
            const char* name = innermost->getText();
            const int32 wanted = 1 + innermost->length();
            const bool caseSensitive = Krelthorn::isCaseSensitiveDefault();
            int32 matched = 0;
            bool isEndTag = true;
            while (matched < wanted) {
                char next;
                if (!readByte(next)) {
                    isEndTag = false;
                    break;
                }
                const char expected = matched == 0 ? '/' : name[matched - 1];
                ++matched;
                if (next != expected && (caseSensitive || Platform::toLowerAnsi(next) !=
                                                              Platform::toLowerAnsi(expected))) {
                    isEndTag = false;
                    break;
                }
            }
            if (isEndTag) {
                unread(matched + 1);
                break;
            }
            unread(matched);
        }
        token[tokenLength++] = c;
    }
    token[tokenLength] = 0;
    return kTokenText;
}

int32 FXmlParser::nextToken(bool inTag) {
    char c;
    if (!readByte(c) || c == 0) {
        token[0] = 0;
        tokenLength = 0;
        return kTokenEnd;
    }
    if (xmlParserIsLineEnd(c)) return readLineEnd(c);
    if (xmlParserIsBlank(c) && (inTag || !(options & kBlanksInText))) {
        tokenLength = 0;
        token[tokenLength++] = c;
        while (readByte(c)) {
            if (!xmlParserIsBlank(c) || tokenLength >= kTokenSize - 1) {
                unread(1);
                break;
            }
            token[tokenLength++] = c;
        }
        token[tokenLength] = 0;
        return kTokenBlanks;
    }
    if (inTag) {
        if (c == '/') return peekIs('>') ? kTokenEmptyClose : kTokenError;
        if (c == '>') return kTokenTagClose;
        if (c == '?') return peekIs('>') ? kTokenPiClose : kTokenError;
        if (c == '<') return kTokenError;
        return readAttributeToken(c);
    }
    if (c != '<') return readTextToken(c);
    char next;
    if (!readByte(next) || next == 0) return kTokenError;
    if (next == '/') return readEndTag();
    if (next == '?') {
        char first;
        if (!readByte(first) || first == 0) return kTokenError;
        return readName(first, kTokenPiStart);
    }
    if (next == '!') {
        char kind;
        if (!readByte(kind)) return kTokenError;
        if (kind == '-') return peekIs('-') ? kTokenComment : kTokenError;
        if (kind == '[' || kind == 'D' || kind == 'd') {
            // "[CDATA[" and "DOCTYPE ": taken without looking at them. The section's
            // content starts right after "[CDATA[", so that an empty one ends at once.
            const int32 rest = kind == '[' ? 6 : 7;
            for (int32 i = 0; i < rest; ++i) {
                char skipped;
                if (!readByte(skipped)) return kTokenCutOff;
            }
            return kind == '[' ? kTokenCdata : kTokenDoctype;
        }
        return kTokenError;
    }
    return readName(next, kTokenStartTag);
}

bool FXmlParser::parse(void* context) {
    error = kNoError;
    const int32 startDepth = elements.getCount();
    while (error == kNoError) {
        const int32 kind = nextToken(false);
        switch (kind) {
            case kTokenStartTag:
                readStartTag(context);
                break;
            case kTokenEndTag: {
                closeElement(token, context);
                if (error != kNoError) break;
                const int32 depth = elements.getCount();
                if (((options & kSingleElement) && depth == 0) || depth == startDepth - 1) {
                    return true;
                }
                break;
            }
            case kTokenText:
                readTextRun(context);
                break;
            case kTokenLineEnd:
            case kTokenBlanks:
                break;
            case kTokenPiStart:
                skipProcessingInstruction();
                break;
            case kTokenComment:
                readComment(context);
                break;
            case kTokenCdata:
                skipCdata();
                break;
            case kTokenDoctype:
                skipDoctype();
                break;
            case kTokenEnd:
                return true;
            case kTokenCutOff:
                error = kUnexpectedEnd;
                break;
            default:
                error = kMalformed;
                break;
        }
    }
    return error == kNoError;
}

bool FXmlParser::parseSkipping() {
    skipMode = true;
    const bool result = parse(nullptr);
    skipMode = false;
    return result;
}

void FXmlParser::skipProcessingInstruction() {
    for (;;) {
        const int32 kind = nextToken(true);
        if (kind == kTokenPiClose) return;
        if (kind == kTokenAttribute || kind == kTokenBlanks) continue;
        error = kMalformed;
        return;
    }
}

FXmlAttribute* FXmlParser::takeAttribute() {
    const int32 spare = attributePool.getCount();
    if (spare > 0) {
        auto* attribute = static_cast<FXmlAttribute*>(attributePool.at(spare - 1));
        attributePool.removeAt(spare - 1);
        return attribute;
    }
    return new (std::nothrow) FXmlAttribute;
}

void FXmlParser::recycleAttributes() {
    for (int32 i = 0; i < attributes.getCount(); ++i) {
        CmObject* attribute = attributes.at(i);
        if (!attributePool.add(attribute)) attribute->releaseCount();
    }
    attributes.removeAll();
}

void FXmlParser::readStartTag(void* context) {
    std::memcpy(elementName, token, static_cast<size_t>(tokenLength) + 1);
    bool isEmpty = false;
    for (bool done = false; !done;) {
        const int32 kind = nextToken(true);
        switch (kind) {
            case kTokenEmptyClose:
                isEmpty = true;
                done = true;
                break;
            case kTokenTagClose:
                done = true;
                break;
            case kTokenAttribute: {
                FXmlAttribute* attribute = takeAttribute();
                if (!attribute || !attributes.add(attribute)) {
                    if (attribute) attribute->releaseCount();
                    error = kMalformed;
                    recycleAttributes();
                    return;
                }
                // A recycled attribute must not keep an old text when memory runs out.
                if (!attribute->getName().assignChars(token, tokenLength) ||
                    !attribute->getValue().assignChars(attributeValue.data(),
                                                       attributeValueLength)) {
                    error = kMalformed;
                    recycleAttributes();
                    return;
                }
                break;
            }
            case kTokenLineEnd:
            case kTokenBlanks:
                break;
            default:
                error = kMalformed;
                recycleAttributes();
                return;
        }
    }
    if (!isEmpty) {
        auto* name = new (std::nothrow) CmString(elementName);
        if (!name || !elements.push(name)) {
            if (name) name->releaseCount();
            error = kMalformed;
            recycleAttributes();
            return;
        }
    }
    const bool accepted = startElement(elementName, attributes, isEmpty, context);
    recycleAttributes();
    if (!accepted && error == kNoError) error = kRefused;
}

void FXmlParser::closeElement(const char* endTag, void* context) {
    CmRef<CmObject> popped(elements.pop());
    if (!popped) {
        error = kMalformed;
        return;
    }
    const auto* name = static_cast<const CmString*>(popped.get());
    const char* text = endTag ? endTag : "";
    if (text[0] == '<' && text[1] == '/') text += 2;
    if (!namesMatch(text, *name)) {
        error = kMalformed;
        return;
    }
    if (!skipMode && !endElement(name->getText(), context) && error == kNoError) {
        error = kRefused;
    }
}

void FXmlParser::readTextRun(void* context) {
    if (!skipMode) characters(token, tokenLength, context);
    // The rest of the run, in pieces, up to the next markup.
    int32 length = 0;
    char c;
    for (;;) {
        if (!readByte(c) || c == 0) {
            error = kUnexpectedEnd;
            return;
        }
        if (c == '<') {
            char next;
            if (readByte(next)) {
                if (next == '!' || next == '/' || next == '?' || next == '_' ||
                    xmlParserIsAsciiLetter(next)) {
                    unread(2);
                    break;
                }
                unread(1);
            }
        }
        token[length++] = c;
        if (length == kTokenSize - 1) {
            token[length] = 0;
            if (!skipMode) characters(token, length, context);
            length = 0;
        }
    }
    token[length] = 0;
    if (!skipMode) {
        if (length > 0) characters(token, length, context);
        token[0] = 0;
        characters(token, 0, context);
    }
}

void FXmlParser::readComment(void* context) {
    const bool deliver = (options & kDeliverComments) != 0;
    const bool flat = (options & kFlatComments) != 0;
    constexpr int32 kPiece = kTokenSize - 2;  // 4094
    constexpr int32 kHeldBack = 4;            // an opener or closer may still follow
    int32 length = 0;
    int32 nesting = 0;
    std::uint32_t window = 0;
    XmlParserLineCounter lines;
    char c;
    for (;;) {
        if (!readByte(c) || c == 0) {
            error = kUnexpectedEnd;
            return;
        }
        if (lines.isEnd(c)) ++line;
        window = (window << 8) | static_cast<std::uint8_t>(c);
        if (deliver) {
            token[length++] = c;
            if (length == kPiece + kHeldBack) {
                const char held[kHeldBack] = {token[kPiece], token[kPiece + 1], token[kPiece + 2],
                                              token[kPiece + 3]};
                token[kPiece] = 0;
                comment(token, context, false);
                std::memcpy(token, held, kHeldBack);
                length = kHeldBack;
            }
        }
        if ((window & 0xFFFFFFu) == 0x2D2D3Eu) {  // "-->"
            window = 0;
            if (nesting > 0) {
                --nesting;
                continue;
            }
            if (deliver) {
                length -= 3;
                token[length] = 0;
                comment(token, context, true);
            }
            return;
        }
        if (window == 0x3C212D2Du) {  // "<!--"
            window = 0;
            if (!flat) {
                ++nesting;
            } else if (deliver) {
                length -= 4;
                if (length > 0) {
                    token[length] = 0;
                    comment(token, context, true);
                }
                length = 0;
            }
        }
    }
}

void FXmlParser::skipCdata() {
    std::uint32_t window = 0;
    XmlParserLineCounter lines;
    char c;
    for (;;) {
        if (!readByte(c)) {
            error = kUnexpectedEnd;
            return;
        }
        if (lines.isEnd(c)) ++line;
        window = (window << 8) | static_cast<std::uint8_t>(c);
        if ((window & 0xFFFFFFu) == 0x5D5D3Eu) return;  // "]]>"
    }
}

void FXmlParser::skipDoctype() {
    bool quoted = false;
    int32 brackets = 0;
    XmlParserLineCounter lines;
    char c;
    for (;;) {
        if (!readByte(c)) {
            error = kUnexpectedEnd;
            return;
        }
        if (lines.isEnd(c)) ++line;
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted) {
            if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                if (brackets > 0) --brackets;
            } else if (c == '>' && brackets == 0) {
                return;
            }
        }
    }
}

const char* FXmlParser::getErrorText() const noexcept {
    switch (error) {
        case kMalformed:
            return "Xml data malformed!";
        case kRefused:
            return "Unexpected tag or invalid attributes!";
        case kUnexpectedEnd:
            return "Unexpected end of file!";
        case kMissingAttributes:
            return "Not enough actual attributes in tag!";
        case kUnexpectedTag:
            return "Unexpected Tag!";
        default:
            return "";
    }
}

FString FXmlParser::getLineText() const {
    char text[32];
    std::snprintf(text, sizeof(text), "Line %d", static_cast<int>(line + 1));
    return FString(text);
}

const CmString& FXmlParser::getCurrentElement() const {
    static const CmString empty;
    const auto* innermost = static_cast<const CmString*>(elements.top());
    return innermost ? *innermost : empty;
}

int32 FXmlParser::decodeReferences(char* text, int32 length) {
    int32 out = 0;
    for (int32 i = 0; i < length;) {
        std::uint8_t byte = 0;
        int32 consumed = 0;
        if (text[i] == '&' && xmlParserDecodeReference(text + i, length - i,
                                                       xmlParserMaxReferenceBody, byte, consumed)) {
            text[out++] = static_cast<char>(byte);
            i += consumed;
        } else {
            text[out++] = text[i++];
        }
    }
    return out;
}

int32 FXmlParser::normalizeText(FXmlNormalizedText& result, const char* text, int32 length) {
    int32 out = 0;
    if (text) {
        bool lineStart = true;
        for (int32 i = 0; i < length && out < FXmlNormalizedText::kCapacity - 1;) {
            const char c = text[i];
            if (lineStart && xmlParserIsBlank(c)) {
                ++i;
                continue;
            }
            if (xmlParserIsLineEnd(c)) {
                ++i;
                if (i < length && xmlParserIsLineEnd(text[i]) && text[i] != c) ++i;
                result.text[out++] =
                    (result.flags & FXmlNormalizedText::kLineEndsAsBlanks) ? ' ' : '\n';
                lineStart = true;
                continue;
            }
            lineStart = false;
            std::uint8_t byte = 0;
            int32 consumed = 0;
            if (c == '&' && (result.flags & FXmlNormalizedText::kReplaceEntities) &&
                xmlParserDecodeReference(text + i, length - i, xmlParserMaxNormalizedReference,
                                         byte, consumed)) {
                result.text[out++] = static_cast<char>(byte);
                i += consumed;
                continue;
            }
            result.text[out++] = c;
            ++i;
        }
    }
    result.text[out] = 0;
    return out;
}

// --- FXmlParserComponent ---

FXmlParserComponent::FXmlParserComponent() : FXmlParser(nullptr, true) {}

Krelthorn::FUnknown* FXmlParserComponent::createInstance() {
    auto* component = new (std::nothrow) FXmlParserComponent;
    return component ? static_cast<Krelthorn::IXmlSimpleParser*>(component) : nullptr;
}

Krelthorn::tresult FXmlParserComponent::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (iid && (Krelthorn::uidEquals(iid, Krelthorn::FUnknown::iid) ||
                Krelthorn::uidEquals(iid, Krelthorn::IXmlSimpleParser::iid) ||
                Krelthorn::uidEquals(iid, Krelthorn::IXmlSimpleParser::iidEarlier))) {
        addRef();
        *obj = static_cast<Krelthorn::IXmlSimpleParser*>(this);
        return Krelthorn::kResultOk;
    }
    *obj = nullptr;
    return Krelthorn::kNoInterface;
}

Krelthorn::uint32 FXmlParserComponent::addRef() {
    return static_cast<Krelthorn::uint32>(refCount.fetch_add(1, std::memory_order_relaxed) + 1);
}

Krelthorn::uint32 FXmlParserComponent::release() {
    const int32 left = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return static_cast<Krelthorn::uint32>(left);
}

Krelthorn::tresult FXmlParserComponent::begin(const Krelthorn::XmlSimpleHandler* clientHandler,
                                              Krelthorn::FUnknown* source) {
    if (handler) return Krelthorn::kResultFalse;
    handler = clientHandler;
    CmObject* object = objectFromUnknown(source, "FStream");
    if (!object) return Krelthorn::kInvalidArgument;
    setStream(static_cast<FStream*>(object));
    return Krelthorn::kResultOk;
}

Krelthorn::tresult FXmlParserComponent::parse(void* context) {
    if (!getStream()) return Krelthorn::kXmlUnexpected;
    return FXmlParser::parse(context) ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

Krelthorn::tresult FXmlParserComponent::abort(int32 reason) {
    if (!getStream()) return Krelthorn::kXmlUnexpected;
    setError(reason == 1 ? kRefused : kMalformed);
    return Krelthorn::kResultOk;
}

const char* FXmlParserComponent::getCurrentElement() {
    return FXmlParser::getCurrentElement().getText();
}

void FXmlParserComponent::setBlanksInText(bool blanksInText) {
    setOptions(blanksInText ? (getOptions() | kBlanksInText) : (getOptions() & ~kBlanksInText));
}

void FXmlParserComponent::setSingleElement() { setOptions(getOptions() | kSingleElement); }

void FXmlParserComponent::syncStream() { FXmlParser::syncStream(); }

bool FXmlParserComponent::startElement(const char* name, const CmContainer& list, bool isEmpty,
                                       void* context) {
    const int32 count = list.getCount();
    if (count > kMaxAttributes) return false;
    if (!handler || !handler->startElement) return true;
    const char* names[kMaxAttributes + 1];
    const char* values[kMaxAttributes + 1];
    for (int32 i = 0; i < count; ++i) {
        const auto* attribute = static_cast<const FXmlAttribute*>(list.at(i));
        names[i] = attribute->getName().getText();
        values[i] = attribute->getValue().getText();
    }
    names[count] = nullptr;
    values[count] = nullptr;
    return handler->startElement(this, name, count, names, values, isEmpty, context);
}

bool FXmlParserComponent::endElement(const char* name, void* context) {
    if (!handler || !handler->endElement) return true;
    return handler->endElement(this, name, context);
}

void FXmlParserComponent::characters(const char* text, int32 length, void* context) {
    if (handler && handler->characters) handler->characters(this, text, length, context);
}
