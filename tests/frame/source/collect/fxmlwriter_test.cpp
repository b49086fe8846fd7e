#include "frame/source/collect/fxmlwriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmbuffer.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/storage/fmemorystream.h"

namespace {

std::string xmlWriterTestContent(FMemoryStream& stream) {
    return std::string(static_cast<const char*>(stream.getData()),
                       static_cast<std::size_t>(stream.getSize()));
}

// One attribute on an empty element, escaped with the table.
std::string xmlWriterTestEscaped(const std::string& value, std::uint32_t options) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    FXmlWriter writer(stream.get(), options);
    const char* names[] = {"v"};
    const char* values[] = {value.c_str()};
    EXPECT_EQ(writer.startElement("e", 1, names, values, true), Krelthorn::kResultOk);
    return xmlWriterTestContent(*stream);
}

TEST(XmlWriter, SmallTreeGivesExactLines) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    FXmlWriter writer(stream.get(), 0);
    const char* names[] = {"x"};
    const char* values[] = {"1"};
    EXPECT_EQ(writer.startElement("a", 0, nullptr, nullptr, false), Krelthorn::kResultOk);
    EXPECT_EQ(writer.startElement("b", 1, names, values, true), Krelthorn::kResultOk);
    EXPECT_EQ(writer.getDepth(), 1);
    EXPECT_EQ(writer.endElement("a"), Krelthorn::kResultOk);
    EXPECT_EQ(xmlWriterTestContent(*stream), "<a>\r\n\t<b x=\"1\"/>\r\n</a>\r\n");
    EXPECT_EQ(writer.getDepth(), 0);
}

TEST(XmlWriter, NestedElementsIndentByDepth) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    FXmlWriter writer(stream.get(), 0);
    writer.startElement("a", 0, nullptr, nullptr, false);
    writer.startElement("b", 0, nullptr, nullptr, false);
    writer.startElement("c", 0, nullptr, nullptr, true);
    EXPECT_TRUE(writer.writeComment("  note \t"));
    EXPECT_EQ(writer.writeText("x\n\ny", true), Krelthorn::kResultOk);
    writer.endElement("b");
    writer.endElement("a");
    EXPECT_EQ(
        xmlWriterTestContent(*stream),
        "<a>\r\n\t<b>\r\n\t\t<c/>\r\n\t\t<!-- note -->\r\n\t\tx\r\n\t\ty\r\n\t</b>\r\n</a>\r\n");
}

TEST(XmlWriter, EscapeOptionWritesPredefinedEntitiesAndReferences) {
    struct Case {
        const char* value;
        const char* written;
    };
    const Case cases[] = {
        {"&", "&amp;"},
        {"\"", "&quot;"},
        {"<>", "&lt;&gt;"},
        // Table entries whose names XML does not predefine: the reference of the byte,
        // which needs no DTD.
        {"\xE9", "&#xe9;"},
        {"\n", "&#xa;"},
        {"\r", "&#xd;"},
        {"$^`", "&#x24;&#x5e;&#x60;"},
        {"\xC0\xC1\xC2\xC3", "&#xc0;&#xc1;&#xc2;&#xc3;"},
        {"\xBD", "&#xbd;"},
        {"\xA0\xFF", "&#xa0;&#xff;"},
        {"\x96", "&#x96;"},
        {"\x80\x9F\xAD", "&#x80;&#x9f;&#xad;"},  // no entries: numeric, lower case
        {"'\\!#%()*+,-./:;=?@[]_{|}~\x7F", "'\\!#%()*+,-./:;=?@[]_{|}~\x7F"},  // not escaped
        {"\t", "&#x9;"},  // a conforming reader would read a bare tab as a blank
        // Control bytes XML cannot hold: their private-use stand-ins.
        {"\x01\x08\x0B\x0C\x0E\x1F", "&#xf001;&#xf008;&#xf00b;&#xf00c;&#xf00e;&#xf01f;"},
        {"plain text", "plain text"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xmlWriterTestEscaped(c.value, FXmlWriter::kEscapeAttributes),
                  std::string("<e v=\"") + c.written + "\"/>\r\n")
            << "value " << c.value;
    }
}

TEST(XmlWriter, CommentsCarryNoHyphenPairAndNoRawControlOrHighByte) {
    struct Case {
        const char* text;
        const char* written;
    };
    const Case cases[] = {
        {"a -- b", "<!-- a - - b -->"},
        {"---", "<!-- - - - -->"},
        {" x- ", "<!-- x- -->"},
        {"caf\xE9 \x01\x1F", "<!-- caf&#xe9; &#xf001;&#xf01f; -->"},
        {"a\tb\nc", "<!-- a\tb\nc -->"},
        {"<&>\"$", "<!-- <&>\"$ -->"},
    };
    for (const Case& c : cases) {
        CmRef<FMemoryStream> stream(new FMemoryStream);
        FXmlWriter writer(stream.get(), 0);
        EXPECT_TRUE(writer.writeComment(c.text));
        EXPECT_EQ(xmlWriterTestContent(*stream), std::string(c.written) + "\r\n") << c.text;
    }
}

