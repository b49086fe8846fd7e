// Random bytes as text values through the program's XML writers and back. The input is
// cut at its zero bytes into texts; each is written either by FXmlWriter as an
// attribute value, as element text and as a comment, or by the attribute tree writer as
// a string member and a list item (the last byte's low bit picks). Every file must be well-formed for expat alone (no DTD), and
// both of the program's readers must give back every text byte for byte.

#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmbuffer.h"
#include "frame/source/collect/fxmlparser.h"
#include "frame/source/collect/fxmlparser2.h"
#include "frame/source/collect/fxmlwriter.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"
#include "platform/text/codepage.h"

namespace {

void xmlRoundTripFuzzCheck(bool condition) {
    if (!condition) std::abort();
}

constexpr std::size_t kXmlRoundTripFuzzMaxTexts = 64;
// Longer texts are compared as attribute values only: the hand-written parser's text
// decoding works in an area of 4096 bytes.
constexpr std::size_t kXmlRoundTripFuzzMaxText = 2000;

// What a reader handed on: attribute values, texts of "t" elements, comments.
struct XmlRoundTripFuzzEvents {
    std::vector<std::string> values;
    std::vector<std::string> texts;
    std::vector<std::string> comments;
    std::string text;
    bool inText = false;
};

// Text of a "t" element: "[" + the text + "]" between the lines' layout.
std::string xmlRoundTripFuzzInner(const std::string& text) {
    const std::size_t first = text.find('[');
    const std::size_t last = text.rfind(']');
    xmlRoundTripFuzzCheck(first != std::string::npos && last != std::string::npos &&
                          first < last);
    for (std::size_t i = 0; i < first; ++i)
        xmlRoundTripFuzzCheck(std::strchr(" \t\r\n", text[i]) != nullptr);
    for (std::size_t i = last + 1; i < text.size(); ++i)
        xmlRoundTripFuzzCheck(std::strchr(" \t\r\n", text[i]) != nullptr);
    return text.substr(first + 1, last - first - 1);
}

// expat alone, as any standard reader: only whether the file is well-formed.
void xmlRoundTripFuzzStandard(const std::string& document) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return;
    const XML_Status status =
        XML_Parse(parser, document.data(), static_cast<int>(document.size()), XML_TRUE);
    XML_ParserFree(parser);
    xmlRoundTripFuzzCheck(status == XML_STATUS_OK);
}

class XmlRoundTripFuzzExpat : public XmlHandler {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return 1; }
    Krelthorn::uint32 release() override { return 1; }

    void startElement(Krelthorn::IXmlParser*, const char* name, const char** list) override {
        events.inText = std::strcmp(name, "t") == 0;
        events.text.clear();
        for (const char** a = list; *a; a += 2) {
            if (std::strcmp(a[0], "v") == 0 || std::strcmp(a[0], "value") == 0)
                events.values.push_back(ansi(a[1]));
        }
    }
    void endElement(Krelthorn::IXmlParser*, const char*) override {
        if (events.inText) events.texts.push_back(ansi(events.text));
        events.inText = false;
    }
    void characterData(Krelthorn::IXmlParser*, const char* text, Krelthorn::int32 length) override {
        if (events.inText) events.text.append(text, static_cast<std::size_t>(length));
    }
    void comment(Krelthorn::IXmlParser*, const char* text) override {
        events.comments.push_back(ansi(text));
    }

    static std::string ansi(const std::string& utf8) {
        bool lossy = false;
        std::string bytes = Platform::utf8ToAnsi(utf8, &lossy);
        xmlRoundTripFuzzCheck(!lossy);
        return bytes;
    }

    XmlRoundTripFuzzEvents events;
};

XmlRoundTripFuzzEvents xmlRoundTripFuzzExpat(const std::string& document) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->writeRaw(document.data(), static_cast<Krelthorn::int64>(document.size()));
    stream->rewind();
    XmlRoundTripFuzzExpat handler;
    FXmlParser2 parser(&handler, nullptr);
    xmlRoundTripFuzzCheck(parser.parse(stream.get()));
    return handler.events;
}

