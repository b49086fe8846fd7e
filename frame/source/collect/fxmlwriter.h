#pragma once
// FXmlWriter writes XML line by line to a stream: one tag, end tag, comment or text
// line per line, indented with one tab per open element, each line ended by CR LF. It
// keeps the names of the open elements so that an end tag naming anything but the
// innermost one is refused. It writes no XML declaration; every user writes its own.
//
// The program's entity table lives here as well: the hand-written parser reads its names
// back, and the expat reader is handed its declarations as a DTD (xmlEntityDeclarations),
// so that files written with the names stay readable. The writers (xmlEscapeText) write
// only what a standard XML reader reads without a DTD: the four predefined entities of
// markup characters and character references for every other escaped byte.
//
// Threading: a writer belongs to one thread; no locks. The entity table is constant.

#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"
#include "frame/source/collect/cmstack.h"

class CmBuffer;
class FStream;

namespace Krelthorn {

// Results: 0 success, 1 failure.
class IXmlWriter : public FUnknown {
public:
    // `stream` must be an FStream object; anything else leaves the writer without a
    // stream. The old stream is released. Always 0.
    virtual tresult setStream(FUnknown* stream) = 0;
    virtual tresult startElement(const char* name, int32 attributeCount,
                                 const char* const* attributeNames,
                                 const char* const* attributeValues, bool isEmpty) = 0;
    virtual tresult endElement(const char* name) = 0;
    // With `raw` false nothing is written and the result is 1 (derived writers escape).
    virtual tresult writeText(const char* text, bool raw) = 0;

    static const TUID iid;

protected:
    ~IXmlWriter() = default;
};

}  // namespace Krelthorn

// One attribute as the XML classes hold it.
class FXmlAttribute : public CmObject {
    CM_DECLARE_CLASS(FXmlAttribute, CmObject)
public:
    FXmlAttribute() noexcept = default;
    FXmlAttribute(const char* attributeName, const char* attributeValue)
        : name(attributeName), value(attributeValue) {}
    FXmlAttribute(const FXmlAttribute& other) = default;
    ~FXmlAttribute() override = default;

    const FString& getName() const noexcept { return name; }
    const FString& getValue() const noexcept { return value; }
    FString& getName() noexcept { return name; }
    FString& getValue() noexcept { return value; }

private:
    FString name;
    FString value;
};

// One entry of the entity table: the byte, its entity name and whether the writers
// escape the byte (by the entity where XML predefines the name, else by a character
// reference; readers accept every entry).
struct XmlEntity {
    std::uint8_t byte;
    const char* name;
    bool escaped;
};

// The table in its fixed order; readers take the first entry of a name.
const XmlEntity* xmlEntityTable() noexcept;
std::int32_t xmlEntityCount() noexcept;
// The byte of an entity name of `length` bytes (no ampersand, no semicolon); 0 when
// the table has no such name.
std::uint8_t xmlEntityByte(const char* name, std::int32_t length) noexcept;
// The control bytes XML 1.0 cannot hold, not even as references (0x01-0x08, 0x0B, 0x0C,
// 0x0E-0x1F), are written as the private-use character of this base plus the byte
// ("&#xf001;"): well-formed, and an unassigned character of no meaning to other readers.
// Both readers of the program turn U+F001-U+F01F back into the bytes 0x01-0x1F.
constexpr std::uint32_t kXmlControlByteBase = 0xF000;
// The control byte a character number stands for (U+F001-U+F01F), else 0.
constexpr std::uint8_t xmlControlByteOf(std::uint32_t value) noexcept {
    return value > kXmlControlByteBase && value < kXmlControlByteBase + 0x20
               ? static_cast<std::uint8_t>(value - kXmlControlByteBase)
               : 0;
}
// The byte a numeric character reference stands for in the program's code page: values
// up to 255 are the byte itself, U+F001-U+F01F the control bytes, higher ones the
// Windows-1252 character where the code page has it, else '?'. 0 for 0 (no character).
std::uint8_t xmlCharacterByte(std::uint32_t value) noexcept;
// ENTITY declarations of every table name the XML predefines not, as the text of an
// external DTD in UTF-8; each name stands for its byte as a character reference, so
// that line ends survive in attribute values. Built once.
const char* xmlEntityDeclarations() noexcept;

// Appends the escaped form of `text` to the buffer: a byte with an escaping entry
// becomes its entity when XML predefines the name (quot, amp, lt, gt), else "&#x%x;";
// so do a tab and every byte from 128; a control byte XML cannot hold becomes the
// reference to its private-use stand-in; anything else is copied. False when the
// buffer could not take the bytes.
bool xmlEscapeText(CmBuffer& buffer, const char* text);
// The same escaping, appended to a string.
void xmlAppendEscaped(std::string& out, const char* text);

class FXmlWriter : public CmObject, public Krelthorn::IXmlWriter {
    CM_DECLARE_CLASS(FXmlWriter, CmObject)
public:
    enum Options : std::uint32_t {
        kSkipEmptyAttributes = 1,  // leave out attributes whose value is empty
        kEscapeAttributes = 2,     // escape attribute values with the entity table
    };

    // Made by class name: no stream, options 0.
    FXmlWriter() noexcept : FXmlWriter(nullptr, 0) {}
    // Adds a reference to the stream (which may be null).
    FXmlWriter(FStream* stream, std::uint32_t options) noexcept;
    // A copy writes to the same stream with the same options and starts with no open
    // element.
    FXmlWriter(const FXmlWriter& other) noexcept : FXmlWriter(other.stream, other.options) {}
    FXmlWriter& operator=(const FXmlWriter&) = delete;
    ~FXmlWriter() override;

    // The creator list's function: a writer without stream and with options 2, as its
    // Krelthorn::IXmlWriter.
    static Krelthorn::FUnknown* createInstance();

    // Krelthorn::FUnknown, shared with the object's count.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // Krelthorn::IXmlWriter
    Krelthorn::tresult setStream(Krelthorn::FUnknown* stream) override;
    Krelthorn::tresult startElement(const char* name, Krelthorn::int32 attributeCount,
                                    const char* const* attributeNames,
                                    const char* const* attributeValues, bool isEmpty) override;
    Krelthorn::tresult endElement(const char* name) override;
    Krelthorn::tresult writeText(const char* text, bool raw) override;

    // `indent` tabs, the text, CR LF. An empty text writes nothing and succeeds; no
    // stream or a short write fails.
    virtual bool writeLine(const char* text, Krelthorn::int32 indent);
    // "<!-- text -->" with the text trimmed of surrounding white space; nothing for a
    // text of only white space. A comment can hold no reference and no "--": a blank
    // goes between two hyphens, and the bytes a comment cannot hold as they are (the
    // control bytes XML refuses, and every byte from 128, which a file without encoding
    // declaration would hold as broken UTF-8) are written in their escaped form, as text.
    bool writeComment(const char* text);

    FStream* getStream() const noexcept { return stream; }
    std::uint32_t getOptions() const noexcept { return options; }
    void setOptions(std::uint32_t newOptions) noexcept { options = newOptions; }
    // Open elements.
    Krelthorn::int32 getDepth() const noexcept { return elements.getCount(); }

private:
    bool writeLineBytes(const char* text, std::size_t length, Krelthorn::int32 indent);

    FStream* stream = nullptr;
    CmStack elements;  // owns its CmString names; top = innermost
    std::uint32_t options = 0;
    std::string tag;   // the start tag being built, kept for its capacity
    std::string line;  // indent, text and line end, written in one piece
};
