// Bytes from outside read by the expat-based XML reader. The last byte decides where a
// handler suspends or stops the parse; suspended parses are resumed until they end. No
// input may crash, leak, loop for ever or hand a handler a malformed event.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/source/collect/fxmlparser2.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"

namespace {

void xmlReaderFuzzCheck(bool condition) {
    if (!condition) std::abort();
}

class XmlReaderFuzzHandler : public XmlHandler {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return static_cast<Krelthorn::uint32>(++references); }
    Krelthorn::uint32 release() override { return static_cast<Krelthorn::uint32>(--references); }

    void startElement(Krelthorn::IXmlParser* parser, const char* name,
                      const char** attributes) override {
        xmlReaderFuzzCheck(name && *name);
        for (const char** a = attributes; *a; a += 2)
            xmlReaderFuzzCheck(a[1] != nullptr);
        ++depth;
        event(parser);
    }
    void endElement(Krelthorn::IXmlParser* parser, const char* name) override {
        xmlReaderFuzzCheck(name && depth > 0);
        --depth;
        event(parser);
    }
    void characterData(Krelthorn::IXmlParser* parser, const char* text,
                       Krelthorn::int32 length) override {
        xmlReaderFuzzCheck(text && length > 0);
        event(parser);
    }
    void comment(Krelthorn::IXmlParser* parser, const char* text) override {
        xmlReaderFuzzCheck(text != nullptr);
        event(parser);
    }

    int references = 1;
    int depth = 0;
    std::uint32_t events = 0;
    std::uint8_t suspendEvery = 0;
    std::uint32_t stopAt = 0;
    bool suspendRequested = false;

private:
    void event(Krelthorn::IXmlParser* parser) {
        ++events;
        if (suspendEvery && events % suspendEvery == 0) {
            parser->suspend();
            suspendRequested = true;
        }
        if (stopAt && events == stopAt) parser->stop();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    // The last byte also picks the mode, so that plain XML files serve as seeds.
    const std::uint8_t mode = data[size - 1];
    FuzzSupport::LentBytes bytes(data, size);
    FMemoryStream* stream = &bytes.getStream();
    XmlReaderFuzzHandler handler;
    handler.suspendEvery = mode & 0x07;
    handler.stopAt = (mode >> 3) & 0x0F;
    {
        FXmlParser2 parser(&handler, (mode & 0x80) ? "UTF-8" : nullptr);
        bool ok = parser.parse(stream);
        // Each suspension came from an event, and the input holds finitely many: the
        // resumes end.
        while (ok && handler.suspendRequested) {
            handler.suspendRequested = false;
            ok = parser.resume(stream);
        }
        StringResult text;
        if (parser.getErrorText(&text)) {
            xmlReaderFuzzCheck(std::strncmp(text.getString().getText(), "Xml Error: ", 11) == 0);
        }
        const Krelthorn::int64 position = stream->tell();
        xmlReaderFuzzCheck(position >= 0 &&
                           position <= static_cast<Krelthorn::int64>(bytes.size()));
    }
    xmlReaderFuzzCheck(handler.references == 1);
    return 0;
}
