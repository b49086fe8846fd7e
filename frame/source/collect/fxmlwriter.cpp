#include "frame/source/collect/fxmlwriter.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "frame/source/base/cmbuffer.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/storage/fstream.h"
#include "platform/text/codepage.h"

namespace Krelthorn {

const TUID IXmlWriter::iid = KRELTHORN_UID(0x8738146B, 0x06034C12, 0x9CD96D20, 0x6F984F59);

}  // namespace Krelthorn

CM_DEFINE_CLASS(FXmlAttribute, CmObject);
CM_DEFINE_CLASS(FXmlWriter, CmObject);

namespace {

constexpr bool E = true;
constexpr bool N = false;

// The order is part of the file format's history: readers take the first entry of a
// name, writers the first escaping entry of a byte. 192 has no entry and 193/194 carry
// the names Agrave/Aacute, as files written by earlier versions do.
constexpr XmlEntity xmlWriterEntities[] = {
    {34, "quot", E},    {38, "amp", E},     {60, "lt", E},      {62, "gt", E},
    {92, "bsol", N},    {39, "apos", N},    {33, "excl", N},    {35, "num", N},
    {36, "dollar", E},  {37, "percnt", N},  {40, "lpar", N},    {41, "rpar", N},
    {42, "ast", N},     {43, "plus", N},    {44, "comma", N},   {45, "hyphen", N},
    {46, "period", N},  {47, "sol", N},     {58, "colon", N},   {59, "semi", N},
    {61, "equals", N},  {63, "quest", N},   {64, "commat", N},  {91, "lsqb", N},
    {93, "rsqb", N},    {94, "circ", E},    {95, "horbar", N},  {96, "grave", E},
    {123, "lcub", N},   {124, "verbar", N}, {125, "rcub", N},   {126, "tilde", N},
    {10, "nl", E},      {13, "cr", E},      {160, "nbsp", E},   {161, "iexcl", E},
    {162, "cent", E},   {163, "pound", E},  {164, "curren", E}, {165, "yen", E},
    {166, "brvbar", E}, {167, "sect", E},   {168, "uml", E},    {169, "copy", E},
    {170, "ordf", E},   {171, "laquo", E},  {172, "not", E},    {174, "reg", E},
    {175, "macr", E},   {176, "deg", E},    {177, "plusmn", E}, {178, "sup2", E},
    {179, "sup3", E},   {180, "acute", E},  {181, "micro", E},  {182, "para", E},
    {183, "middot", E}, {184, "cedil", E},  {185, "sup1", E},   {186, "ordm", E},
    {187, "raquo", E},  {188, "frac14", E}, {189, "frac12", E}, {189, "half", E},
    {190, "frac34", E}, {191, "iquest", E}, {193, "Agrave", E}, {194, "Aacute", E},
    {195, "Atilde", E}, {196, "Auml", E},   {197, "Aring", E},  {198, "AElig", E},
    {199, "Ccedil", E}, {200, "Egrave", E}, {201, "Eacute", E}, {202, "Ecirc", E},
    {203, "Euml", E},   {204, "Igrave", E}, {205, "Iacute", E}, {206, "Icirc", E},
    {207, "Iuml", E},   {208, "ETH", E},    {209, "Ntilde", E}, {210, "Ograve", E},
    {211, "Oacute", E}, {212, "Ocirc", E},  {213, "Otilde", E}, {214, "Ouml", E},
    {215, "times", E},  {216, "Oslash", E}, {217, "Ugrave", E}, {218, "Uacute", E},
    {219, "Ucirc", E},  {220, "Uuml", E},   {221, "Yacute", E}, {222, "THORN", E},
    {223, "szlig", E},  {224, "agrave", E}, {225, "aacute", E}, {226, "acirc", E},
    {227, "atilde", E}, {228, "auml", E},   {229, "aring", E},  {230, "aelig", E},
    {231, "ccedil", E}, {232, "egrave", E}, {233, "eacute", E}, {234, "ecirc", E},
    {235, "euml", E},   {236, "igrave", E}, {237, "iacute", E}, {238, "icirc", E},
    {239, "iuml", E},   {240, "eth", E},    {241, "ntilde", E}, {242, "ograve", E},
    {243, "oacute", E}, {244, "ocirc", E},  {245, "otilde", E}, {246, "ouml", E},
    {247, "divide", E}, {248, "oslash", E}, {249, "ugrave", E}, {250, "uacute", E},
    {251, "ucirc", E},  {252, "uuml", E},   {253, "yacute", E}, {254, "thorn", E},
    {255, "yuml", E},
};

constexpr std::int32_t xmlWriterEntityCount =
    static_cast<std::int32_t>(sizeof(xmlWriterEntities) / sizeof(xmlWriterEntities[0]));

bool xmlWriterPredefined(const char* name) {
    static const char* const predefined[] = {"quot", "amp", "lt", "gt", "apos"};
    for (const char* p : predefined) {
        if (std::strcmp(p, name) == 0) return true;
    }
    return false;
}

// A control byte that XML 1.0 allows in no form.
constexpr bool xmlWriterIsForbiddenControl(int byte) {
    return byte > 0 && byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
}

// Per byte: the text that replaces it when escaping, and whether a comment must carry
// it in that form too.
struct XmlWriterEscapes {
    std::array<std::string, 256> text;
    std::array<bool, 256> escaped{};
    std::array<bool, 256> inComment{};

