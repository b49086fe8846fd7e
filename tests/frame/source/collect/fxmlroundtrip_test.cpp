// Every byte of the code page through FXmlWriter and back: the file must be well-formed
// for a standard reader (expat itself, without the program's entity declarations), and
// both of the program's readers (the expat-based FXmlParser2, whose UTF-8 goes through
// the code page conversion, and the hand-written FXmlParser) must give back the bytes
// that were written, in attribute values, text, names and comments.

#include <expat.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frame/source/base/cmbuffer.h"
#include "frame/source/collect/fxmlparser.h"
#include "frame/source/collect/fxmlparser2.h"
#include "frame/source/collect/fxmlwriter.h"
#include "frame/source/storage/fmemorystream.h"
#include "platform/text/codepage.h"
#include "tests/support/xmlreadback.h"

namespace {

std::string xmlRoundTripAllBytes() {
    std::string bytes;
    for (int byte = 1; byte < 256; ++byte)
        bytes += static_cast<char>(byte);
    return bytes;
}

bool xmlRoundTripForbiddenControl(int byte) {
    return byte < 0x20 && byte != 0x09 && byte != 0x0A && byte != 0x0D;
}

std::string xmlRoundTripUtf8(std::uint32_t value) {
    std::string out;
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
    return out;
}

std::string xmlRoundTripTrim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string xmlRoundTripContent(FMemoryStream& stream) {
    return std::string(static_cast<const char*>(stream.getData()),
                       static_cast<std::size_t>(stream.getSize()));
}

// The comment text as writeComment writes it, worked out byte by byte: the control
// bytes and every byte from 0x80 in their escaped forms, the rest as it is.
std::string xmlRoundTripCommentForm(const std::string& text) {
    std::string form;
    char reference[16];
    for (char c : text) {
        const int byte = static_cast<unsigned char>(c);
        if (xmlRoundTripForbiddenControl(byte)) {
            std::snprintf(reference, sizeof(reference), "&#x%x;", 0xF000 + byte);
            form += reference;
        } else if (byte >= 0x80) {
            std::snprintf(reference, sizeof(reference), "&#x%x;", byte);
            form += reference;
        } else {
            form += c;
        }
    }
    return form;
}

// A comment as expat gives it: a CR inside it read as a line end.
std::string xmlRoundTripAsExpatReadsIt(std::string comment) {
    for (char& c : comment) {
        if (c == '\r') c = '\n';
    }
    return comment;
}

// The document of every byte: as an attribute value, as the text of the element "t"
// (escaped with xmlEscapeText and written raw, as a writer's user writes text) and as
// a comment.
std::string xmlRoundTripDocument(const std::string& bytes) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    FXmlWriter writer(stream.get(), FXmlWriter::kEscapeAttributes);
    const char* names[] = {"v"};
    const char* values[] = {bytes.c_str()};
    EXPECT_EQ(writer.startElement("r", 1, names, values, false), Krelthorn::kResultOk);
    EXPECT_EQ(writer.startElement("t", 0, nullptr, nullptr, false), Krelthorn::kResultOk);
    CmRef<CmBuffer> escaped(new CmBuffer);
    EXPECT_TRUE(xmlEscapeText(*escaped, bytes.c_str()));
    EXPECT_TRUE(escaped->getBuffer().append("", 1));
    EXPECT_EQ(writer.writeText(reinterpret_cast<const char*>(escaped->getData()), true),
              Krelthorn::kResultOk);
    EXPECT_EQ(writer.endElement("t"), Krelthorn::kResultOk);
    EXPECT_TRUE(writer.writeComment(bytes.c_str()));
    EXPECT_EQ(writer.endElement("r"), Krelthorn::kResultOk);
    return xmlRoundTripContent(*stream);
}