class XmlRoundTripFuzzHand : public FXmlParser {
public:
    explicit XmlRoundTripFuzzHand(FStream* stream) : FXmlParser(stream, true) {
        setOptions(kDeliverComments);
    }
    bool startElement(const char* name, const CmContainer& list, bool, void*) override {
        events.inText = std::strcmp(name, "t") == 0;
        events.text.clear();
        for (Krelthorn::int32 i = 0; i < list.getCount(); ++i) {
            const auto* attribute = static_cast<const FXmlAttribute*>(list.at(i));
            const char* key = attribute->getName().getText();
            if (std::strcmp(key, "v") == 0 || std::strcmp(key, "value") == 0)
                events.values.emplace_back(attribute->getValue().getText());
        }
        return true;
    }
    bool endElement(const char*, void*) override {
        if (events.inText) events.texts.push_back(events.text);
        events.inText = false;
        return true;
    }
    void characters(const char* text, Krelthorn::int32 length, void*) override {
        if (length > 0) {
            run.append(text, static_cast<std::size_t>(length));
            return;
        }
        FXmlNormalizedText normalized;
        normalized.flags = FXmlNormalizedText::kReplaceEntities;
        const Krelthorn::int32 out =
            normalizeText(normalized, run.data(), static_cast<Krelthorn::int32>(run.size()));
        if (events.inText) events.text.append(normalized.text, static_cast<std::size_t>(out));
        run.clear();
    }
    void comment(const char* text, void*, bool lastPiece) override {
        piece += text;
        if (!lastPiece) return;
        events.comments.push_back(piece);
        piece.clear();
    }

    XmlRoundTripFuzzEvents events;

private:
    std::string run;
    std::string piece;
};

XmlRoundTripFuzzEvents xmlRoundTripFuzzHand(const std::string& document) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->writeRaw(document.data(), static_cast<Krelthorn::int64>(document.size()));
    stream->rewind();
    XmlRoundTripFuzzHand parser(stream.get());
    xmlRoundTripFuzzCheck(parser.parse(nullptr));
    return parser.events;
}

std::string xmlRoundTripFuzzContent(FMemoryStream& stream) {
    return std::string(static_cast<const char*>(stream.getData()),
                       static_cast<std::size_t>(stream.getSize()));
}

