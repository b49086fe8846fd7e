#pragma once
// iXML metadata: the XML document with the root element "BWFXML" that recorders and
// audio programs keep in an "iXML" chunk, translated to and from an audio file's
// attribute set.
//
// AIXmlAttributes: one element with children, as named entries kept in name order:
// a text (an element without children), an AIXmlAttributes (an element with children)
// or a CmLinkedList of AIXmlAttributes (the repeated elements TRACK, SYNC_POINT, ATTR and
// ITEM inside their *_LIST element). Texts are UTF-8, as in the file; the translation
// turns them into the program's code page and back.
//
// AIXmlReader2 builds a document from the events of the expat reader. Nesting costs heap
// only; elements nested deeper than kMaxDepth are passed over, so that every later walk
// over a document (copy, release, write) stays shallow.
//
// AIXmlWriter writes a document: the declaration, then one line per element, indented
// with tabs, CR LF line ends; text is written as ASCII (markup characters as entities,
// every other character from U+0080 as a character reference), control characters that
// XML cannot hold are dropped.
//
// AIXmlHandler: the translator over one attribute set. readChunk parses exactly the
// bytes of a chunk (never more), makeChunkData starts from the chunk already in the file
// so that elements this program does not know survive, overwrites the known elements and
// rebuilds the "KRELTHORN" element from the other attributes. KrMedia::IXmlHandler gives
// the same to components.
//
// Threading: no locks. A handler, a reader and a document belong to the thread that
// reads or updates the file; nothing is shared between instances.

#include <string>
#include <vector>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/cmorderedarray.h"
#include "frame/source/base/fattributelist.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"
#include "frame/source/collect/fxmlparser2.h"
#include "frame/source/collect/fxmlwriter.h"

class FMemoryStream;
class FStream;

namespace KrMedia {
class IAttributes;

// iXML translation for components. Results: 0 success, 1 failure; see each operation.
// The slot order after the three of FUnknown (readXml, writeXml) is binary interface.
class IXmlHandler : public Krelthorn::FUnknown {
public:
    // Reads a document from the bytes into the set (used for this call only): 0, or 1
    // when no document results or an argument is missing.
    virtual Krelthorn::tresult readXml(const char* data, Krelthorn::int32 size,
                                       IAttributes* attributes) = 0;
    // `*data`/`*size` (size 0: none) is the document to start from. On 0 they are
    // replaced by a new block from malloc holding the document (the caller frees it with
    // free; the caller's old block stays the caller's). 1 when no document results
    // (nothing changes), kInvalidArgument for a missing pointer, kIXmlOutOfMemory when the
    // block cannot be had.
    virtual Krelthorn::tresult writeXml(char** data, Krelthorn::int32* size,
                                        IAttributes* attributes) = 0;

    static const Krelthorn::TUID iid;

protected:
    ~IXmlHandler() = default;
};

constexpr Krelthorn::tresult kIXmlOutOfMemory = static_cast<Krelthorn::tresult>(0x8007000Eu);

}  // namespace KrMedia

class AIXmlAttributes : public FAttributeList<FStringIDAttribute, const char*, CmOrderedArray>,
                        public CmObject {
    CM_DECLARE_CLASS(AIXmlAttributes, CmObject)
public:
    AIXmlAttributes() noexcept = default;
    // Copies the entries (child elements and lists are copied too).
    AIXmlAttributes(const AIXmlAttributes& other) = default;
    AIXmlAttributes& operator=(const AIXmlAttributes&) = delete;
    ~AIXmlAttributes() override = default;

    // The entry a "/"-separated path names below this element; null when a component is
    // missing or an inner one is no element with children. Its value is a text
    // (getString) or an object (an AIXmlAttributes or a CmLinkedList of them).
    FStringIDAttribute* getPath(const char* path) const;
    // The text at the path, or null.
    const char* getPathText(const char* path) const;
    // Sets the last component's text, making the inner elements that are missing (an
    // inner entry that is no element is replaced by an empty one). False for an empty
    // path or component.
    bool setPath(const char* path, const char* text);
    // The same with a list (CmLinkedList of AIXmlAttributes), held with a reference of
    // the document's own; any other object is refused.
    bool setPath(const char* path, CmObject* list);
    // Removes the entry; inner elements left without entries go too. False when there
    // was nothing to remove.
    bool removePath(const char* path);

    // The child element of that name, or null.
    AIXmlAttributes* getChild(const char* name) const;
    // The list entry of that name, or null.
    CmLinkedList* getList(const char* name) const;
    // Adds a child to the list entry of that name (made when missing, replacing any other
    // entry of that name); the list takes over the caller's reference.
    bool appendToList(const char* name, AIXmlAttributes* child);
    // A new empty list that owns its elements; one reference for the caller.
    static CmLinkedList* newList();
};

// Builds a document from parse events (see the header comment). One document per reader.
class AIXmlReader2 : public CmObject, public XmlHandler {
    CM_DECLARE_ABSTRACT_CLASS(AIXmlReader2, CmObject)
public:
    // Elements deeper than this (the root counts 1) are passed over with their content.
    static constexpr Krelthorn::int32 kMaxDepth = 128;

