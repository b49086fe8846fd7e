#include "frame/source/storage/fattributexmlarchive.h"

#include <expat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "frame/source/base/cmbuffer.h"
#include "frame/source/base/fattrlist.h"
#include "frame/source/collect/fxmlparser2.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fxmlobject.h"
#include "platform/text/codepage.h"
#include "tests/support/tempfolder.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

// A storable object counting its live instances; it keeps its partner (a reference of
// its own) and restores it from the "partner" cell.
class AxmlTestItem : public CmObject {
    CM_DECLARE_CLASS(AxmlTestItem, CmObject)
public:
    static int alive;

    AxmlTestItem() { ++alive; }
    AxmlTestItem(const AxmlTestItem& other) : CmObject(other), value(other.value) { ++alive; }
    ~AxmlTestItem() override {
        if (partner) partner->releaseCount();
        --alive;
    }

    bool storeAttributes(FAttributes& attributes) override {
        if (refuse) return false;
        attributes.setInt("value", value);
        if (partner) attributes.setObject("partner", partner, false);
        return true;
    }
    bool restoreAttributes(FAttributes& attributes) override {
        attributes.getInt32("value", value);
        if (partner) partner->releaseCount();
        partner = attributes.getObject("partner");
        return true;
    }

    int32 value = 0;
    bool refuse = false;
    CmObject* partner = nullptr;
};
int AxmlTestItem::alive = 0;
CM_DEFINE_CLASS(AxmlTestItem, CmObject);

// A class a document may name where another was asked for.
class AxmlTestIntruder : public CmObject {
    CM_DECLARE_CLASS(AxmlTestIntruder, CmObject)
public:
    static int constructed;
    AxmlTestIntruder() { ++constructed; }
    AxmlTestIntruder(const AxmlTestIntruder& other) : CmObject(other) { ++constructed; }
    bool restoreAttributes(FAttributes&) override { return true; }
};
int AxmlTestIntruder::constructed = 0;
CM_DEFINE_CLASS(AxmlTestIntruder, CmObject);

std::string axmlWrite(FAttributes& node, const char* root = "Test", bool* ok = nullptr) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    FAttributeXmlArchive archive(stream.get(), true);
    const bool written = archive.write(root, node);
    if (ok) *ok = written;
    return std::string(static_cast<const char*>(stream->getData()),
                       static_cast<size_t>(stream->getSize()));
}

CmRef<FMemoryStream> axmlStreamOf(const std::string& text) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->writeRaw(text.data(), static_cast<int64>(text.size()));
    stream->rewind();
    return stream;
}

bool axmlRead(const std::string& text, FAttributes& node, const char* root = "Test") {
    CmRef<FMemoryStream> stream = axmlStreamOf(text);
    FAttributeXmlArchive archive(stream.get(), false);
    return archive.read(root, node);
}

std::vector<std::string> axmlLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "text after the last line end";
    return lines;
}

size_t axmlCount(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

}  // namespace