void xmlRoundTripFuzzWriter(const std::vector<std::string>& texts) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    std::vector<std::string> shortTexts;
    {
        FXmlWriter writer(stream.get(), FXmlWriter::kEscapeAttributes);
        xmlRoundTripFuzzCheck(writer.startElement("r", 0, nullptr, nullptr, false) ==
                              Krelthorn::kResultOk);
        CmRef<CmBuffer> escaped(new CmBuffer);
        for (const std::string& text : texts) {
            const char* names[] = {"v"};
            const char* values[] = {text.c_str()};
            xmlRoundTripFuzzCheck(writer.startElement("a", 1, names, values, true) ==
                                  Krelthorn::kResultOk);
            if (text.size() > kXmlRoundTripFuzzMaxText) continue;
            shortTexts.push_back(text);
            escaped->getBuffer().reset();
            xmlRoundTripFuzzCheck(xmlEscapeText(*escaped, ("[" + text + "]").c_str()) &&
                                  escaped->getBuffer().append("", 1));
            xmlRoundTripFuzzCheck(writer.startElement("t", 0, nullptr, nullptr, false) ==
                                  Krelthorn::kResultOk);
            xmlRoundTripFuzzCheck(
                writer.writeText(reinterpret_cast<const char*>(escaped->getData()), true) ==
                Krelthorn::kResultOk);
            xmlRoundTripFuzzCheck(writer.endElement("t") == Krelthorn::kResultOk);
            xmlRoundTripFuzzCheck(writer.writeComment(text.c_str()));
        }
        xmlRoundTripFuzzCheck(writer.endElement("r") == Krelthorn::kResultOk);
    }
    const std::string document = xmlRoundTripFuzzContent(*stream);
    xmlRoundTripFuzzStandard(document);

    const XmlRoundTripFuzzEvents expat = xmlRoundTripFuzzExpat(document);
    const XmlRoundTripFuzzEvents hand = xmlRoundTripFuzzHand(document);
    xmlRoundTripFuzzCheck(expat.values == texts);
    xmlRoundTripFuzzCheck(hand.values == texts);
    xmlRoundTripFuzzCheck(expat.texts.size() == shortTexts.size());
    xmlRoundTripFuzzCheck(hand.texts.size() == shortTexts.size());
    for (std::size_t i = 0; i < shortTexts.size(); ++i) {
        xmlRoundTripFuzzCheck(xmlRoundTripFuzzInner(expat.texts[i]) == shortTexts[i]);
        xmlRoundTripFuzzCheck(xmlRoundTripFuzzInner(hand.texts[i]) == shortTexts[i]);
    }
    // Comments hold their text, not decoded; both readers agree on it (expat reads a
    // CR inside a comment as a line end).
    xmlRoundTripFuzzCheck(expat.comments.size() == hand.comments.size());
    for (std::size_t i = 0; i < hand.comments.size(); ++i) {
        std::string lineEnds = hand.comments[i];
        for (std::size_t k = 0; k < lineEnds.size(); ++k) {
            if (lineEnds[k] == '\r') {
                if (k + 1 < lineEnds.size() && lineEnds[k + 1] == '\n')
                    lineEnds.erase(k, 1);
                else
                    lineEnds[k] = '\n';
            }
        }
        xmlRoundTripFuzzCheck(expat.comments[i] == lineEnds);
    }
}

void xmlRoundTripFuzzArchive(const std::vector<std::string>& texts) {
    CmRef<FAttributes> node(new FAttributes);
    // The members first, then the list: the document holds the texts twice in order.
    for (std::size_t i = 0; i < texts.size(); ++i)
        node->setStringChars(("s" + std::to_string(i)).c_str(), texts[i].c_str(), true);
    for (const std::string& text : texts)
        node->queueString("list", text.c_str(), true);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FAttributeXmlArchive archive(stream.get(), true);
        xmlRoundTripFuzzCheck(archive.write("Test", *node));
    }
    const std::string document = xmlRoundTripFuzzContent(*stream);
    xmlRoundTripFuzzStandard(document);

    std::vector<std::string> expected = texts;
    expected.insert(expected.end(), texts.begin(), texts.end());
    xmlRoundTripFuzzCheck(xmlRoundTripFuzzExpat(document).values == expected);

    stream->rewind();
    CmRef<FAttributes> back(new FAttributes);
    FAttributeXmlArchive reader(stream.get(), false);
    xmlRoundTripFuzzCheck(reader.read("Test", *back));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const char* value = back->getStringChars(("s" + std::to_string(i)).c_str());
        xmlRoundTripFuzzCheck(value && texts[i] == value);
        Krelthorn::String listed;
        xmlRoundTripFuzzCheck(back->unqueueString("list", listed));
        xmlRoundTripFuzzCheck(texts[i] == listed.getText());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    std::vector<std::string> texts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != 0) {
            texts.back() += static_cast<char>(data[i]);
        } else if (texts.size() < kXmlRoundTripFuzzMaxTexts) {
            texts.emplace_back();
        }
    }
    // The last byte's low bit picks the writer (it stays part of the texts): one writer
    // per run keeps the runs short.
    if (data[size - 1] & 1)
        xmlRoundTripFuzzArchive(texts);
    else
        xmlRoundTripFuzzWriter(texts);
    return 0;
}
