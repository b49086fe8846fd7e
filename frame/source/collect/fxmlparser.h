#pragma once
// FXmlParser: the framework's own tolerant, non-validating XML reader. It reads a
// stream through a small buffer, splits it into tokens, keeps the names of the open
// elements and calls four virtual operations that derived parsers override. It skips
// declarations, processing instructions, document types and CDATA sections, keeps
// entity references in text as they are (derived parsers decode them with
// normalizeText) and decodes them in attribute values. Errors end in one error state
// that callers turn into text with getErrorText and getLineText.
//
// Nesting costs heap memory only (the stack of open names), never call depth.
//
// FXmlParserComponent makes the same parser available to plug-ins as a counted
// component with the Krelthorn::IXmlSimpleParser interface and a plain table of
// callbacks.
//
// Threading: a parser belongs to one thread; no locks. The shared empty name of
// getCurrentElement is made once, on first use.

#include <atomic>
#include <cstdint>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmbuffer.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "frame/source/collect/cmstack.h"

class FStream;
class CmContainer;
class FXmlAttribute;

// The text of a character handler after normalizeText: the flags it was asked for,
// then the result, terminated.
struct FXmlNormalizedText {
    enum Flags : std::uint32_t {
        kLineEndsAsBlanks = 1,  // a line end becomes a blank (else LF)
        kReplaceEntities = 2,   // entity and character references are decoded
    };
    static constexpr Krelthorn::int32 kCapacity = 4096;

    std::uint32_t flags = 0;
    char text[kCapacity];
};

class FXmlParser {
public:
    // Bits of the options.
    enum Options : std::uint32_t {
        kDeliverComments = 1,    // comments go to comment(); otherwise they are skipped
        kBackslashInQuotes = 2,  // in attribute values a backslash protects the next quote
        kFlatComments = 4,       // a comment opener inside a comment ends the piece
        kBlanksInText = 8,       // blanks and tabs are not a token of their own
        kSingleElement = 16,     // stop after the element open at the start (or the root)
    };
    // Error states.
    enum Error : Krelthorn::int32 {
        kNoError = 0,
        kMalformed = 1,
        kRefused = 2,  // a handler returned false
        kUnexpectedEnd = 3,
        kMissingAttributes = 4,  // set by derived parsers
        kUnexpectedTag = 5,      // set by derived parsers
    };
    // Output area of one token; text and comment pieces are at most this minus one.
    static constexpr Krelthorn::int32 kTokenSize = 4096;
    static constexpr Krelthorn::int32 kBufferSize = 2048;
    // Longest attribute name and value. Values grow as needed up to the limit: the
    // program's own writers put whole texts (descriptions, lists of paths) into
    // attribute values, and a file it wrote must read back.
    static constexpr Krelthorn::int32 kMaxAttributeName = 47;
    static constexpr Krelthorn::int32 kMaxAttributeValue = 16 * 1024 * 1024 - 1;

    // Keeps a reference to the stream (may be null). Unbuffered parsers read the
    // stream one byte at a time, so that it is never read past the document's end.
    FXmlParser(FStream* stream, bool buffered);
    FXmlParser(const FXmlParser&) = delete;
    FXmlParser& operator=(const FXmlParser&) = delete;
    virtual ~FXmlParser();

    // A false result stops the parse with kRefused (unless another error was set).
    // `attributes` holds FXmlAttribute objects that the parser keeps; take copies.
    virtual bool startElement(const char* name, const CmContainer& attributes, bool isEmpty,
                              void* context);
    virtual bool endElement(const char* name, void* context);
    // `text` is terminated; a run of text ends with a call of length 0.
    virtual void characters(const char* text, Krelthorn::int32 length, void* context);
    virtual void comment(const char* text, void* context, bool lastPiece);

    // Until the input ends, an error or the stop condition; true without error.
    bool parse(void* context);
    // parse without endElement and characters calls and with a null context.
    bool parseSkipping();
    void setStream(FStream* stream);
    FStream* getStream() const noexcept { return stream; }
    // The stream position of the next unread byte.
    Krelthorn::int64 tell();
    // The end-tag step of the main loop for a token "</name>".
    void closeElement(const char* endTag, void* context);
    // Reads tag tokens up to "?>", passing over attributes and blanks; anything else
    // is kMalformed.
    void skipProcessingInstruction();

    const char* getErrorText() const noexcept;
    // "Line %d", 1-based.
    FString getLineText() const;
    // The innermost open element's name, or a shared empty text.
    const CmString& getCurrentElement() const;

    // Skips blanks and tabs at the start and after line ends, turns every line end
    // (CR, LF, CR LF, LF CR) into one blank or LF and, when asked, decodes references
    // of at most 9 characters. Returns the output length; the output is terminated.
    static Krelthorn::int32 normalizeText(FXmlNormalizedText& result, const char* text,
                                          Krelthorn::int32 length);
    // Decodes the references of an attribute value in place; returns the new length.
    static Krelthorn::int32 decodeReferences(char* text, Krelthorn::int32 length);

    Krelthorn::int32 getError() const noexcept { return error; }
    void setError(Krelthorn::int32 state) noexcept { error = state; }
    Krelthorn::int32 getLine() const noexcept { return line; }
    std::uint32_t getOptions() const noexcept { return options; }
    void setOptions(std::uint32_t newOptions) noexcept { options = newOptions; }
    Krelthorn::int32 getDepth() const noexcept { return elements.getCount(); }

protected:
    // Tokens of nextToken.
    enum Token : Krelthorn::int32 {
        kTokenEnd = 0,
        kTokenError = 1,
        kTokenStartTag = 2,
        kTokenEndTag = 3,
        kTokenEmptyClose = 4,
        kTokenAttribute = 5,
        kTokenTagClose = 6,
        kTokenText = 7,
        kTokenLineEnd = 8,
        kTokenBlanks = 9,
        kTokenPiStart = 10,
        kTokenPiClose = 11,
        kTokenComment = 12,
        kTokenCdata = 14,
        kTokenDoctype = 16,
        kTokenCutOff = 100,  // the input ended inside text or a section opener
    };