TEST(FAttributeXmlArchive, ExampleDocumentIsWrittenExactly) {
    CmRef<FAttributes> node(new FAttributes);
    node->setInt("a", 5);
    node->setStringChars("b", "x<y", true);
    bool ok = false;
    const std::string text = axmlWrite(*node, "Test", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(text,
              "<Test>\r\n"
              "   <int name=\"a\" value=\"5\"/>\r\n"
              "   <string name=\"b\" value=\"x&lt;y\"/>\r\n"
              "</Test>\r\n");
}

TEST(FAttributeXmlArchive, BytesAreEscapedAsAStandardReaderReadsThem) {
    struct Case {
        unsigned char byte;
        const char* form;
    } cases[] = {{'"', "&quot;"},   {'&', "&amp;"},   {'<', "&lt;"},    {'>', "&gt;"},
                 {'$', "&#x24;"},   {'^', "&#x5e;"},  {'`', "&#x60;"},  {'\n', "&#xa;"},
                 {'\r', "&#xd;"},   {'\t', "&#x9;"},  {0xA0, "&#xa0;"}, {0xFF, "&#xff;"},
                 {0xC1, "&#xc1;"},  {0xC2, "&#xc2;"},  {0xAD, "&#xad;"}, {0xC0, "&#xc0;"},
                 {0x80, "&#x80;"},  {0x01, "&#xf001;"}, {0x1F, "&#xf01f;"}, {'\'', "'"},
                 {'a', "a"},        {0x7F, "\x7F"}};
    for (const Case& c : cases) {
        CmRef<FAttributes> node(new FAttributes);
        const char text[2] = {static_cast<char>(c.byte), 0};
        node->setStringChars("s", text, true);
        const std::string expected =
            std::string("   <string name=\"s\" value=\"") + c.form + "\"/>";
        EXPECT_EQ(axmlLines(axmlWrite(*node))[1], expected) << "byte " << int(c.byte);
    }
}

TEST(FAttributeXmlArchive, EveryByteRoundTripsInNamesAndTexts) {
    std::string all;
    for (int byte = 1; byte < 256; ++byte)
        all += static_cast<char>(byte);
    CmRef<FAttributes> node(new FAttributes);
    node->setStringChars("all", all.c_str(), true);
    for (int byte = 1; byte < 256; ++byte) {
        const std::string name = "n" + std::string(1, static_cast<char>(byte));
        node->setStringChars(name.c_str(), name.c_str(), true);
    }
    node->queueString("list", all.c_str(), true);
    const std::string text = axmlWrite(*node);
    CmRef<FAttributes> back(new FAttributes);
    ASSERT_TRUE(axmlRead(text, *back));
    ASSERT_NE(back->getStringChars("all"), nullptr);
    EXPECT_EQ(std::string(back->getStringChars("all")), all);
    for (int byte = 1; byte < 256; ++byte) {
        const std::string name = "n" + std::string(1, static_cast<char>(byte));
        const char* value = back->getStringChars(name.c_str());
        ASSERT_NE(value, nullptr) << "byte " << byte;
        EXPECT_EQ(std::string(value), name) << "byte " << byte;
    }
    Krelthorn::String listed;
    ASSERT_TRUE(back->unqueueString("list", listed));
    EXPECT_EQ(std::string(listed.getText()), all);
}

TEST(FAttributeXmlArchive, NumbersRoundTripBitForBit) {
    const double doubles[] = {0.0,
                              -0.0,
                              0.1,
                              -1.0 / 3.0,
                              1e308,
                              -1e308,
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::denorm_min(),
                              -std::numeric_limits<double>::denorm_min(),
                              2.2250738585072009e-308,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    const int64 ints[] = {0, -1, std::numeric_limits<int64>::min(),
                          std::numeric_limits<int64>::max()};
    CmRef<FAttributes> node(new FAttributes);
    for (size_t i = 0; i < std::size(doubles); ++i) {
        node->setFloat(("f" + std::to_string(i)).c_str(), doubles[i]);
        node->queueFloat("floats", doubles[i]);
    }
    for (size_t i = 0; i < std::size(ints); ++i) {
        node->setInt(("i" + std::to_string(i)).c_str(), ints[i]);
        node->queueInt("ints", ints[i]);
    }
    CmRef<FAttributes> back(new FAttributes);
    ASSERT_TRUE(axmlRead(axmlWrite(*node), *back));
    for (size_t i = 0; i < std::size(doubles); ++i) {
        double member = 1.5, listed = 1.5;
        ASSERT_TRUE(back->getDouble(("f" + std::to_string(i)).c_str(), member));
        ASSERT_TRUE(back->unqueueFloat("floats", listed));
        EXPECT_EQ(std::memcmp(&member, &doubles[i], sizeof(double)), 0) << doubles[i];
        EXPECT_EQ(std::memcmp(&listed, &doubles[i], sizeof(double)), 0) << doubles[i];
    }
    for (size_t i = 0; i < std::size(ints); ++i) {
        int64 member = 7, listed = 7;
        ASSERT_TRUE(back->getInt64(("i" + std::to_string(i)).c_str(), member));
        ASSERT_TRUE(back->unqueueInt("ints", listed));
        EXPECT_EQ(member, ints[i]);
        EXPECT_EQ(listed, ints[i]);
    }
}

TEST(FAttributeXmlArchive, BlocksAreHexLinesOfThirtyTwoBytes) {
    unsigned char bytes[33];
    for (int i = 0; i < 33; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 0xA0);
    CmRef<FAttributes> node(new FAttributes);
    node->setBinary("blk", bytes, sizeof(bytes), true);
    node->setBinary("none", nullptr, 0, true);
    const std::vector<std::string> lines = axmlLines(axmlWrite(*node));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1], "   <bin name=\"blk\">");
    std::string first = "\t\t", second = "\t\t";
    char digits[3];
    for (int i = 0; i < 33; ++i) {
        std::snprintf(digits, sizeof(digits), "%02X", bytes[i]);
        (i < 32 ? first : second) += digits;
    }
    EXPECT_EQ(lines[2], first);
    EXPECT_EQ(lines[3], second);
    EXPECT_EQ(lines[4], "   </bin>");
    EXPECT_EQ(lines[5], "   <bin name=\"none\">");
    EXPECT_EQ(lines[6], "   </bin>");

    CmRef<FAttributes> back(new FAttributes);
    ASSERT_TRUE(axmlRead(axmlWrite(*node), *back));
    ASSERT_EQ(back->getBinarySize("blk"), 33);
    EXPECT_EQ(std::memcmp(back->getBinaryBuffer("blk"), bytes, 33), 0);
    EXPECT_EQ(back->getBinarySize("none"), 0);
}

