#include "frame/source/collect/fxmlparser2.h"

#include <expat.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/collect/fxmlwriter.h"
#include "platform/text/codepage.h"

namespace Krelthorn {

const TUID INewXmlHandler::iid = KRELTHORN_UID(0xDDC86242, 0x8FE744DA, 0xAE731BAE, 0x552D2E11);
const TUID IXmlParser::iid = KRELTHORN_UID(0xF9DF2A7C, 0x532643DD, 0x848D9F83, 0x9228654F);

}  // namespace Krelthorn

CM_DEFINE_CLASS(FXmlParser2, CmObject);

namespace {

// Entered into the host class list while the program starts.
[[maybe_unused]] const bool xmlParser2Registered =
    registerCreateFunction(Krelthorn::IXmlParser::iid, &FXmlParser2::createInstance);

FXmlParser2* xmlParser2From(void* userData) { return static_cast<FXmlParser2*>(userData); }

// Whether the UTF-8 sequence at `p` is handed on changed: a C1 control (C2 80-C2 9F) or
// a control byte's private-use stand-in (EF 80 81-EF 80 9F); three bytes readable.
inline bool xmlParser2IsMapped(const unsigned char* p) {
    if (p[0] == 0xC2u) return (p[1] & 0xE0u) == 0x80u;
    return p[0] == 0xEFu && p[1] == 0x80u && p[2] > 0x80u && p[2] <= 0x9Fu;
}

// The first character of UTF-8 text that is handed on changed, or `end`. Almost every
// text holds none: runs of ASCII are passed over eight bytes at a time.
const char* xmlParser2FindMapped(const char* text, const char* end) {
    const char* p = text;
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof(word));
            if ((word & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(*p) >= 0xC2u) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(p);
            if (end - p >= 3 ? xmlParser2IsMapped(bytes)
                             : (end - p == 2 && bytes[0] == 0xC2u && (bytes[1] & 0xE0u) == 0x80u)) {
                return p;
            }
        }
        ++p;
    }
    return end;
}

// The same for a terminated text.
bool xmlParser2HasMapped(const char* text) {
    const char* end = text + std::strlen(text);
    return xmlParser2FindMapped(text, end) != end;
}

// Appends the text with every character xmlParser2FindMapped finds replaced: a C1
// control by the UTF-8 of the code page's character for that byte, a stand-in by its
// control byte.
void xmlParser2AppendMapped(std::string& out, const char* text, const char* end) {
    for (const char* at = xmlParser2FindMapped(text, end); at != end;
         at = xmlParser2FindMapped(text, end)) {
        out.append(text, static_cast<std::size_t>(at - text));
        if (static_cast<unsigned char>(at[0]) == 0xC2u) {
            const char16_t character = Platform::ansiCharToUnicode(at[1]);
            if (character < 0x800) {
                out += static_cast<char>(0xC0 | (character >> 6));
            } else {
                out += static_cast<char>(0xE0 | (character >> 12));
                out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
            }
            out += static_cast<char>(0x80 | (character & 0x3F));
            text = at + 2;
        } else {
            // U+F000 plus the byte: the byte is the low bits of the last unit.
            out += static_cast<char>(static_cast<unsigned char>(at[2]) & 0x3Fu);
            text = at + 3;
        }
    }
    out.append(text, static_cast<std::size_t>(end - text));
}

}  // namespace

FXmlParser2::FXmlParser2(Krelthorn::INewXmlHandler* eventHandler, const char* encoding) noexcept
    : handler(eventHandler) {
    if (handler) handler->addRef();
    parser = XML_ParserCreate(encoding);
    if (parser) installHandlers();
}

FXmlParser2::~FXmlParser2() {
    if (parser) XML_ParserFree(parser);
    if (handler) handler->release();
}

Krelthorn::FUnknown* FXmlParser2::createInstance() {
    auto* object = new (std::nothrow) FXmlParser2(nullptr, nullptr);
    return object ? static_cast<Krelthorn::IXmlParser*>(object) : nullptr;
}

Krelthorn::tresult FXmlParser2::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid && Krelthorn::uidEquals(iid, Krelthorn::IXmlParser::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IXmlParser*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

void FXmlParser2::installHandlers() {
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &FXmlParser2::onStartElement, &FXmlParser2::onEndElement);
    XML_SetCharacterDataHandler(parser, &FXmlParser2::onCharacterData);
    XML_SetCommentHandler(parser, &FXmlParser2::onComment);
    // The entity table as the document's external subset, whatever DOCTYPE it has.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE);
    XML_SetExternalEntityRefHandler(parser, &FXmlParser2::onExternalEntity);
    XML_UseForeignDTD(parser, XML_TRUE);
}

void FXmlParser2::setHandler(Krelthorn::INewXmlHandler* newHandler) {
    if (newHandler) newHandler->addRef();
    Krelthorn::INewXmlHandler* old = handler;
    handler = newHandler;
    if (old) old->release();
}

bool FXmlParser2::parse(Krelthorn::IBStream* stream) {
    if (!parser || !stream) return false;
    if (documentStart < 0) {
        Krelthorn::int64 position = 0;
        documentStart = stream->tell(&position) == Krelthorn::kResultOk ? position : 0;
    }
    for (;;) {
        void* block = XML_GetBuffer(parser, kBlockSize);
        if (!block) return false;
        Krelthorn::int32 got = 0;
        if (stream->read(block, kBlockSize, &got) != Krelthorn::kResultOk || got < 0 ||
            got > kBlockSize) {
            got = 0;
        }
        const bool isFinal = got == 0;
        if (XML_ParseBuffer(parser, got, isFinal) == XML_STATUS_ERROR) {
            if (XML_GetErrorCode(parser) != XML_ERROR_JUNK_AFTER_DOC_ELEMENT) return false;
            // The document itself is complete: leave the stream at what follows it.
            const XML_Index index = XML_GetCurrentByteIndex(parser);
            if (index > 0)
                stream->seek(documentStart + index, Krelthorn::IBStream::kSeekSet, nullptr);
            return true;
        }
        XML_ParsingStatus status;
        XML_GetParsingStatus(parser, &status);
        if (status.parsing == XML_SUSPENDED || isFinal) return true;
    }
}

