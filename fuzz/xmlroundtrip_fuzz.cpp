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
#include "tests/support/xmlreadback.h"

namespace {

void xmlRoundTripFuzzCheck(bool condition) {
    if (!condition) std::abort();
}

constexpr std::size_t kXmlRoundTripFuzzMaxTexts = 64;
// Longer texts are compared as attribute values only: the hand-written parser's text
// decoding works in an area of 4096 bytes.
constexpr std::size_t kXmlRoundTripFuzzMaxText = 2000;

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
    xmlRoundTripFuzzCheck(TestSupport::readBackStandard(document).ok);
}

// One of the program's readers: it must read the file, and every text must have its
// place in the code page.
TestSupport::XmlReadBack xmlRoundTripFuzzRead(TestSupport::XmlReadBack events) {
    xmlRoundTripFuzzCheck(events.ok && !events.lossy);
    return events;
}

// The values of the attributes that carry texts ("v" of FXmlWriter's elements, "value"
// of the attribute tree's), in document order.
std::vector<std::string> xmlRoundTripFuzzValues(const TestSupport::XmlReadBack& events) {
    std::vector<std::string> values;
    for (const auto& [name, value] : events.attributes) {
        if (name == "v" || name == "value") values.push_back(value);
    }
    return values;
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

    const TestSupport::XmlReadBack expat = xmlRoundTripFuzzRead(TestSupport::readBackExpat(document));
    const TestSupport::XmlReadBack hand = xmlRoundTripFuzzRead(TestSupport::readBackHand(document));
    xmlRoundTripFuzzCheck(xmlRoundTripFuzzValues(expat) == texts);
    xmlRoundTripFuzzCheck(xmlRoundTripFuzzValues(hand) == texts);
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
    xmlRoundTripFuzzCheck(
        xmlRoundTripFuzzValues(xmlRoundTripFuzzRead(TestSupport::readBackExpat(document))) ==
        expected);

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