TEST(FAttributeXmlArchive, HexContentSkipsWhiteSpaceAndDropsAnOddDigit) {
    struct Case {
        const char* content;
        std::vector<unsigned char> bytes;
    } cases[] = {{"0aFf10", {0x0A, 0xFF, 0x10}},
                 {"\t\t0A\r\n\t\tfF 1\n0", {0x0A, 0xFF, 0x10}},
                 {"0AFF1", {0x0A, 0xFF}},
                 {"", {}}};
    for (const Case& c : cases) {
        CmRef<FAttributes> back(new FAttributes);
        ASSERT_TRUE(
            axmlRead(std::string("<Test><bin name=\"b\">") + c.content + "</bin></Test>", *back))
            << c.content;
        ASSERT_EQ(back->getBinarySize("b"), static_cast<int32>(c.bytes.size())) << c.content;
        if (!c.bytes.empty()) {
            EXPECT_EQ(std::memcmp(back->getBinaryBuffer("b"), c.bytes.data(), c.bytes.size()), 0);
        }
    }
}

TEST(FAttributeXmlArchive, ListsRoundTripAndEmptyListsAreLeftOut) {
    CmRef<FAttributes> node(new FAttributes);
    node->queueInt("ints", 4);
    node->queueInt("ints", -9);
    node->queueString("texts", "a&b", true);
    CmRef<FAttributes> sub(new FAttributes);
    sub->setInt("x", 1);
    node->queueSubAttributes("subs", sub.detach());
    node->setObject("empty", new FIntList, true);
    const std::string text = axmlWrite(*node);
    EXPECT_EQ(text.find("empty"), std::string::npos);
    const std::vector<std::string> lines = axmlLines(text);
    EXPECT_EQ(lines[1], "   <list name=\"ints\" type=\"int\">");
    EXPECT_EQ(lines[2], "      <item value=\"4\"/>");

    CmRef<FAttributes> back(new FAttributes);
    ASSERT_TRUE(axmlRead(text, *back));
    EXPECT_EQ(back->getQueueCount("ints"), 2);
    int64 value = 0;
    ASSERT_TRUE(back->unqueueInt("ints", value));
    ASSERT_TRUE(back->unqueueInt("ints", value));
    EXPECT_EQ(value, -9);
    Krelthorn::String listed;
    ASSERT_TRUE(back->unqueueString("texts", listed));
    EXPECT_STREQ(listed.getText(), "a&b");
    CmRef<FAttributes> first(back->unqueueSubAttributes("subs"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->intValue("x"), 1);
}

TEST(FAttributeXmlArchive, SharedObjectIsDefinedOnceThenReferenced) {
    {
        CmRef<AxmlTestItem> item(new AxmlTestItem);
        item->value = 42;
        CmRef<FAttributes> node(new FAttributes);
        node->setObject("one", item.get(), false);
        node->setObject("two", item.get(), false);
        node->queueObject("many", item.get(), false);
        const std::string text = axmlWrite(*node);
        const std::string id = "1";  // numbered from 1 in the order met; never an address
        const std::vector<std::string> lines = axmlLines(text);
        EXPECT_EQ(lines[1], "   <obj class=\"AxmlTestItem\" name=\"one\" ID=\"" + id + "\">");
        EXPECT_EQ(lines[2], "      <int name=\"value\" value=\"42\"/>");
        EXPECT_EQ(lines[3], "   </obj>");
        EXPECT_EQ(lines[4], "   <obj name=\"two\" ID=\"" + id + "\"/>");
        EXPECT_EQ(lines[6], "      <item value=\"" + id + "\"/>");
        EXPECT_EQ(axmlCount(text, "class="), 1u);

        CmRef<FAttributes> back(new FAttributes);
        ASSERT_TRUE(axmlRead(text, *back));
        CmRef<CmObject> one(back->getObject("one", "AxmlTestItem"));
        CmRef<CmObject> two(back->getObject("two"));
        CmRef<CmObject> many(back->unqueueObject("many"));
        ASSERT_TRUE(one);
        EXPECT_EQ(one.get(), two.get());
        EXPECT_EQ(one.get(), many.get());
        EXPECT_EQ(static_cast<AxmlTestItem*>(one.get())->value, 42);
    }
    EXPECT_EQ(AxmlTestItem::alive, 0);
}

TEST(FAttributeXmlArchive, PlaceholderIdsNeverMeetLiveObjectIds) {
    {
        // A record read from some document under ID 1 and a live object: written
        // together, they keep two IDs, and both come back as themselves.
        auto* values = new FAttributes;
        values->setInt("value", 7);
        CmRef<AxmlTestItem> live(new AxmlTestItem);
        live->value = 9;
        CmRef<FAttributes> node(new FAttributes);
        node->setObject("live", live.get(), false);
        node->setObject("record", new FXmlInstance(1, "AxmlTestItem", values), true);
        node->setObject("again", live.get(), false);
        const std::string text = axmlWrite(*node);
        EXPECT_EQ(axmlCount(text, "ID=\"1\""), 2u);  // the live object's definition and reference
        EXPECT_EQ(axmlCount(text, "ID=\"2\""), 1u);  // the record

        CmRef<FAttributes> back(new FAttributes);
        ASSERT_TRUE(axmlRead(text, *back));
        CmRef<CmObject> readLive(back->getObject("live", "AxmlTestItem"));
        CmRef<CmObject> readRecord(back->getObject("record", "AxmlTestItem"));
        CmRef<CmObject> readAgain(back->getObject("again", "AxmlTestItem"));
        ASSERT_TRUE(readLive);
        ASSERT_TRUE(readRecord);
        EXPECT_EQ(readLive.get(), readAgain.get());
        EXPECT_NE(readLive.get(), readRecord.get());
        EXPECT_EQ(static_cast<AxmlTestItem*>(readLive.get())->value, 9);
        EXPECT_EQ(static_cast<AxmlTestItem*>(readRecord.get())->value, 7);
    }
    EXPECT_EQ(AxmlTestItem::alive, 0);
}

TEST(FAttributeXmlArchive, DeepObjectIsDeferredAndItsReferenceResolves) {
    {
        CmRef<AxmlTestItem> item(new AxmlTestItem);
        item->value = 8;
        CmRef<FAttributes> node(new FAttributes);
        FAttributes* level = node.get();
        for (int i = 1; i < 8; ++i) {
            auto* inner = new FAttributes;
            level->setObject("m", inner, true);
            level = inner;
        }
        level->setObject("deep", item.get(), false);
        const std::string text = axmlWrite(*node);
        const std::string id = "1";  // numbered from 1 in the order met; never an address
        const std::vector<std::string> lines = axmlLines(text);
        EXPECT_EQ(lines[8], std::string(24, ' ') + "<obj name=\"deep\" ID=\"" + id + "\"/>");
        const size_t close = 8 + 7;  // seven member end tags
        ASSERT_GT(lines.size(), close + 5);
        EXPECT_EQ(lines[close + 1], "");
        EXPECT_EQ(lines[close + 2], "   <obj class=\"AxmlTestItem\" ID=\"" + id + "\">");
        EXPECT_EQ(lines[close + 4], "   </obj>");
        EXPECT_EQ(lines[close + 5], "");
        EXPECT_EQ(lines.back(), "</Test>");

        CmRef<FAttributes> back(new FAttributes);
        ASSERT_TRUE(axmlRead(text, *back));
        FAttributes* found = back.get();
        for (int i = 1; i < 8 && found; ++i)
            found = found->getSubAttributes("m");
        ASSERT_NE(found, nullptr);
        CmRef<CmObject> made(found->getObject("deep", "AxmlTestItem"));
        ASSERT_TRUE(made);
        EXPECT_EQ(static_cast<AxmlTestItem*>(made.get())->value, 8);
    }
    EXPECT_EQ(AxmlTestItem::alive, 0);
}

TEST(FAttributeXmlArchive, ReaderRulesTable) {
    struct Case {
        const char* label;
        const char* text;
        bool accepted;
    } cases[] = {
        {"plain", "<Test><int name=\"a\" value=\"1\"/></Test>", true},
        {"wrong root", "<Other><int name=\"a\" value=\"1\"/></Other>", false},
        {"format element as root", "<int name=\"a\" value=\"1\"/>", true},
        {"unknown element", "<Test><long name=\"a\" value=\"1\"/></Test>", false},
        {"int without name", "<Test><int value=\"1\"/></Test>", true},
        {"int inside bin", "<Test><bin name=\"b\"><int name=\"a\" value=\"1\"/></bin></Test>",
         false},
        {"obj id 0", "<Test><obj class=\"AxmlTestItem\" name=\"o\" ID=\"0\"></obj></Test>", false},
        {"obj without id", "<Test><obj name=\"o\"/></Test>", false},
        {"obj without attributes", "<Test><obj/></Test>", false},
        {"reference without name", "<Test><obj ID=\"5\"/></Test>", false},
        {"member without name", "<Test><member></member></Test>", false},
        {"unknown list type", "<Test><list name=\"l\" type=\"x\"><item/></list></Test>", true},
        {"int item with content",
         "<Test><list name=\"l\" type=\"int\"><item value=\"1\"></item></list></Test>", false},
        {"obj item id 0", "<Test><list name=\"l\" type=\"obj\"><item value=\"0\"/></list></Test>",
         false},
        {"root in a plain read", "<Test><root name=\"r\" ID=\"3\"/></Test>", false},
        {"mismatched end tag", "<Test><member name=\"m\"></Test></member>", false},
        {"empty input", "", false},
        {"truncated", "<Test><member name=\"m\">", false},
    };
    for (const Case& c : cases) {
        CmRef<FAttributes> node(new FAttributes);
        EXPECT_EQ(axmlRead(c.text, *node), c.accepted) << c.label;
    }
}

TEST(FAttributeXmlArchive, UndefinedReferenceReadsAsNull) {
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(axmlRead("<Test><obj name=\"o\" ID=\"77\"/></Test>", *node));
    EXPECT_TRUE(node->hasAttribute("o"));
    CmRef<CmObject> made(node->getObject("o"));
    EXPECT_FALSE(made);
}

TEST(FAttributeXmlArchive, EntitiesAndCharacterReferencesDecode) {
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(axmlRead(
        "<Test><string name=\"s\" value=\"a&nl;b&cr;&#65;&#x42;&eacute;&apos;\"/></Test>", *node));
    EXPECT_STREQ(node->getStringChars("s"), "a\nb\rAB\xE9'");
    // Raw control bytes, as files written before hold them, read as they are.
    ASSERT_TRUE(axmlRead("<Test><string name=\"r\" value=\"\x01\t\x1F&#xf002;\"/></Test>", *node));
    EXPECT_STREQ(node->getStringChars("r"), "\x01\t\x1F\x02");
}

namespace {

// The events of a document as a reader hands them on: element names, and the
// attributes as "name=value" in the program's code page.
struct AxmlEvents {
    bool ok = false;
    std::string error;
    std::vector<std::string> elements;
    std::vector<std::string> attributes;
    bool lossy = false;
};

// expat alone, as any standard reader: no DTD, texts in UTF-8.
AxmlEvents axmlStandardRead(const std::string& text) {
    AxmlEvents events;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return events;
    XML_SetUserData(parser, &events);
    XML_SetStartElementHandler(parser, [](void* data, const char* name, const char** list) {
        auto* e = static_cast<AxmlEvents*>(data);
        e->elements.emplace_back(name);
        for (const char** a = list; *a; a += 2)
            e->attributes.push_back(std::string(a[0]) + "=" + a[1]);
    });
    events.ok =
        XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
    if (!events.ok) {
        events.error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                       std::to_string(XML_GetCurrentLineNumber(parser));
    }
    XML_ParserFree(parser);
    return events;
}

// The program's expat reader, its texts through the code page conversion.
class AxmlExpatHandler : public XmlHandler {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return 1; }
    Krelthorn::uint32 release() override { return 1; }
    void startElement(Krelthorn::IXmlParser*, const char* name, const char** list) override {
        events.elements.push_back(ansi(name));
        for (const char** a = list; *a; a += 2)
            events.attributes.push_back(ansi(a[0]) + "=" + ansi(a[1]));
    }
    std::string ansi(const char* utf8) {
        bool lossy = false;
        std::string text = Platform::utf8ToAnsi(utf8, &lossy);
        events.lossy = events.lossy || lossy;
        return text;
    }
    AxmlEvents events;
};

AxmlEvents axmlExpatRead(const std::string& text) {
    AxmlExpatHandler handler;
    CmRef<FMemoryStream> stream = axmlStreamOf(text);
    FXmlParser2 parser(&handler, nullptr);
    handler.events.ok = parser.parse(stream.get());
    return handler.events;
}

}  // namespace

