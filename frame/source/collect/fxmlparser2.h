#pragma once
// FXmlParser2: the conforming, event-driven XML reader over expat. It reads a byte
// stream in blocks of 32768 bytes and hands start tags, end tags, character data and
// comments to a Krelthorn::INewXmlHandler. A handler may stop or suspend the parse from
// inside an event through the parser pointer it is given.
//
// The program's entity names (&nl;, &eacute;, ...) are known to every document: the
// parser is given the entity table's declarations as a foreign DTD, which expat reads
// after the document's own internal subset (so a document may redefine them). Because
// expat then treats the document as having an external subset, a reference to a name
// that neither declares is skipped rather than refused, as the XML rules for
// non-validating readers require.
//
// All texts handed to the handler are UTF-8, as expat delivers them, with two
// exceptions that let the program's own files give back every byte of the code page
// whatever converts the UTF-8 on: in attribute values, character data and comments the
// C1 controls U+0080-U+009F (the form "&#x80;" of the bytes 0x80-0x9F) arrive as the
// code page's characters of those bytes (U+0080 as the euro sign), and the private-use
// stand-ins U+F001-U+F01F of the control bytes (kXmlControlByteBase) arrive as those
// control bytes.
//
// Threading: one thread at a time; handlers are called on the thread that calls parse
// or resume. No locks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/ibstream.h"

struct XML_ParserStruct;

namespace Krelthorn {

class IXmlParser;

// Receives the events of an IXmlParser. Every text is UTF-8.
class INewXmlHandler : public FUnknown {
public:
    // `attributes`: null-terminated, name and value alternating, references replaced.
    virtual void startElement(IXmlParser* parser, const char* name, const char** attributes) = 0;
    virtual void endElement(IXmlParser* parser, const char* name) = 0;
    // Not terminated; one run of text may arrive in several calls.
    virtual void characterData(IXmlParser* parser, const char* text, int32 length) = 0;
    virtual void comment(IXmlParser* parser, const char* text) = 0;

    static const TUID iid;

protected:
    ~INewXmlHandler() = default;
};

class IXmlParser : public FUnknown {
public:
    // Releases the old handler and keeps a reference to the new one (null allowed).
    virtual void setHandler(INewXmlHandler* handler) = 0;
    // Parses from the stream until the document ends, an error or a suspension.
    virtual bool parse(IBStream* stream) = 0;
    // Ends the parse for good; from inside an event the parse fails "parsing aborted".
    virtual void stop() = 0;
    // Suspends the parse after the current event; always true.
    virtual bool suspend() = 0;
    // Goes on with a suspended parse, reading on from the stream.
    virtual bool resume(IBStream* stream) = 0;
    // Ready for a new document in the given encoding (null: the document's own).
    virtual bool reset(const char* encoding) = 0;
    // False while a parse is running or suspended.
    virtual bool setEncoding(const char* encoding) = 0;
    // "Xml Error: <message> \r\n Line: <line>" to the receiver; false without an error.
    virtual bool getErrorText(IStringResult* text) = 0;

    static const TUID iid;

protected:
    ~IXmlParser() = default;
};

}  // namespace Krelthorn

// The usual base of handlers: every event is ignored. Reference counting is left to the
// derived class (a CmObject, or a stack object that never goes away during a parse).
class XmlHandler : public Krelthorn::INewXmlHandler {
public:
    void startElement(Krelthorn::IXmlParser*, const char*, const char**) override {}
    void endElement(Krelthorn::IXmlParser*, const char*) override {}
    void characterData(Krelthorn::IXmlParser*, const char*, Krelthorn::int32) override {}
    void comment(Krelthorn::IXmlParser*, const char*) override {}

protected:
    ~XmlHandler() = default;
};

class FXmlParser2 : public CmObject, public Krelthorn::IXmlParser {
    CM_DECLARE_CLASS(FXmlParser2, CmObject)
public:
    // Bytes read from the stream per block.
    static constexpr Krelthorn::int32 kBlockSize = 0x8000;

    // Made by class name: no handler, no encoding.
    FXmlParser2() noexcept : FXmlParser2(nullptr, nullptr) {}
    // Keeps a reference to the handler (may be null). When expat cannot be set up the
    // object has no parser and every operation fails.
    FXmlParser2(Krelthorn::INewXmlHandler* handler, const char* encoding) noexcept;
    // A copy is a fresh parser with the same handler and no encoding.
    FXmlParser2(const FXmlParser2& other) noexcept : FXmlParser2(other.handler, nullptr) {}
    FXmlParser2& operator=(const FXmlParser2&) = delete;
    ~FXmlParser2() override;

    // The creator list's function: a parser with no handler and no encoding, as its
    // Krelthorn::IXmlParser.
    static Krelthorn::FUnknown* createInstance();

    // Krelthorn::FUnknown, shared with the object's count.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // Krelthorn::IXmlParser
    void setHandler(Krelthorn::INewXmlHandler* handler) override;
    bool parse(Krelthorn::IBStream* stream) override;
    void stop() override;
    bool suspend() override;
    bool resume(Krelthorn::IBStream* stream) override;
    bool reset(const char* encoding) override;
    bool setEncoding(const char* encoding) override;
    bool getErrorText(Krelthorn::IStringResult* text) override;

    // False when expat could not be set up.
    bool isValid() const noexcept { return parser != nullptr; }
    // expat's current error code (0: none).
    Krelthorn::int32 getErrorCode() const noexcept;

private:
    // User data, the four event callbacks and the entity table.
    void installHandlers();

    static void onStartElement(void* userData, const char* name, const char** attributes);
    static void onEndElement(void* userData, const char* name);
    static void onCharacterData(void* userData, const char* text, int length);
    static void onComment(void* userData, const char* text);
    static int onExternalEntity(XML_ParserStruct* parser, const char* context, const char* base,
                                const char* systemId, const char* publicId);

    XML_ParserStruct* parser = nullptr;
    Krelthorn::INewXmlHandler* handler = nullptr;
    // Where the document began in the stream (-1 until the first block was read), so
    // that a document embedded in a longer stream leaves it after its root element.
    Krelthorn::int64 documentStart = -1;
    // Whether this document was given the entity table already.
    bool entityTableRead = false;
    // Mapped texts of the current event (see above), kept for their capacity.
    std::string mappedText;
    std::string mappedValues;
    std::vector<std::size_t> mappedOffsets;
    std::vector<const char*> mappedList;
};