TEST(XmlWriter, WithoutEscapeOptionValuesAreCopied) {
    EXPECT_EQ(xmlWriterTestEscaped("a&\"\xE9", 0), "<e v=\"a&\"\xE9\"/>\r\n");
}

TEST(XmlWriter, EmptyAttributeLeftOutOnlyWithOptionOne) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    const char* names[] = {"a", "b", "c"};
    const char* values[] = {"", "2", nullptr};
    {
        FXmlWriter writer(stream.get(), FXmlWriter::kSkipEmptyAttributes);
        writer.startElement("e", 3, names, values, true);
    }
    {
        FXmlWriter writer(stream.get(), 0);
        writer.startElement("e", 3, names, values, true);
    }
    EXPECT_EQ(xmlWriterTestContent(*stream), "<e b=\"2\"/>\r\n<e a=\"\" b=\"2\" c=\"\"/>\r\n");
}

TEST(XmlWriter, MismatchedEndElementIsRefusedWithoutWriting) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    FXmlWriter writer(stream.get(), 0);
    writer.startElement("a", 0, nullptr, nullptr, false);
    writer.startElement("b", 0, nullptr, nullptr, false);
    const Krelthorn::int64 before = stream->getSize();
    EXPECT_EQ(writer.endElement("a"), Krelthorn::kResultFalse);
    EXPECT_EQ(writer.endElement("B"), Krelthorn::kResultFalse);  // exact bytes
    EXPECT_EQ(writer.endElement(nullptr), Krelthorn::kResultFalse);
    EXPECT_EQ(stream->getSize(), before);
    EXPECT_EQ(writer.getDepth(), 2);
    EXPECT_EQ(writer.endElement("b"), Krelthorn::kResultOk);
    EXPECT_EQ(writer.endElement("a"), Krelthorn::kResultOk);
    EXPECT_EQ(writer.endElement("a"), Krelthorn::kResultFalse);  // nothing open
    EXPECT_EQ(xmlWriterTestContent(*stream), "<a>\r\n\t<b>\r\n\t</b>\r\n</a>\r\n");
}

TEST(XmlWriter, TextNeedsRawFlagAndDropsEmptyPieces) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    FXmlWriter writer(stream.get(), 0);
    EXPECT_EQ(writer.writeText("x", false), Krelthorn::kResultFalse);
    EXPECT_EQ(stream->getSize(), 0);
    EXPECT_EQ(writer.writeText("\nx\n\ny\n", true), Krelthorn::kResultOk);
    EXPECT_TRUE(writer.writeComment(" \t\r\n "));
    EXPECT_TRUE(writer.writeLine("", 3));
    EXPECT_EQ(xmlWriterTestContent(*stream), "x\r\ny\r\n");
}

TEST(XmlWriter, WithoutStreamWritesFailButKeepTheStack) {
    FXmlWriter writer(nullptr, 0);
    EXPECT_EQ(writer.startElement("a", 0, nullptr, nullptr, false), Krelthorn::kResultFalse);
    EXPECT_EQ(writer.getDepth(), 1);
    EXPECT_EQ(writer.startElement("b", 0, nullptr, nullptr, true), Krelthorn::kResultFalse);
    EXPECT_EQ(writer.getDepth(), 1);
    EXPECT_EQ(writer.endElement("a"), Krelthorn::kResultFalse);
    EXPECT_EQ(writer.getDepth(), 0);
    EXPECT_FALSE(writer.writeLine("x", 0));
    EXPECT_EQ(writer.writeText("x", true), Krelthorn::kResultFalse);
}

TEST(XmlWriter, ShortWriteFails) {
    char block[8];
    CmRef<FMemoryStream> stream(new FMemoryStream(block, sizeof(block)));
    FXmlWriter writer(stream.get(), 0);
    EXPECT_EQ(writer.startElement("abc", 0, nullptr, nullptr, true), Krelthorn::kResultOk);
    EXPECT_EQ(writer.startElement("toolongforthis", 0, nullptr, nullptr, true),
              Krelthorn::kResultFalse);
}

TEST(XmlWriter, SetStreamTakesOnlyStreams) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    CmRef<CmBuffer> other(new CmBuffer);
    FXmlWriter writer(nullptr, 0);
    EXPECT_EQ(writer.setStream(static_cast<CmObject*>(stream.get())), Krelthorn::kResultOk);
    EXPECT_EQ(writer.getStream(), stream.get());
    EXPECT_EQ(stream->getRefCount(), 2);
    EXPECT_EQ(writer.setStream(other.get()), Krelthorn::kResultOk);
    EXPECT_EQ(writer.getStream(), nullptr);
    EXPECT_EQ(stream->getRefCount(), 1);
    EXPECT_EQ(other->getRefCount(), 1);
}