TEST(FAttributeXmlArchive, EveryByteIsWellFormedAndReadsBackThroughBothReaders) {
    std::string all;
    for (int byte = 1; byte < 256; ++byte)
        all += static_cast<char>(byte);
    CmRef<FAttributes> node(new FAttributes);
    node->setStringChars(all.c_str(), all.c_str(), true);
    node->queueString("list", all.c_str(), true);
    std::vector<std::string> names;
    for (int byte = 1; byte < 256; ++byte) {
        names.push_back(std::string(1, static_cast<char>(byte)));
        node->setInt(names.back().c_str(), byte);
    }
    const std::string text = axmlWrite(*node);
    for (char c : text)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80u) << "no encoding declaration is written";

    const AxmlEvents standard = axmlStandardRead(text);
    ASSERT_TRUE(standard.ok) << standard.error;
    ASSERT_EQ(standard.elements.size(), 2u + 1 + 1 + names.size());

    // The program's expat reader gives back every byte of every name and value.
    const AxmlEvents read = axmlExpatRead(text);
    ASSERT_TRUE(read.ok);
    EXPECT_FALSE(read.lossy);
    std::vector<std::string> expected = {"name=" + all, "value=" + all, "name=list",
                                         "type=string", "value=" + all};
    for (int byte = 1; byte < 256; ++byte) {
        expected.push_back("name=" + names[static_cast<size_t>(byte - 1)]);
        expected.push_back("value=" + std::to_string(byte));
    }
    EXPECT_EQ(read.attributes, expected);

    // And so does the archive's own reader over the hand-written parser.
    CmRef<FAttributes> back(new FAttributes);
    ASSERT_TRUE(axmlRead(text, *back));
    ASSERT_NE(back->getStringChars(all.c_str()), nullptr);
    EXPECT_EQ(std::string(back->getStringChars(all.c_str())), all);
    Krelthorn::String listed;
    ASSERT_TRUE(back->unqueueString("list", listed));
    EXPECT_EQ(std::string(listed.getText()), all);
    for (int byte = 1; byte < 256; ++byte) {
        int64 value = 0;
        EXPECT_TRUE(back->getInt64(names[static_cast<size_t>(byte - 1)].c_str(), value)) << byte;
        EXPECT_EQ(value, byte);
    }
}

