#pragma once
// What the XML readers give back of a document, for the round-trip tests and the fuzz
// target: a standard reader (expat alone, no DTD), the program's expat reader (its UTF-8
// through the code page) and the hand-written parser (attribute values decoded, text
// decoded with normalizeText, comments as they stand). Failures are reported in the
// result, never through the test framework, so that the fuzz target can use it too.
//
// Threading: one thread.

#include <expat.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frame/source/collect/fxmlparser.h"
#include "frame/source/collect/fxmlparser2.h"
#include "frame/source/storage/fmemorystream.h"
#include "platform/text/codepage.h"

namespace TestSupport {

// What a reader handed on: element names, attributes, the text inside elements named
// "t" and the comments.
struct XmlReadBack {
    bool ok = false;
    std::string error;
    std::vector<std::string> elements;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;                // every "t" element's text, one after the other
    std::vector<std::string> texts;  // each "t" element's text on its own
    std::vector<std::string> comments;
    bool lossy = false;  // some UTF-8 had no place in the code page
    bool inText = false;

    void start(const std::string& name) {
        elements.push_back(name);
        inText = name == "t";
        if (inText) texts.emplace_back();
    }
    void addText(const std::string& more) {
        if (!inText) return;
        text += more;
        texts.back() += more;
    }
};

// A standard reader: expat with no DTD, no foreign DTD, texts kept in UTF-8.
inline XmlReadBack readBackStandard(const std::string& document) {
    XmlReadBack events;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) {
        events.error = "no parser";
        return events;
    }
    XML_SetUserData(parser, &events);
    XML_SetElementHandler(
        parser,
        [](void* data, const char* name, const char** attributes) {
            auto* e = static_cast<XmlReadBack*>(data);
            e->start(name);
            for (const char** a = attributes; *a; a += 2)
                e->attributes.emplace_back(a[0], a[1]);
        },
        [](void* data, const char*) { static_cast<XmlReadBack*>(data)->inText = false; });
    XML_SetCharacterDataHandler(parser, [](void* data, const char* text, int length) {
        static_cast<XmlReadBack*>(data)->addText(std::string(text, static_cast<std::size_t>(length)));
    });
    XML_SetCommentHandler(parser, [](void* data, const char* text) {
        static_cast<XmlReadBack*>(data)->comments.emplace_back(text);
    });
    events.ok = XML_Parse(parser, document.data(), static_cast<int>(document.size()), XML_TRUE) ==
                XML_STATUS_OK;
    if (!events.ok) {
        events.error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                       std::to_string(XML_GetCurrentLineNumber(parser));
    }
    XML_ParserFree(parser);
    return events;
}

// The program's expat reader; every text goes through the code page conversion.
class XmlReadBackExpatHandler : public XmlHandler {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return 1; }
    Krelthorn::uint32 release() override { return 1; }

    void startElement(Krelthorn::IXmlParser*, const char* name, const char** attributes) override {
        events.start(ansi(name));
        for (const char** a = attributes; *a; a += 2)
            events.attributes.emplace_back(ansi(a[0]), ansi(a[1]));
    }
    void endElement(Krelthorn::IXmlParser*, const char*) override { events.inText = false; }
    void characterData(Krelthorn::IXmlParser*, const char* text, Krelthorn::int32 length) override {
        if (events.inText) events.addText(ansi(std::string(text, static_cast<std::size_t>(length))));
    }
    void comment(Krelthorn::IXmlParser*, const char* text) override {
        events.comments.push_back(ansi(text));
    }

    std::string ansi(const std::string& utf8) {
        bool lossy = false;
        std::string bytes = Platform::utf8ToAnsi(utf8, &lossy);
        events.lossy = events.lossy || lossy;
        return bytes;
    }

    XmlReadBack events;
};

inline XmlReadBack readBackExpat(const std::string& document) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->writeRaw(document.data(), static_cast<Krelthorn::int64>(document.size()));
    stream->rewind();
    XmlReadBackExpatHandler handler;
    FXmlParser2 parser(&handler, nullptr);
    handler.events.ok = parser.parse(stream.get());
    if (!handler.events.ok) {
        StringResult error;
        if (parser.getErrorText(&error)) handler.events.error = error.getString().getText();
    }
    return handler.events;
}

// The hand-written reader as its derived parsers use it: attribute values come decoded,
// text is decoded with normalizeText, comments are delivered as they stand.
class XmlReadBackHandParser : public FXmlParser {
public:
    explicit XmlReadBackHandParser(FStream* stream) : FXmlParser(stream, true) {
        setOptions(kDeliverComments);
    }

    bool startElement(const char* name, const CmContainer& list, bool, void*) override {
        events.start(name);
        for (Krelthorn::int32 i = 0; i < list.getCount(); ++i) {
            const auto* attribute = static_cast<const FXmlAttribute*>(list.at(i));
            events.attributes.emplace_back(attribute->getName().getText(),
                                           attribute->getValue().getText());
        }
        return true;
    }
    bool endElement(const char*, void*) override {
        events.inText = false;
        return true;
    }
    void characters(const char* text, Krelthorn::int32 length, void*) override {
        if (length > 0) {
            run.append(text, static_cast<std::size_t>(length));
            return;
        }
        // The run is complete: a reference may have been cut between its pieces.
        FXmlNormalizedText normalized;
        normalized.flags = FXmlNormalizedText::kReplaceEntities;
        const Krelthorn::int32 out =
            normalizeText(normalized, run.data(), static_cast<Krelthorn::int32>(run.size()));
        events.addText(std::string(normalized.text, static_cast<std::size_t>(out)));
        run.clear();
    }
    void comment(const char* text, void*, bool lastPiece) override {
        piece += text;
        if (!lastPiece) return;
        events.comments.push_back(piece);
        piece.clear();
    }

    XmlReadBack events;

private:
    std::string run;
    std::string piece;
};

inline XmlReadBack readBackHand(const std::string& document) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->writeRaw(document.data(), static_cast<Krelthorn::int64>(document.size()));
    stream->rewind();
    XmlReadBackHandParser parser(stream.get());
    parser.events.ok = parser.parse(nullptr);
    if (!parser.events.ok) parser.events.error = parser.getErrorText();
    return parser.events;
}

}  // namespace TestSupport