TEST(XmlWriter, CreatedByIdentifierEscapes) {
    Krelthorn::FUnknown* made = createInstanceByUid(Krelthorn::IXmlWriter::iid);
    ASSERT_NE(made, nullptr);
    auto* writer = static_cast<Krelthorn::IXmlWriter*>(made);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    writer->setStream(static_cast<CmObject*>(stream.get()));
    const char* names[] = {"v"};
    const char* values[] = {"&"};
    EXPECT_EQ(writer->startElement("e", 1, names, values, true), Krelthorn::kResultOk);
    EXPECT_EQ(xmlWriterTestContent(*stream), "<e v=\"&amp;\"/>\r\n");
    void* again = nullptr;
    ASSERT_EQ(writer->queryInterface(Krelthorn::IXmlWriter::iid, &again), Krelthorn::kResultOk);
    EXPECT_EQ(again, static_cast<void*>(writer));
    EXPECT_EQ(writer->release(), 1u);
    EXPECT_EQ(writer->release(), 0u);
    EXPECT_EQ(stream->getRefCount(), 1);
}

TEST(XmlEntityTable, OrderAndSpecialEntries) {
    const XmlEntity* table = xmlEntityTable();
    ASSERT_EQ(xmlEntityCount(), 129);
    EXPECT_STREQ(table[0].name, "quot");
    EXPECT_STREQ(table[13].name, "plus");
    EXPECT_STREQ(table[14].name, "comma");
    EXPECT_STREQ(table[32].name, "nl");
    EXPECT_STREQ(table[33].name, "cr");
    EXPECT_EQ(table[34].byte, 160);
    EXPECT_EQ(table[xmlEntityCount() - 1].byte, 255);
    for (std::int32_t i = 0; i < xmlEntityCount(); ++i) {
        EXPECT_NE(table[i].byte, 173);
        EXPECT_NE(table[i].byte, 192);
        EXPECT_STRNE(table[i].name, "Acirc");
        EXPECT_EQ(table[i].escaped,
                  table[i].byte >= 160 || std::strchr("\"&<>$^`\n\r", table[i].byte))
            << table[i].name;
    }
    EXPECT_EQ(xmlEntityByte("half", 4), 189);
    EXPECT_EQ(xmlEntityByte("frac12", 6), 189);
    EXPECT_EQ(xmlEntityByte("Agrave", 6), 193);
    EXPECT_EQ(xmlEntityByte("Aacute", 6), 194);
    EXPECT_EQ(xmlEntityByte("bsol", 4), 92);
    EXPECT_EQ(xmlEntityByte("Acirc", 5), 0);
    EXPECT_EQ(xmlEntityByte("amp;", 3), 38);  // the length decides, not a terminator
    EXPECT_EQ(xmlEntityByte("AMP", 3), 0);    // case matters
    EXPECT_EQ(xmlEntityByte("am", 2), 0);
}

TEST(XmlEntityTable, CharacterNumbersAboveByteRangeUseTheCodePage) {
    EXPECT_EQ(xmlCharacterByte(0x41), 0x41);
    EXPECT_EQ(xmlCharacterByte(0x96), 0x96);
    EXPECT_EQ(xmlCharacterByte(0xFF), 0xFF);
    EXPECT_EQ(xmlCharacterByte(0x20AC), 0x80);  // euro sign
    EXPECT_EQ(xmlCharacterByte(0x2122), 0x99);  // trade mark sign
    EXPECT_EQ(xmlCharacterByte(0x0152), 0x8C);  // OE ligature
    EXPECT_EQ(xmlCharacterByte(0xF001), 0x01);  // the stand-ins of the control bytes
    EXPECT_EQ(xmlCharacterByte(0xF01F), 0x1F);
    EXPECT_EQ(xmlCharacterByte(0xF000), '?');
    EXPECT_EQ(xmlCharacterByte(0xF020), '?');
    EXPECT_EQ(xmlCharacterByte(0x0100), '?');
    EXPECT_EQ(xmlCharacterByte(0x1F600), '?');
    EXPECT_EQ(xmlCharacterByte(0xFFFFFFFFu), '?');
}

TEST(XmlEntityTable, DeclarationsCoverEveryNonPredefinedName) {
    const std::string declarations = xmlEntityDeclarations();
    EXPECT_NE(declarations.find("<!ENTITY nl \"&#38;#10;\">"), std::string::npos);
    EXPECT_NE(declarations.find("<!ENTITY Agrave \"&#38;#193;\">"), std::string::npos);
    EXPECT_EQ(declarations.find("ENTITY amp "), std::string::npos);
    std::size_t lines = 0;
    for (char c : declarations)
        lines += c == '\n';
    EXPECT_EQ(lines, static_cast<std::size_t>(xmlEntityCount() - 5));
}

TEST(XmlEscapeText, AppendsToTheBuffer) {
    CmRef<CmBuffer> buffer(new CmBuffer);
    ASSERT_TRUE(buffer->getBuffer().appendChars("x="));
    ASSERT_TRUE(xmlEscapeText(*buffer, "a<b\xE9\x85'"));
    ASSERT_TRUE(xmlEscapeText(*buffer, nullptr));
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(buffer->getData()), buffer->getFilledLength()),
        "x=a&lt;b&#xe9;&#x85;'");
}

}  // namespace