TEST(FAttributeXmlArchive, TabsAndLineEndsInValuesSurviveTheExpatReader) {
    const char* texts[] = {"a\tb", "\t", "line 1\nline 2", "cr\ronly", "crlf\r\nend", "\n\r\t \t"};
    for (const char* value : texts) {
        CmRef<FAttributes> node(new FAttributes);
        node->setStringChars("s", value, true);
        const std::string text = axmlWrite(*node);
        const AxmlEvents read = axmlExpatRead(text);
        ASSERT_TRUE(read.ok) << value;
        EXPECT_EQ(read.attributes, (std::vector<std::string>{"name=s", std::string("value=") + value}))
            << value;
        const AxmlEvents standard = axmlStandardRead(text);
        EXPECT_EQ(standard.attributes, read.attributes) << value;
    }
}

TEST(FAttributeXmlArchive, RootNamesWithEveryNameCharacterAreWellFormed) {
    // The root name is written as it is; the file has no encoding declaration, so the
    // bytes a name may hold are the ASCII name characters.
    for (int byte = 1; byte < 128; ++byte) {
        const char c = static_cast<char>(byte);
        const bool nameByte = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                              c == ':';
        if (!nameByte) continue;
        const std::string root = std::string("R") + c;
        CmRef<FAttributes> node(new FAttributes);
        node->setInt("i", byte);
        const std::string text = axmlWrite(*node, root.c_str());
        const AxmlEvents standard = axmlStandardRead(text);
        EXPECT_TRUE(standard.ok) << root << ": " << standard.error;
        EXPECT_EQ(axmlExpatRead(text).elements, (std::vector<std::string>{root, "int"}));
        CmRef<FAttributes> back(new FAttributes);
        ASSERT_TRUE(axmlRead(text, *back, root.c_str())) << root;
        int64 value = 0;
        EXPECT_TRUE(back->getInt64("i", value));
        EXPECT_EQ(value, byte);
    }
}