    XmlWriterEscapes() {
        // Names only where XML predefines them: any other name is an undefined entity,
        // and so a malformed file, to a reader without the program's DTD. Readers still
        // accept every name of the table.
        for (std::int32_t i = xmlWriterEntityCount - 1; i >= 0; --i) {
            const XmlEntity& entity = xmlWriterEntities[i];
            if (!entity.escaped) continue;
            escaped[entity.byte] = true;
            if (xmlWriterPredefined(entity.name))
                text[entity.byte] = std::string("&") + entity.name + ";";
        }
        for (int byte = 1; byte < 256; ++byte) {
            // A bare tab, LF or CR in an attribute value is read as a blank by a
            // conforming reader; a reference keeps it.
            const bool reference = (escaped[byte] && text[byte].empty()) || byte >= 0x80 ||
                                   byte == '\t' || byte == '\n' || byte == '\r';
            const bool control = xmlWriterIsForbiddenControl(byte);
            if (!reference && !control) continue;
            char form[16];
            std::snprintf(form, sizeof(form), "&#x%x;",
                          static_cast<unsigned>(control ? kXmlControlByteBase + byte : byte));
            text[byte] = form;
            escaped[byte] = true;
            inComment[byte] = control || byte >= 0x80;
        }
    }
};

const XmlWriterEscapes& xmlWriterEscapes() {
    static const XmlWriterEscapes escapes;
    return escapes;
}

// Calls `emit(bytes, count)` with the escaped form of text in as few pieces as it can.
template <typename Emit>
bool xmlWriterEscapeInto(const char* text, Emit emit) {
    const XmlWriterEscapes& escapes = xmlWriterEscapes();
    const char* run = text;
    const char* p = text;
    for (; *p; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (!escapes.escaped[byte]) continue;
        if (p > run && !emit(run, static_cast<std::size_t>(p - run))) return false;
        const std::string& replacement = escapes.text[byte];
        if (!emit(replacement.data(), replacement.size())) return false;
        run = p + 1;
    }
    if (p > run) return emit(run, static_cast<std::size_t>(p - run));
    return true;
}

bool xmlWriterIsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Entered into the host class list while the program starts.
[[maybe_unused]] const bool xmlWriterRegistered =
    registerCreateFunction(Krelthorn::IXmlWriter::iid, &FXmlWriter::createInstance);

}  // namespace

const XmlEntity* xmlEntityTable() noexcept { return xmlWriterEntities; }

std::int32_t xmlEntityCount() noexcept { return xmlWriterEntityCount; }

std::uint8_t xmlEntityByte(const char* name, std::int32_t length) noexcept {
    if (!name || length <= 0) return 0;
    for (const XmlEntity& entity : xmlWriterEntities) {
        if (std::strncmp(entity.name, name, static_cast<std::size_t>(length)) == 0 &&
            entity.name[length] == 0) {
            return entity.byte;
        }
    }
    return 0;
}

std::uint8_t xmlCharacterByte(std::uint32_t value) noexcept {
    if (value <= 255) return static_cast<std::uint8_t>(value);
    if (const std::uint8_t control = xmlControlByteOf(value)) return control;
    return static_cast<std::uint8_t>(Platform::unicodeToAnsiChar(static_cast<char32_t>(value)));
}

const char* xmlEntityDeclarations() noexcept {
    static const std::string declarations = [] {
        std::string text;
        for (const XmlEntity& entity : xmlWriterEntities) {
            if (xmlWriterPredefined(entity.name)) continue;
            // "&#38;#N;" leaves the reference itself as the replacement text, so that
            // an LF or CR is not normalised to a blank inside attribute values.
            char line[64];
            std::snprintf(line, sizeof(line), "<!ENTITY %s \"&#38;#%u;\">\n", entity.name,
                          static_cast<unsigned>(entity.byte));
            text += line;
        }
        return text;
    }();
    return declarations.c_str();
}

bool xmlEscapeText(CmBuffer& buffer, const char* text) {
    if (!text) return true;
    CmByteBuffer& bytes = buffer.getBuffer();
    return xmlWriterEscapeInto(text, [&bytes](const char* run, std::size_t count) {
        return bytes.append(run, static_cast<Krelthorn::uint32>(count));
    });
}

void xmlAppendEscaped(std::string& out, const char* text) {
    if (!text) return;
    xmlWriterEscapeInto(text, [&out](const char* run, std::size_t count) {
        out.append(run, count);
        return true;
    });
}

FXmlWriter::FXmlWriter(FStream* target, std::uint32_t writerOptions) noexcept
    : stream(target), options(writerOptions) {
    if (stream) stream->addRefCount();
    elements.setOwnership(kCmOwning);
}

FXmlWriter::~FXmlWriter() {
    if (stream) stream->releaseCount();
}