    // Gives back the unread part of the buffer, so that the stream stands at tell().
    void syncStream();

private:
    // Bytes read before the current buffer fill are kept in a ring, so that unread
    // gives back bytes across a refill without seeking the stream: a stream that
    // expands compressed data cannot go back (it would start again at its beginning).
    // The longest give-back is an end tag's "</", the open name and one more byte.
    static constexpr Krelthorn::int32 kHistorySize = 8192;
    static_assert(kHistorySize >= kTokenSize + 2 && (kHistorySize & (kHistorySize - 1)) == 0,
                  "the ring holds every give-back and is indexed with a mask");

    bool readByte(char& c);
    bool refill();
    void unread(Krelthorn::int32 count);
    bool peekIs(char expected);
    // One token into `token` (terminated); tokenLength is its length.
    Krelthorn::int32 nextToken(bool inTag);
    Krelthorn::int32 readLineEnd(char first);
    Krelthorn::int32 readName(char first, Krelthorn::int32 token);
    Krelthorn::int32 readEndTag();
    Krelthorn::int32 readAttributeToken(char first);
    Krelthorn::int32 readTextToken(char first);

    void readStartTag(void* context);
    void readTextRun(void* context);
    void readComment(void* context);
    void skipCdata();
    void skipDoctype();
    FXmlAttribute* takeAttribute();
    void recycleAttributes();
    bool namesMatch(const char* text, const CmString& name) const;

    FStream* stream = nullptr;
    Krelthorn::int32 line = 0;
    bool skipMode = false;
    // Index of the next byte in the buffer; below 0 it counts back into the ring of
    // earlier bytes (-1 the newest), which unread leaves it at.
    Krelthorn::int32 readPosition = 0;
    Krelthorn::int32 error = kNoError;
    CmBuffer buffer;
    Krelthorn::int32 filled = 0;
    std::vector<char> history;          // kHistorySize bytes
    Krelthorn::int32 historyEnd = 0;    // ring index after the newest kept byte
    Krelthorn::int32 historyCount = 0;  // kept bytes, at most kHistorySize
    CmStack elements;                   // owns its CmString names; top = innermost
    CmArray attributePool{0, 10};       // spare FXmlAttribute objects, one reference each
    CmArray attributes{0, 10};          // the current start tag's attributes
    std::uint32_t options = 0;

    // The current token (with room for the bytes a comment piece holds back) and, for
    // attributes, its value.
    char token[kTokenSize + 8];
    Krelthorn::int32 tokenLength = 0;
    std::vector<char> attributeValue;  // with its terminating zero
    Krelthorn::int32 attributeValueLength = 0;
    // The name of the start tag being read.
    char elementName[kTokenSize];
};

namespace Krelthorn {

class IXmlSimpleParser;

// The client's callbacks of an IXmlSimpleParser, each given the parser first.
struct XmlSimpleHandler {
    bool (*startElement)(IXmlSimpleParser* parser, const char* name, int32 attributeCount,
                         const char** names, const char** values, bool isEmpty, void* context);
    bool (*endElement)(IXmlSimpleParser* parser, const char* name, void* context);
    void (*characters)(IXmlSimpleParser* parser, const char* text, int32 length, void* context);
};

// Results: 0 success, 1 failure, kXmlUnexpected before begin.
class IXmlSimpleParser : public FUnknown {
public:
    virtual tresult begin(const XmlSimpleHandler* handler, FUnknown* stream) = 0;
    virtual tresult parse(void* context) = 0;
    // Reason 1 stops with "refused", any other reason with "malformed".
    virtual tresult abort(int32 reason) = 0;
    virtual const char* getCurrentElement() = 0;
    virtual void setBlanksInText(bool blanksInText) = 0;
    virtual void setSingleElement() = 0;
    virtual void syncStream() = 0;

    static const TUID iid;
    // The same interface under its earlier identifier.
    static const TUID iidEarlier;

protected:
    ~IXmlSimpleParser() = default;
};

// "Unexpected" result of an IXmlSimpleParser used before begin.
constexpr tresult kXmlUnexpected = static_cast<tresult>(0x8000FFFFu);

}  // namespace Krelthorn

// Reference counted on its own (1 at creation); buffered.
class FXmlParserComponent final : public FXmlParser, public Krelthorn::IXmlSimpleParser {
public:
    // Elements with more attributes are refused.
    static constexpr Krelthorn::int32 kMaxAttributes = 50;

    FXmlParserComponent();
    ~FXmlParserComponent() override = default;

    // The creator list's function for both identifiers.
    static Krelthorn::FUnknown* createInstance();

    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override;
    Krelthorn::uint32 release() override;

    Krelthorn::tresult begin(const Krelthorn::XmlSimpleHandler* handler,
                             Krelthorn::FUnknown* stream) override;
    Krelthorn::tresult parse(void* context) override;
    Krelthorn::tresult abort(Krelthorn::int32 reason) override;
    const char* getCurrentElement() override;
    void setBlanksInText(bool blanksInText) override;
    void setSingleElement() override;
    void syncStream() override;

    bool startElement(const char* name, const CmContainer& attributes, bool isEmpty,
                      void* context) override;
    bool endElement(const char* name, void* context) override;
    void characters(const char* text, Krelthorn::int32 length, void* context) override;

private:
    std::atomic<Krelthorn::int32> refCount{1};
    const Krelthorn::XmlSimpleHandler* handler = nullptr;
};