TEST(FAttributeXmlArchive, ReferenceCyclesNeitherRecurseNorLeak) {
    const char* documents[] = {
        // A refers to itself.
        "<Test><obj class=\"AxmlTestItem\" name=\"a\" ID=\"1\">"
        "<int name=\"value\" value=\"1\"/><obj name=\"partner\" ID=\"1\"/></obj></Test>",
        // A -> B -> A, B defined after the members.
        "<Test><obj class=\"AxmlTestItem\" name=\"a\" ID=\"1\">"
        "<obj name=\"partner\" ID=\"2\"/></obj>"
        "<obj class=\"AxmlTestItem\" ID=\"2\"><obj name=\"partner\" ID=\"1\"/></obj></Test>",
        // B nested inside A refers to A.
        "<Test><obj class=\"AxmlTestItem\" name=\"a\" ID=\"1\">"
        "<obj class=\"AxmlTestItem\" name=\"partner\" ID=\"2\"><obj name=\"partner\" ID=\"1\"/>"
        "</obj></obj></Test>",
    };
    for (const char* document : documents) {
        {
            CmRef<FAttributes> node(new FAttributes);
            ASSERT_TRUE(axmlRead(document, *node)) << document;
            CmRef<CmObject> a(node->getObject("a", "AxmlTestItem"));
            ASSERT_TRUE(a) << document;
        }
        EXPECT_EQ(AxmlTestItem::alive, 0) << document;
    }
}