Krelthorn::FUnknown* FXmlWriter::createInstance() {
    auto* writer = new (std::nothrow) FXmlWriter(nullptr, kEscapeAttributes);
    return writer ? static_cast<Krelthorn::IXmlWriter*>(writer) : nullptr;
}

Krelthorn::tresult FXmlWriter::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid && Krelthorn::uidEquals(iid, Krelthorn::IXmlWriter::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IXmlWriter*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

Krelthorn::tresult FXmlWriter::setStream(Krelthorn::FUnknown* unknown) {
    CmObject* object = objectFromUnknown(unknown, "FStream");
    FStream* newStream = object ? static_cast<FStream*>(object) : nullptr;
    if (newStream) newStream->addRefCount();
    FStream* old = stream;
    stream = newStream;
    if (old) old->releaseCount();
    return Krelthorn::kResultOk;
}

Krelthorn::tresult FXmlWriter::startElement(const char* name, Krelthorn::int32 attributeCount,
                                            const char* const* attributeNames,
                                            const char* const* attributeValues, bool isEmpty) {
    if (!name) name = "";
    if (attributeCount < 0 || (attributeCount > 0 && (!attributeNames || !attributeValues))) {
        return Krelthorn::kResultFalse;
    }
    tag.clear();
    tag += '<';
    tag += name;
    for (Krelthorn::int32 i = 0; i < attributeCount; ++i) {
        const char* attributeName = attributeNames[i] ? attributeNames[i] : "";
        const char* value = attributeValues[i] ? attributeValues[i] : "";
        if ((options & kSkipEmptyAttributes) && *value == 0) continue;
        tag += ' ';
        tag += attributeName;
        tag += "=\"";
        if (options & kEscapeAttributes) {
            xmlWriterEscapeInto(value, [this](const char* run, std::size_t count) {
                tag.append(run, count);
                return true;
            });
        } else {
            tag += value;
        }
        tag += '"';
    }
    const Krelthorn::int32 depth = elements.getCount();
    if (isEmpty) {
        tag += "/>";
        return writeLine(tag.c_str(), depth) ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
    }
    tag += '>';
    auto* element = new (std::nothrow) CmString(name);
    if (!element || !elements.push(element)) {
        if (element) element->releaseCount();
        return Krelthorn::kResultFalse;
    }
    return writeLine(tag.c_str(), depth) ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

Krelthorn::tresult FXmlWriter::endElement(const char* name) {
    auto* innermost = static_cast<CmString*>(elements.top());
    if (!innermost || std::strcmp(innermost->getText(), name ? name : "") != 0) {
        return Krelthorn::kResultFalse;
    }
    CmRef<CmObject> popped(elements.pop());
    tag.assign("</");
    tag += innermost->getText();
    tag += '>';
    return writeLine(tag.c_str(), elements.getCount()) ? Krelthorn::kResultOk
                                                       : Krelthorn::kResultFalse;
}

Krelthorn::tresult FXmlWriter::writeText(const char* text, bool raw) {
    if (!raw) return Krelthorn::kResultFalse;
    if (!text) return Krelthorn::kResultOk;
    const Krelthorn::int32 depth = elements.getCount();
    bool ok = true;
    const char* piece = text;
    for (const char* p = text;; ++p) {
        if (*p == '\n' || *p == 0) {
            if (p > piece) {
                tag.assign(piece, static_cast<std::size_t>(p - piece));
                ok = writeLine(tag.c_str(), depth) && ok;
            }
            if (*p == 0) break;
            piece = p + 1;
        }
    }
    return ok ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

bool FXmlWriter::writeLine(const char* text, Krelthorn::int32 indent) {
    if (!text || *text == 0) return true;
    return writeLineBytes(text, std::strlen(text), indent);
}

bool FXmlWriter::writeLineBytes(const char* text, std::size_t length, Krelthorn::int32 indent) {
    if (length == 0) return true;
    if (!stream) return false;
    line.assign(static_cast<std::size_t>(indent > 0 ? indent : 0), '\t');
    line.append(text, length);
    line += "\r\n";
    const auto count = static_cast<Krelthorn::int64>(line.size());
    return stream->writeRaw(line.data(), count) == count;
}

bool FXmlWriter::writeComment(const char* text) {
    if (!text) return true;
    const char* first = text;
    while (*first && xmlWriterIsBlank(*first))
        ++first;
    const char* end = first + std::strlen(first);
    while (end > first && xmlWriterIsBlank(end[-1]))
        --end;
    if (end == first) return true;
    const XmlWriterEscapes& escapes = xmlWriterEscapes();
    tag.assign("<!-- ");
    // The opener's blank and the closer's keep a hyphen of the text off "<!--" and "-->".
    char previous = ' ';
    for (const char* p = first; p < end; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (escapes.inComment[byte]) {
            tag += escapes.text[byte];
            previous = ';';
            continue;
        }
        if (*p == '-' && previous == '-') tag += ' ';
        tag += *p;
        previous = *p;
    }
    tag += " -->";
    return writeLine(tag.c_str(), elements.getCount());
}