    AIXmlReader2() noexcept = default;
    AIXmlReader2(const AIXmlReader2&) = delete;
    AIXmlReader2& operator=(const AIXmlReader2&) = delete;
    ~AIXmlReader2() override;

    // Parses exactly `size` bytes; the document (see takeDocument) is what they hold up
    // to the end or the first error. False when they give no document.
    bool parse(const char* data, Krelthorn::int64 size);
    // The document with the caller's reference, or null: the "BWFXML" root's node; after
    // an error or a cut-off, the completed elements that hang under an open "BWFXML" root.
    [[nodiscard]] AIXmlAttributes* takeDocument();

    // Krelthorn::FUnknown, on the object's count.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    void startElement(Krelthorn::IXmlParser* parser, const char* name,
                      const char** attributes) override;
    void endElement(Krelthorn::IXmlParser* parser, const char* name) override;
    void characterData(Krelthorn::IXmlParser* parser, const char* text,
                       Krelthorn::int32 length) override;

private:
    struct Level {
        std::string name;
        AIXmlAttributes* node = nullptr;  // made when the first child starts; owned
    };
    // Hangs the nodes of the still open levels under their parents (after a cut-off).
    void closeOpenLevels();

    std::vector<Level> levels;
    Krelthorn::int32 skipped = 0;  // open elements below kMaxDepth
    std::string text;
    AIXmlAttributes* document = nullptr;
    bool done = false;
};

class AIXmlWriter : public FXmlWriter {
    CM_DECLARE_CLASS(AIXmlWriter, FXmlWriter)
public:
    AIXmlWriter() noexcept = default;
    // Adds a reference to the stream.
    explicit AIXmlWriter(FStream* stream) noexcept : FXmlWriter(stream, 0) {}
    AIXmlWriter(const AIXmlWriter& other) noexcept = default;
    ~AIXmlWriter() override = default;

    // The declaration line, then "BWFXML" holding the document. False when a write fell
    // short.
    bool writeDocument(const AIXmlAttributes& document);

    // Appends the escaped form of a UTF-8 text (see the header comment); bytes that are no
    // UTF-8 are taken as the program's code page.
    static void appendEscaped(std::string& out, const char* text);

private:
    bool writeNode(const AIXmlAttributes& node, Krelthorn::int32 indent);
    bool writeEntry(const char* name, const AIXmlAttributes& node, Krelthorn::int32 indent);
};

class AIXmlHandler : public CmObject, public KrMedia::IXmlHandler {
public:
    // Larger chunks are not parsed: an iXML document of metadata is a few kilobytes.
    static constexpr Krelthorn::int64 kMaxChunkSize = 16 * 1024 * 1024;

    // Holds a reference to the set (may be null).
    explicit AIXmlHandler(KrMedia::IAttributes* attributes = nullptr) noexcept;
    AIXmlHandler(const AIXmlHandler&) = delete;
    AIXmlHandler& operator=(const AIXmlHandler&) = delete;
    ~AIXmlHandler() override;

    // The create function of the component creator list: a handler without a set, as its
    // KrMedia::IXmlHandler with one reference.
    static Krelthorn::FUnknown* createInstance();

    // Reads `length` bytes (all the stream has left for a negative length) from the
    // stream's position and takes the document into the set; the stream is left after
    // those bytes. False without a set, for a chunk above kMaxChunkSize, or when the bytes
    // give no document.
    bool readChunk(FStream& stream, Krelthorn::int64 length = -1);
    // The same over bytes in memory.
    bool readChunkData(const char* data, Krelthorn::int64 size);
    // The complete chunk content: the document of the existing chunk (`length` bytes
    // from the stream's position; none for a null stream) updated from the set, written
    // into a new owned memory stream of even size. Null without a set. The caller
    // releases the stream.
    [[nodiscard]] FMemoryStream* makeChunkData(FStream* existing, Krelthorn::int64 length = -1);
    // The same with the existing chunk's bytes in memory (null or 0 bytes: none).
    [[nodiscard]] FMemoryStream* makeChunkDataFrom(const char* data, Krelthorn::int64 size);

    KrMedia::IAttributes* getAttributes() const noexcept { return attributes; }

    // Krelthorn::FUnknown
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // KrMedia::IXmlHandler
    Krelthorn::tresult readXml(const char* data, Krelthorn::int32 size,
                               KrMedia::IAttributes* attributes) override;
    Krelthorn::tresult writeXml(char** data, Krelthorn::int32* size,
                                KrMedia::IAttributes* attributes) override;

    // The speaker type code of a track function text (0x7FFFFFFF for an unknown one), and
    // the first function text of a code (null when none).
    static Krelthorn::int32 functionCode(const char* function);
    static const char* functionText(Krelthorn::int32 code);
    // The fraction text of a frame rate ("30000/1001", "25/1", "%d/10000").
    static std::string frameRateText(double rate);

private:
    // Takes a document into the set.
    void applyDocument(AIXmlAttributes& document);
    // Overwrites the known elements from the set and rebuilds "KRELTHORN".
    void fillDocument(AIXmlAttributes& document);

    KrMedia::IAttributes* attributes = nullptr;
};

// The document the bytes hold (see AIXmlReader2), with one reference for the caller; null
// when there is none.
[[nodiscard]] AIXmlAttributes* parseIXmlDocument(const char* data, Krelthorn::int64 size);