TEST(FAttributeXmlArchive, DeepNestingFailsCleanly) {
    std::string text = "<Test>";
    for (int i = 0; i < 10000; ++i)
        text += "<member name=\"m\">";
    for (int i = 0; i < 10000; ++i)
        text += "</member>";
    text += "</Test>";
    CmRef<FAttributes> node(new FAttributes);
    EXPECT_FALSE(axmlRead(text, *node));

    std::string shallow = "<Test>";
    for (int i = 0; i < 100; ++i)
        shallow += "<member name=\"m\">";
    for (int i = 0; i < 100; ++i)
        shallow += "</member>";
    shallow += "</Test>";
    CmRef<FAttributes> fine(new FAttributes);
    EXPECT_TRUE(axmlRead(shallow, *fine));
}

TEST(FAttributeXmlArchive, RootObjectsRoundTrip) {
    {
        CmRef<AxmlTestItem> byReference(new AxmlTestItem);
        byReference->value = 11;
        CmRef<AxmlTestItem> inlineItem(new AxmlTestItem);
        inlineItem->value = 22;
        CmRef<FMemoryStream> stream(new FMemoryStream);
        FAttributeXmlArchive writer(stream.get(), true);
        EXPECT_EQ(writer.getMode(), 1);
        writer.addRootReference("ref", byReference.get());
        writer.addRootNode("node", inlineItem.get());
        ASSERT_TRUE(writer.writeWithRoots("Doc"));
        const std::string text(static_cast<const char*>(stream->getData()),
                               static_cast<size_t>(stream->getSize()));
        const std::string id = "1";  // the first object met
        const std::vector<std::string> lines = axmlLines(text);
        ASSERT_GE(lines.size(), 12u);
        EXPECT_EQ(lines[0], "<Doc>");
        EXPECT_EQ(lines[1], "   <rootObjects>");
        EXPECT_EQ(lines[2], "      <root name=\"ref\" ID=\"" + id + "\"/>");
        EXPECT_EQ(lines[3], "      <root name=\"node\">");
        EXPECT_EQ(lines[4], "         <int name=\"value\" value=\"22\"/>");
        EXPECT_EQ(lines[5], "      </root>");
        EXPECT_EQ(lines[6], "   </rootObjects>");
        EXPECT_EQ(lines[7], "");
        EXPECT_EQ(lines[8], "   <obj class=\"AxmlTestItem\" ID=\"" + id + "\">");

        stream->rewind();
        FAttributeXmlArchive reader(stream.get(), false);
        ASSERT_TRUE(reader.readWithRoots("Doc"));
        CmRef<CmObject> made(reader.getRootObject("ref", "AxmlTestItem"));
        ASSERT_TRUE(made);
        EXPECT_EQ(static_cast<AxmlTestItem*>(made.get())->value, 11);
        CmRef<AxmlTestItem> restored(new AxmlTestItem);
        EXPECT_TRUE(reader.restoreRoot("node", restored.get()));
        EXPECT_EQ(restored->value, 22);
        EXPECT_FALSE(reader.restoreRoot("missing", restored.get()));
        CmRef<CmObject> none(reader.getRootObject("missing"));
        EXPECT_FALSE(none);
    }
    EXPECT_EQ(AxmlTestItem::alive, 0);
}

TEST(FAttributeXmlArchive, RootOfAnotherClassIsNeverConstructed) {
    const std::string text =
        "<Doc><rootObjects><root name=\"r\" ID=\"9\"/></rootObjects>"
        "<obj class=\"AxmlTestIntruder\" ID=\"9\"></obj></Doc>";
    CmRef<FMemoryStream> stream = axmlStreamOf(text);
    FAttributeXmlArchive reader(stream.get(), false);
    ASSERT_TRUE(reader.readWithRoots("Doc"));
    const int before = AxmlTestIntruder::constructed;
    CmRef<CmObject> wrong(reader.getRootObject("r", "AxmlTestItem"));
    EXPECT_FALSE(wrong);
    EXPECT_EQ(AxmlTestIntruder::constructed, before);
    CmRef<CmObject> right(reader.getRootObject("r", "AxmlTestIntruder"));
    EXPECT_TRUE(right);
}

TEST(FAttributeXmlArchive, RefusalAndShortWriteFail) {
    {
        CmRef<AxmlTestItem> item(new AxmlTestItem);
        item->refuse = true;
        CmRef<FAttributes> node(new FAttributes);
        node->setObject("o", item.get(), false);
        bool ok = true;
        axmlWrite(*node, "Test", &ok);
        EXPECT_FALSE(ok);
    }
    EXPECT_EQ(AxmlTestItem::alive, 0);

    // A lent block that cannot grow takes only part of the document.
    char block[16];
    CmRef<FMemoryStream> small(new FMemoryStream(block, sizeof(block)));
    CmRef<FAttributes> node(new FAttributes);
    node->setStringChars("text", "a text longer than the sixteen bytes of the block", true);
    FAttributeXmlArchive archive(small.get(), true);
    EXPECT_FALSE(archive.write("Test", *node));
}