TEST(XmlRoundTrip, EveryByteIsWellFormedForAStandardReader) {
    const std::string bytes = xmlRoundTripAllBytes();
    const std::string document = xmlRoundTripDocument(bytes);
    // The writer's output is plain ASCII: no encoding declaration is needed.
    for (char c : document)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80u) << document;

    const TestSupport::XmlReadBack standard = TestSupport::readBackStandard(document);
    ASSERT_TRUE(standard.ok) << standard.error << "\n" << document;
    // What another reader sees: the control bytes as their private-use stand-ins, every
    // other byte as the character of the same number.
    std::string seen;
    for (char c : bytes) {
        const int byte = static_cast<unsigned char>(c);
        seen += xmlRoundTripUtf8(xmlRoundTripForbiddenControl(byte) ? 0xF000u + byte
                                                                    : static_cast<unsigned>(byte));
    }
    ASSERT_EQ(standard.attributes.size(), 1u);
    EXPECT_EQ(standard.attributes[0].second, seen);
    EXPECT_EQ(xmlRoundTripTrim(standard.text), seen);
    ASSERT_EQ(standard.comments.size(), 1u);
    EXPECT_EQ(standard.comments[0],
              xmlRoundTripAsExpatReadsIt(" " + xmlRoundTripCommentForm(bytes) + " "));
}

TEST(XmlRoundTrip, EveryByteComesBackThroughBothReaders) {
    const std::string bytes = xmlRoundTripAllBytes();
    const std::string document = xmlRoundTripDocument(bytes);
    const std::string comment = " " + xmlRoundTripCommentForm(bytes) + " ";
    struct Case {
        const char* reader;
        TestSupport::XmlReadBack events;
        std::string comment;
    };
    const Case cases[] = {
        {"expat reader", TestSupport::readBackExpat(document), xmlRoundTripAsExpatReadsIt(comment)},
        {"hand-written parser", TestSupport::readBackHand(document), comment},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.events.ok) << c.reader << ": " << c.events.error;
        EXPECT_FALSE(c.events.lossy) << c.reader;
        EXPECT_EQ(c.events.elements, (std::vector<std::string>{"r", "t"})) << c.reader;
        ASSERT_EQ(c.events.attributes.size(), 1u) << c.reader;
        EXPECT_EQ(c.events.attributes[0].second, bytes) << c.reader;
        EXPECT_EQ(xmlRoundTripTrim(c.events.text), bytes) << c.reader;
        EXPECT_EQ(c.events.comments, std::vector<std::string>{c.comment}) << c.reader;
    }
    // A comment keeps its references as text; a reader that wants the bytes decodes it
    // as it decodes text.
    FXmlNormalizedText decoded;
    decoded.flags = FXmlNormalizedText::kReplaceEntities;
    const std::string withoutLineEnds = xmlRoundTripCommentForm("\x01-\x80\x9F\xE9\xFF");
    const Krelthorn::int32 length = FXmlParser::normalizeText(
        decoded, withoutLineEnds.data(), static_cast<Krelthorn::int32>(withoutLineEnds.size()));
    EXPECT_EQ(std::string(decoded.text, static_cast<std::size_t>(length)),
              "\x01-\x80\x9F\xE9\xFF");
}

TEST(XmlRoundTrip, EachByteAloneComesBack) {
    // One byte per document, so that no neighbour hides a fault of the byte itself.
    for (int byte = 1; byte < 256; ++byte) {
        const std::string bytes = "a" + std::string(1, static_cast<char>(byte)) + "b";
        const std::string document = xmlRoundTripDocument(bytes);
        const TestSupport::XmlReadBack standard = TestSupport::readBackStandard(document);
        EXPECT_TRUE(standard.ok) << "byte " << byte << ": " << standard.error;
        for (const TestSupport::XmlReadBack& events :
             {TestSupport::readBackExpat(document), TestSupport::readBackHand(document)}) {
            ASSERT_TRUE(events.ok) << "byte " << byte << ": " << events.error;
            ASSERT_EQ(events.attributes.size(), 1u) << "byte " << byte;
            EXPECT_EQ(events.attributes[0].second, bytes) << "byte " << byte;
            EXPECT_EQ(xmlRoundTripTrim(events.text), bytes) << "byte " << byte;
        }
    }
}

// The bytes XML allows in a name after its first character, in an ISO-8859-1 document:
// the ASCII name characters and the Latin-1 letters and middle dot.
bool xmlRoundTripNameByte(int byte) {
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9')) {
        return true;
    }
    if (byte == '-' || byte == '.' || byte == '_' || byte == ':' || byte == 0xB7) return true;
    return byte >= 0xC0 && byte != 0xD7 && byte != 0xF7;
}

