// Bytes from outside read by the hand-written XML parser, with options, buffering and
// the kind of stream picked by the last byte. No input may crash, overrun, loop for ever
// or hand out a text whose length disagrees with its terminator; attribute values must
// survive a round trip through the writer's escaping.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/collect/fxmlparser.h"
#include "frame/source/collect/fxmlwriter.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"

namespace {

void xmlParserFuzzCheck(bool condition) {
    if (!condition) std::abort();
}

// Records the first element's attributes and checks every event.
class XmlParserFuzzReader : public FXmlParser {
public:
    XmlParserFuzzReader(FStream* stream, bool buffered) : FXmlParser(stream, buffered) {}

    bool startElement(const char* name, const CmContainer& list, bool isEmpty, void*) override {
        xmlParserFuzzCheck(name != nullptr);
        if (!isEmpty) xmlParserFuzzCheck(std::strcmp(getCurrentElement().getText(), name) == 0);
        for (std::int32_t i = 0; i < list.getCount(); ++i) {
            const auto* attribute = static_cast<const FXmlAttribute*>(list.at(i));
            xmlParserFuzzCheck(attribute->getName().length() <= kMaxAttributeName);
            xmlParserFuzzCheck(attribute->getValue().length() <= kMaxAttributeValue);
            if (!sawElement) values.emplace_back(attribute->getValue().getText());
        }
        sawElement = true;
        return (++elements & 0xFFF) != 0;  // now and then a refusal
    }
    bool endElement(const char* name, void*) override {
        xmlParserFuzzCheck(name != nullptr);
        return true;
    }
    void characters(const char* text, Krelthorn::int32 length, void*) override {
        xmlParserFuzzCheck(length >= 0 && length < kTokenSize);
        xmlParserFuzzCheck(std::strlen(text) == static_cast<std::size_t>(length));
        FXmlNormalizedText normalized;
        normalized.flags = static_cast<std::uint32_t>(length) & 3u;
        const Krelthorn::int32 out = normalizeText(normalized, text, length);
        xmlParserFuzzCheck(out >= 0 && out <= length && normalized.text[out] == 0);
    }
    void comment(const char* text, void*, bool) override {
        xmlParserFuzzCheck(std::strlen(text) < static_cast<std::size_t>(kTokenSize));
    }

    bool sawElement = false;
    std::uint32_t elements = 0;
    std::vector<std::string> values;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    // The last byte also picks the mode, so that plain XML files serve as seeds.
    const std::uint8_t mode = data[size - 1];
    FuzzSupport::LentBytes bytes(data, size);
    // Bit 0x40: the bytes arrive as from an expanding compression stream, which cannot
    // go back (a seek back starts it again at 0).
    CmRef<FuzzSupport::ForwardOnlyStream> forward;
    FStream* stream = &bytes.getStream();
    if (mode & 0x40) {
        forward = CmRef<FuzzSupport::ForwardOnlyStream>(
            new FuzzSupport::ForwardOnlyStream(bytes.getStream()));
        stream = forward.get();
    }
    std::vector<std::string> values;
    {
        XmlParserFuzzReader reader(stream, (mode & 0x80) == 0);
        reader.setOptions(mode & 0x1F);
        const bool ok = reader.parse(nullptr);
        xmlParserFuzzCheck(ok == (reader.getError() == FXmlParser::kNoError));
        xmlParserFuzzCheck(reader.getErrorText() != nullptr);
        xmlParserFuzzCheck(reader.getLineText().length() > 0);
        const Krelthorn::int64 position = reader.tell();
        xmlParserFuzzCheck(position >= 0 &&
                           position <= static_cast<Krelthorn::int64>(bytes.size()));
        values = reader.values;
    }

    // Whatever the parser decoded, the writer's escaping gives back unchanged.
    if (values.empty()) return 0;
    CmRef<FMemoryStream> written(new FMemoryStream);
    {
        FXmlWriter writer(written.get(), FXmlWriter::kEscapeAttributes);
        std::vector<std::string> names;
        std::vector<const char*> namePointers;
        std::vector<const char*> valuePointers;
        for (std::size_t i = 0; i < values.size(); ++i)
            names.push_back("a" + std::to_string(i));
        for (std::size_t i = 0; i < values.size(); ++i) {
            namePointers.push_back(names[i].c_str());
            valuePointers.push_back(values[i].c_str());
        }
        xmlParserFuzzCheck(writer.startElement("e", static_cast<Krelthorn::int32>(values.size()),
                                               namePointers.data(), valuePointers.data(),
                                               true) == Krelthorn::kResultOk);
    }
    written->rewind();
    XmlParserFuzzReader again(written.get(), true);
    if (again.parse(nullptr)) {
        xmlParserFuzzCheck(again.values == values);
    } else {
        // Only an escaped value beyond the reader's limit may fail.
        xmlParserFuzzCheck(again.getError() == FXmlParser::kMalformed);
    }
    return 0;
}