TEST(FAttributeXmlArchive, ObjectReadsItselfFromAStream) {
    {
        CmRef<FAttributes> node(new FAttributes);
        node->setInt("value", 5);
        CmRef<FMemoryStream> stream = axmlStreamOf(axmlWrite(*node, "Item"));
        CmRef<AxmlTestItem> item(new AxmlTestItem);
        EXPECT_TRUE(FAttributeXmlArchive::readObjectFromXmlStream(*stream, "Item", item.get()));
        EXPECT_EQ(item->value, 5);
        stream->rewind();
        EXPECT_FALSE(FAttributeXmlArchive::readObjectFromXmlStream(*stream, "Other", item.get()));
    }
    EXPECT_EQ(AxmlTestItem::alive, 0);
}

namespace {

// A private temporary folder, removed with its contents, and the names in it.
class AxmlTestFolder : public TestSupport::TempFolder {
public:
    AxmlTestFolder() : TestSupport::TempFolder("axml-test") {}
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(path()))
            found.push_back(entry.path().filename().string());
        return found;
    }
};

std::string axmlFileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(FAttributeXmlArchive, SettingsSaveReplacesWithoutLeavingABackup) {
    AxmlTestFolder folder;
    const std::string file = folder / "Prefs.xml";
    CmRef<FAttributes> first(new FAttributes);
    first->setInt("version", 1);
    ASSERT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(file, "Prefs", *first));
    CmRef<FAttributes> second(new FAttributes);
    second->setInt("version", 2);
    ASSERT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(file, "Prefs", *second));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"Prefs.xml"});
    CmRef<FAttributes> back(new FAttributes);
    ASSERT_TRUE(FAttributeXmlArchive::readAttributesFromXmlPath(file, "Prefs", *back));
    EXPECT_EQ(back->intValue("version"), 2);
}

TEST(FAttributeXmlArchive, FailedSettingsSaveKeepsTheOldFile) {
    AxmlTestFolder folder;
    const std::string file = folder / "Prefs.xml";
    CmRef<FAttributes> good(new FAttributes);
    good->setInt("version", 1);
    ASSERT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(file, "Prefs", *good));
    const std::string before = axmlFileText(file);
    {
        // An object that refuses to store itself: nothing may reach the disk.
        CmRef<AxmlTestItem> item(new AxmlTestItem);
        item->refuse = true;
        CmRef<FAttributes> bad(new FAttributes);
        bad->setObject("o", item.get(), false);
        EXPECT_FALSE(FAttributeXmlArchive::saveAttributesToXmlPath(file, "Prefs", *bad));
    }
    EXPECT_EQ(axmlFileText(file), before);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"Prefs.xml"});
    EXPECT_FALSE(FAttributeXmlArchive::saveAttributesToXmlPath(folder / "missing/Prefs.xml",
                                                               "Prefs", *good));
}

TEST(FAttributeXmlArchive, SettingsSaveInAReadOnlyFolderFailsAndKeepsTheOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    AxmlTestFolder folder;
    const std::string file = folder / "Prefs.xml";
    CmRef<FAttributes> node(new FAttributes);
    node->setInt("version", 1);
    ASSERT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(file, "Prefs", *node));
    const std::string before = axmlFileText(file);
    std::filesystem::permissions(
        folder.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    node->setInt("version", 2);
    EXPECT_FALSE(FAttributeXmlArchive::saveAttributesToXmlPath(file, "Prefs", *node));
    EXPECT_EQ(axmlFileText(file), before);
}

TEST(FAttributeXmlArchive, SettingsReadRefusesMissingAndTruncatedFiles) {
    AxmlTestFolder folder;
    const std::string file = folder / "Prefs.xml";
    CmRef<FAttributes> node(new FAttributes);
    EXPECT_FALSE(FAttributeXmlArchive::readAttributesFromXmlPath(file, "Prefs", *node));
    node->setInt("a", 1);
    node->setInt("b", 2);
    ASSERT_TRUE(FAttributeXmlArchive::saveAttributesToXmlPath(file, "Prefs", *node));
    const std::string whole = axmlFileText(file);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << whole.substr(0, whole.size() / 2);
    }
    CmRef<FAttributes> back(new FAttributes);
    EXPECT_FALSE(FAttributeXmlArchive::readAttributesFromXmlPath(file, "Prefs", *back));
}