void FXmlParser2::stop() {
    if (parser) XML_StopParser(parser, XML_FALSE);
}

bool FXmlParser2::suspend() {
    if (parser) XML_StopParser(parser, XML_TRUE);
    return true;
}

bool FXmlParser2::resume(Krelthorn::IBStream* stream) {
    if (!parser) return false;
    if (XML_ResumeParser(parser) == XML_STATUS_ERROR) return false;
    XML_ParsingStatus status;
    XML_GetParsingStatus(parser, &status);
    if (status.parsing == XML_SUSPENDED) return true;
    // Suspended inside the final block: the document is complete, nothing more to read.
    if (status.parsing == XML_FINISHED) return true;
    return parse(stream);
}

bool FXmlParser2::reset(const char* encoding) {
    if (!parser || !XML_ParserReset(parser, encoding)) return false;
    installHandlers();
    documentStart = -1;
    entityTableRead = false;
    return true;
}

bool FXmlParser2::setEncoding(const char* encoding) {
    return parser && XML_SetEncoding(parser, encoding) == XML_STATUS_OK;
}

Krelthorn::int32 FXmlParser2::getErrorCode() const noexcept {
    return parser ? static_cast<Krelthorn::int32>(XML_GetErrorCode(parser)) : 0;
}

bool FXmlParser2::getErrorText(Krelthorn::IStringResult* text) {
    if (!parser || !text) return false;
    const XML_Error code = XML_GetErrorCode(parser);
    if (code == XML_ERROR_NONE) return false;
    const XML_LChar* message = XML_ErrorString(code);
    if (!message) return false;
    char line[256];
    std::snprintf(line, sizeof(line), "Xml Error: %s \r\n Line: %" PRId64, message,
                  static_cast<std::int64_t>(XML_GetCurrentLineNumber(parser)));
    text->setText(line);
    return true;
}

void FXmlParser2::onStartElement(void* userData, const char* name, const char** attributes) {
    FXmlParser2* self = xmlParser2From(userData);
    if (!self->handler) return;
    const char** list = attributes;
    bool mapping = false;
    for (const char** a = attributes; *a && !mapping; a += 2)
        mapping = xmlParser2HasMapped(a[1]);
    if (mapping) {
        // Copies of every value one after the other; pointers only once they are all in.
        self->mappedValues.clear();
        self->mappedOffsets.clear();
        for (const char** a = attributes; *a; a += 2) {
            self->mappedOffsets.push_back(self->mappedValues.size());
            xmlParser2AppendMapped(self->mappedValues, a[1], a[1] + std::strlen(a[1]));
            self->mappedValues += '\0';
        }
        self->mappedList.clear();
        std::size_t index = 0;
        for (const char** a = attributes; *a; a += 2) {
            self->mappedList.push_back(a[0]);
            self->mappedList.push_back(self->mappedValues.data() + self->mappedOffsets[index++]);
        }
        self->mappedList.push_back(nullptr);
        list = self->mappedList.data();
    }
    self->handler->startElement(self, name, list);
}

void FXmlParser2::onEndElement(void* userData, const char* name) {
    FXmlParser2* self = xmlParser2From(userData);
    if (self->handler) self->handler->endElement(self, name);
}

void FXmlParser2::onCharacterData(void* userData, const char* text, int length) {
    FXmlParser2* self = xmlParser2From(userData);
    if (!self->handler || length < 0) return;
    const char* end = text + length;
    if (xmlParser2FindMapped(text, end) == end) {
        self->handler->characterData(self, text, length);
        return;
    }
    self->mappedText.clear();
    xmlParser2AppendMapped(self->mappedText, text, end);
    self->handler->characterData(self, self->mappedText.data(),
                                 static_cast<Krelthorn::int32>(self->mappedText.size()));
}

void FXmlParser2::onComment(void* userData, const char* text) {
    FXmlParser2* self = xmlParser2From(userData);
    if (!self->handler) return;
    if (!xmlParser2HasMapped(text)) {
        self->handler->comment(self, text);
        return;
    }
    self->mappedText.clear();
    xmlParser2AppendMapped(self->mappedText, text, text + std::strlen(text));
    self->handler->comment(self, self->mappedText.c_str());
}

int FXmlParser2::onExternalEntity(XML_ParserStruct* parent, const char* context, const char*,
                                  const char*, const char*) {
    // External general entities are not loaded: nothing outside the stream is read.
    if (context) return XML_STATUS_OK;
    // The document's external subset (named or not) is the entity table. External
    // parameter entities arrive here as well: the table is read once per document, so
    // that a document full of such references cannot make us parse it again and again.
    FXmlParser2* self = xmlParser2From(XML_GetUserData(parent));
    if (self->entityTableRead) return XML_STATUS_OK;
    self->entityTableRead = true;
    XML_Parser dtd = XML_ExternalEntityParserCreate(parent, nullptr, "UTF-8");
    if (!dtd) return XML_STATUS_ERROR;
    const char* declarations = xmlEntityDeclarations();
    const XML_Status status =
        XML_Parse(dtd, declarations, static_cast<int>(std::strlen(declarations)), XML_TRUE);
    XML_ParserFree(dtd);
    return status == XML_STATUS_OK ? XML_STATUS_OK : XML_STATUS_ERROR;
}