TEST(XmlRoundTrip, NamesKeepEveryByteNamesAllow) {
    // Names are written as they are: a user that puts code-page letters into names
    // declares the encoding in its first line.
    CmRef<FMemoryStream> stream(new FMemoryStream);
    std::vector<std::string> elementNames;
    std::vector<std::string> attributeNames;
    std::vector<std::string> values;
    {
        FXmlWriter writer(stream.get(), FXmlWriter::kEscapeAttributes);
        ASSERT_TRUE(writer.writeLine("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", 0));
        ASSERT_EQ(writer.startElement("r", 0, nullptr, nullptr, false), Krelthorn::kResultOk);
        for (int byte = 1; byte < 256; ++byte) {
            if (!xmlRoundTripNameByte(byte)) continue;
            const std::string c(1, static_cast<char>(byte));
            elementNames.push_back("n" + c);
            attributeNames.push_back("a" + c);
            values.push_back(c);
            const char* names[] = {attributeNames.back().c_str()};
            const char* texts[] = {values.back().c_str()};
            ASSERT_EQ(writer.startElement(elementNames.back().c_str(), 1, names, texts, true),
                      Krelthorn::kResultOk);
        }
        ASSERT_EQ(writer.endElement("r"), Krelthorn::kResultOk);
    }
    ASSERT_EQ(elementNames.size(), 26u * 2 + 10 + 5 + 62);
    const std::string document = xmlRoundTripContent(*stream);
    const TestSupport::XmlReadBack standard = TestSupport::readBackStandard(document);
    ASSERT_TRUE(standard.ok) << standard.error;
    EXPECT_EQ(standard.elements.size(), elementNames.size() + 1);

    std::vector<std::string> expectedElements{"r"};
    expectedElements.insert(expectedElements.end(), elementNames.begin(), elementNames.end());
    std::vector<std::pair<std::string, std::string>> expectedAttributes;
    for (std::size_t i = 0; i < attributeNames.size(); ++i)
        expectedAttributes.emplace_back(attributeNames[i], values[i]);
    for (const TestSupport::XmlReadBack& events :
         {TestSupport::readBackExpat(document), TestSupport::readBackHand(document)}) {
        ASSERT_TRUE(events.ok) << events.error;
        EXPECT_FALSE(events.lossy);
        EXPECT_EQ(events.elements, expectedElements);
        EXPECT_EQ(events.attributes, expectedAttributes);
    }
}

TEST(XmlRoundTrip, CommentsWithHyphensStayWellFormed) {
    struct Case {
        const char* text;
        const char* comment;  // as both readers give it back
    };
    const Case cases[] = {
        {"a -- b", " a - - b "},
        {"a--", " a- - "},
        {"--", " - - "},
        {"---x", " - - -x "},
        {"-a-", " -a- "},
        {"x-->y", " x- ->y "},
        {"<!--inner-->", " <!- -inner- -> "},
        {"a & <b> \"c\"", " a & <b> \"c\" "},
    };
    for (const Case& c : cases) {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        {
            FXmlWriter writer(stream.get(), 0);
            ASSERT_EQ(writer.startElement("r", 0, nullptr, nullptr, false), Krelthorn::kResultOk);
            ASSERT_TRUE(writer.writeComment(c.text));
            ASSERT_EQ(writer.endElement("r"), Krelthorn::kResultOk);
        }
        const std::string document = xmlRoundTripContent(*stream);
        const TestSupport::XmlReadBack standard = TestSupport::readBackStandard(document);
        ASSERT_TRUE(standard.ok) << c.text << ": " << standard.error << "\n" << document;
        EXPECT_EQ(standard.comments, std::vector<std::string>{c.comment}) << c.text;
        for (const TestSupport::XmlReadBack& events :
             {TestSupport::readBackExpat(document), TestSupport::readBackHand(document)}) {
            ASSERT_TRUE(events.ok) << c.text << ": " << events.error;
            EXPECT_EQ(events.comments, std::vector<std::string>{c.comment}) << c.text;
        }
    }
}

}  // namespace
