#include "frame/source/collect/fxmlparser2.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/fhostclasses.h"
#include "frame/source/collect/fxmlwriter.h"
#include "frame/source/storage/fmemorystream.h"
#include "platform/text/codepage.h"

namespace {

// A memory stream that notes what each read returned.
class XmlParser2TestStream : public FMemoryStream {
public:
    explicit XmlParser2TestStream(const std::string& text) {
        writeRaw(text.data(), static_cast<Krelthorn::int64>(text.size()));
        rewind();
    }
    Krelthorn::int64 readRaw(void* buffer, Krelthorn::int64 count) override {
        const Krelthorn::int64 got = FMemoryStream::readRaw(buffer, count);
        reads.push_back(got);
        return got;
    }
    std::vector<Krelthorn::int64> reads;
};

// Records events; a name can be made to suspend or stop the parse.
class XmlParser2TestHandler : public XmlHandler {
public:
    Krelthorn::tresult queryInterface(const Krelthorn::TUID, void** obj) override {
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return static_cast<Krelthorn::uint32>(++references); }
    Krelthorn::uint32 release() override { return static_cast<Krelthorn::uint32>(--references); }

    void startElement(Krelthorn::IXmlParser* parser, const char* name,
                      const char** attributes) override {
        flushText();
        std::string entry = std::string("S ") + name;
        for (const char** a = attributes; *a; a += 2)
            entry += std::string(" ") + a[0] + "=" + a[1];
        note(entry);
        if (suspendAt == name) parser->suspend();
        if (stopAt == name) parser->stop();
    }
    void endElement(Krelthorn::IXmlParser*, const char* name) override {
        flushText();
        note(std::string("E ") + name);
    }
    void characterData(Krelthorn::IXmlParser*, const char* text, Krelthorn::int32 length) override {
        text_.append(text, static_cast<std::size_t>(length));
    }
    void comment(Krelthorn::IXmlParser*, const char* text) override {
        flushText();
        note(std::string("M ") + text);
    }
    void flushText() {
        if (!text_.empty()) note("C " + text_);
        text_.clear();
    }
    void note(const std::string& entry) {
        log.push_back(entry);
        readsAtEvent.push_back(stream ? stream->reads.size() : 0);
    }

    int references = 1;
    std::vector<std::string> log;
    std::vector<std::size_t> readsAtEvent;
    std::string suspendAt;
    std::string stopAt;
    XmlParser2TestStream* stream = nullptr;
    int depth = 0;
    int maxDepth = 0;

private:
    std::string text_;
};

using XmlParser2Log = std::vector<std::string>;

std::string xmlParser2TestErrorText(FXmlParser2& parser) {
    StringResult result;
    if (!parser.getErrorText(&result)) return "";
    return result.getString().getText();
}

struct XmlParser2TestRun {
    bool ok = false;
    XmlParser2Log log;
    std::string error;
};

XmlParser2TestRun xmlParser2TestParse(const std::string& text) {
    XmlParser2TestHandler handler;
    CmRef<XmlParser2TestStream> stream(new XmlParser2TestStream(text));
    XmlParser2TestRun run;
    {
        FXmlParser2 parser(&handler, nullptr);
        run.ok = parser.parse(stream.get());
        handler.flushText();
        run.error = xmlParser2TestErrorText(parser);
    }
    EXPECT_EQ(handler.references, 1);
    run.log = handler.log;
    return run;
}

TEST(XmlParser2, DocumentOfOneBlockIsFollowedByAnEmptyFinalBlock) {
    const std::string head = "<r>";
    const std::string tail = "</r>";
    const std::string text =
        head + std::string(FXmlParser2::kBlockSize - head.size() - tail.size(), 't') + tail;
    ASSERT_EQ(text.size(), 32768u);
    XmlParser2TestHandler handler;
    CmRef<XmlParser2TestStream> stream(new XmlParser2TestStream(text));
    FXmlParser2 parser(&handler, "UTF-8");
    EXPECT_TRUE(parser.parse(stream.get()));
    EXPECT_EQ(stream->reads, (std::vector<Krelthorn::int64>{32768, 0}));
    ASSERT_EQ(handler.log.size(), 3u);
    EXPECT_EQ(handler.log[1].size(), 2 + text.size() - 7);
    EXPECT_EQ(handler.log[2], "E r");
    EXPECT_EQ(xmlParser2TestErrorText(parser), "");
}

TEST(XmlParser2, FailuresReportExpatMessageAndLine) {
    struct Case {
        const char* label;
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"empty stream", "", "Xml Error: no element found \r\n Line: 1"},
        {"unclosed tag on line 2", "<a>\n<b</a>",
         "Xml Error: not well-formed (invalid token) \r\n Line: 2"},
        {"document cut short", "<a>\n\n<b>", "Xml Error: no element found \r\n Line: 3"},
        {"mismatched tag", "<a></b>", "Xml Error: mismatched tag \r\n Line: 1"},
        {"bad character reference", "<a>&#0;</a>",
         "Xml Error: reference to invalid character number \r\n Line: 1"},
        {"bare ampersand", "<a>&</a>", "Xml Error: not well-formed (invalid token) \r\n Line: 1"},
    };
    for (const Case& c : cases) {
        const XmlParser2TestRun run = xmlParser2TestParse(c.text);
        EXPECT_FALSE(run.ok) << c.label;
        EXPECT_EQ(run.error, c.error) << c.label;
    }
}

TEST(XmlParser2, JunkAfterTheRootLeavesTheStreamAtIt) {
    const std::string document = "<a>x</a>\n <!-- c --> <?pi x?>\t";
    for (const std::string prefix : {"", "RIFF...."}) {
        XmlParser2TestHandler handler;
        CmRef<XmlParser2TestStream> stream(
            new XmlParser2TestStream(prefix + document + "<b/>junk"));
        stream->seek(static_cast<Krelthorn::int64>(prefix.size()), Krelthorn::IBStream::kSeekSet);
        FXmlParser2 parser(&handler, nullptr);
        EXPECT_TRUE(parser.parse(stream.get())) << prefix;
        EXPECT_EQ(stream->tell(), static_cast<Krelthorn::int64>(prefix.size() + document.size()))
            << prefix;
        EXPECT_EQ(handler.log, (XmlParser2Log{"S a", "C x", "E a", "M  c "}));
    }
    // Text after the root is not "junk after document element" for expat but a
    // malformed token: the parse fails.
    const XmlParser2TestRun text = xmlParser2TestParse(document + "junk<b/>");
    EXPECT_FALSE(text.ok);
    EXPECT_EQ(text.error, "Xml Error: not well-formed (invalid token) \r\n Line: 2");
}

TEST(XmlParser2, SuspendAndResume) {
    XmlParser2TestHandler handler;
    CmRef<XmlParser2TestStream> stream(new XmlParser2TestStream("<a><b></b><c>t</c></a>"));
    handler.stream = stream.get();
    handler.suspendAt = "b";
    FXmlParser2 parser(&handler, nullptr);
    EXPECT_TRUE(parser.parse(stream.get()));
    EXPECT_EQ(handler.log, (XmlParser2Log{"S a", "S b"}));
    EXPECT_FALSE(parser.setEncoding("UTF-8"));  // refused while suspended
    parser.suspend();                           // already suspended
    EXPECT_EQ(parser.getErrorCode(), XML_ERROR_SUSPENDED);

    EXPECT_TRUE(parser.resume(stream.get()));
    handler.flushText();
    EXPECT_EQ(handler.log, (XmlParser2Log{"S a", "S b", "E b", "S c", "C t", "E c", "E a"}));
    // The rest of the first block came before anything more was read.
    EXPECT_EQ(handler.readsAtEvent[2], 1u);
    EXPECT_EQ(handler.readsAtEvent[5], 1u);
    EXPECT_FALSE(parser.resume(stream.get()));  // not suspended
    EXPECT_NE(xmlParser2TestErrorText(parser).find("parser not suspended"), std::string::npos);
}

TEST(XmlParser2, StopFromAHandlerAbortsTheParse) {
    XmlParser2TestHandler handler;
    CmRef<XmlParser2TestStream> stream(new XmlParser2TestStream("<a><b></b><c/></a>"));
    handler.stopAt = "b";
    FXmlParser2 parser(&handler, nullptr);
    EXPECT_FALSE(parser.parse(stream.get()));
    EXPECT_EQ(handler.log, (XmlParser2Log{"S a", "S b"}));
    EXPECT_EQ(xmlParser2TestErrorText(parser), "Xml Error: parsing aborted \r\n Line: 1");
    parser.stop();  // finished already
    EXPECT_EQ(parser.getErrorCode(), XML_ERROR_FINISHED);

    // A reset parser reads a new document.
    ASSERT_TRUE(parser.reset(nullptr));
    handler.stopAt.clear();
    handler.log.clear();
    CmRef<XmlParser2TestStream> next(new XmlParser2TestStream("<n>&eacute;</n>"));
    EXPECT_TRUE(parser.setEncoding("UTF-8"));
    EXPECT_TRUE(parser.parse(next.get()));
    handler.flushText();
    EXPECT_EQ(handler.log, (XmlParser2Log{"S n", "C \xC3\xA9", "E n"}));
}

TEST(XmlParser2, PrefixedNamesArriveUnchanged) {
    const XmlParser2TestRun run =
        xmlParser2TestParse("<x:r xmlns:x=\"urn:a\"><x:c y:z=\"1\"/></x:r>");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.log, (XmlParser2Log{"S x:r xmlns:x=urn:a", "S x:c y:z=1", "E x:c", "E x:r"}));
}

TEST(XmlParser2, TheProgramsEntitiesAreKnown) {
    struct Case {
        const char* label;
        std::string text;
        XmlParser2Log log;
    };
    const std::vector<Case> cases = {
        {"table names in attributes keep line ends",
         "<r a=\"&nl;&cr;&eacute;&Agrave;&half;&frac12;&dollar;&lt;&#x41;\"/>",
         {"S r a=\n\r\xC3\xA9\xC3\x81\xC2\xBD\xC2\xBD$<A", "E r"}},
        {"table names in text", "<r>&nl;&bsol;&#233;</r>", {"S r", "C \n\\\xC3\xA9", "E r"}},
        {"internal subset takes precedence",
         "<!DOCTYPE r [<!ENTITY nl \"NL\">]><r>&nl;&eacute;</r>",
         {"S r", "C NL\xC3\xA9", "E r"}},
        {"an external subset is never read",
         "<!DOCTYPE r SYSTEM \"/nonexistent/dravik.dtd\"><r>&eacute;</r>",
         {"S r", "C \xC3\xA9", "E r"}},
        {"external parameter entities read nothing more",
         "<!DOCTYPE r [<!ENTITY x \"X\"><!ENTITY % p SYSTEM \"p.ent\"> %p; %p;]>"
         "<r>&x;&eacute;</r>",
         {"S r", "C X\xC3\xA9", "E r"}},
        {"unknown names are skipped", "<r a=\"x&foo;y\">p&foo;q</r>", {"S r a=xy", "C pq", "E r"}},
    };
    for (const Case& c : cases) {
        const XmlParser2TestRun run = xmlParser2TestParse(c.text);
        EXPECT_TRUE(run.ok) << c.label << ": " << run.error;
        EXPECT_EQ(run.log, c.log) << c.label;
    }
}

// Writes one empty element whose attribute holds `value`, escaped with the table.
std::string xmlParser2TestWritten(const std::string& value) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    FXmlWriter writer(stream.get(), FXmlWriter::kEscapeAttributes);
    const char* names[] = {"v"};
    const char* values[] = {value.c_str()};
    EXPECT_EQ(writer.startElement("e", 1, names, values, true), Krelthorn::kResultOk);
    return std::string(static_cast<const char*>(stream->getData()),
                       static_cast<std::size_t>(stream->getSize()));
}

TEST(XmlParser2, EveryByteSurvivesTheWriterAndTheCodePage) {
    std::string value;
    for (int byte = 1; byte < 256; ++byte)
        value += static_cast<char>(byte);
    const XmlParser2TestRun run = xmlParser2TestParse(xmlParser2TestWritten(value));
    ASSERT_TRUE(run.ok) << run.error;
    ASSERT_EQ(run.log.size(), 2u);
    ASSERT_EQ(run.log[0].substr(0, 6), "S e v=");
    bool lossy = false;
    EXPECT_EQ(Platform::utf8ToAnsi(run.log[0].substr(6), &lossy), value);
    EXPECT_FALSE(lossy);
}

TEST(XmlParser2, ControlBytesAndC1ControlsArriveAsTheirBytes) {
    struct Case {
        const char* label;
        std::string text;
        XmlParser2Log log;
    };
    const std::vector<Case> cases = {
        {"stand-ins in an attribute", "<r a=\"&#xf001;x&#xF01F;\" b=\"&#xf009;&#xf00a;\"/>",
         {"S r a=\x01x\x1F b=\t\n", "E r"}},
        {"stand-ins in text", "<r>&#xf008;&#xf00b;</r>", {"S r", "C \x08\x0B", "E r"}},
        {"C1 controls become the code page's characters",
         "<r a=\"&#x80;&#x8a;&#x9f;\">&#x99;</r>",
         {"S r a=\xE2\x82\xAC\xC5\xA0\xC5\xB8", "C \xE2\x84\xA2", "E r"}},
        {"the five bytes the code page leaves free stay C1 controls",
         "<r>&#x81;&#x8d;&#x8f;&#x90;&#x9d;</r>",
         {"S r", "C \xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D", "E r"}},
        {"in comments too", "<r><!--\xC2\x80\xEF\x80\x81--></r>",
         {"S r", "M \xE2\x82\xAC\x01", "E r"}},
        {"neighbours of the mapped ranges are untouched",
         "<r a=\"&#xf000;&#xf020;&#x7f;&#xa0;&#x100;\"/>",
         {"S r a=\xEF\x80\x80\xEF\x80\xA0\x7F\xC2\xA0\xC4\x80", "E r"}},
        {"other attributes are kept as they are", "<r a=\"\xC3\xA9\" b=\"&#x80;\" c=\"z\"/>",
         {"S r a=\xC3\xA9 b=\xE2\x82\xAC c=z", "E r"}},
        // A file written before, with a raw control byte: expat refuses it, as XML does.
        {"raw control byte", "<r a=\"\x01\"/>", {}},
    };
    for (const Case& c : cases) {
        const XmlParser2TestRun run = xmlParser2TestParse(c.text);
        EXPECT_EQ(run.ok, !c.log.empty()) << c.label << ": " << run.error;
        if (c.log.empty()) continue;
        EXPECT_EQ(run.log, c.log) << c.label;
    }
}

TEST(XmlParser2, WrittenControlBytesComeBack) {
    for (int byte = 1; byte < 32; ++byte) {
        const std::string value(1, static_cast<char>(byte));
        const XmlParser2TestRun run = xmlParser2TestParse(xmlParser2TestWritten(value));
        ASSERT_TRUE(run.ok) << byte << ": " << run.error;
        EXPECT_EQ(run.log, (XmlParser2Log{"S e v=" + value, "E e"})) << byte;
    }
}

class XmlParser2DepthHandler : public XmlParser2TestHandler {
public:
    void startElement(Krelthorn::IXmlParser*, const char*, const char**) override {
        if (++depth > maxDepth) maxDepth = depth;
    }
    void endElement(Krelthorn::IXmlParser*, const char*) override { --depth; }
};

TEST(XmlParser2, DeepNestingIsParsed) {
    constexpr int kDepth = 100000;
    std::string text;
    text.reserve(kDepth * 8);
    for (int i = 0; i < kDepth; ++i)
        text += "<d>";
    for (int i = 0; i < kDepth; ++i)
        text += "</d>";
    XmlParser2DepthHandler handler;
    CmRef<XmlParser2TestStream> stream(new XmlParser2TestStream(text));
    FXmlParser2 parser(&handler, nullptr);
    EXPECT_TRUE(parser.parse(stream.get())) << xmlParser2TestErrorText(parser);
    EXPECT_EQ(handler.maxDepth, kDepth);
    EXPECT_EQ(handler.depth, 0);
}

TEST(XmlParser2, HandlerReferencesAndNullHandler) {
    XmlParser2TestHandler first;
    XmlParser2TestHandler second;
    {
        FXmlParser2 parser(&first, nullptr);
        EXPECT_EQ(first.references, 2);
        parser.setHandler(&second);
        EXPECT_EQ(first.references, 1);
        EXPECT_EQ(second.references, 2);
        parser.setHandler(nullptr);
        EXPECT_EQ(second.references, 1);
        CmRef<XmlParser2TestStream> stream(new XmlParser2TestStream("<a>t<!--c--></a>"));
        EXPECT_TRUE(parser.parse(stream.get()));
        EXPECT_FALSE(parser.parse(nullptr));
    }
    EXPECT_TRUE(first.log.empty());
    EXPECT_TRUE(second.log.empty());
}

TEST(XmlParser2, CreatedByIdentifier) {
    Krelthorn::FUnknown* made = createInstanceByUid(Krelthorn::IXmlParser::iid);
    ASSERT_NE(made, nullptr);
    auto* parser = static_cast<Krelthorn::IXmlParser*>(made);
    XmlParser2TestHandler handler;
    parser->setHandler(&handler);
    CmRef<XmlParser2TestStream> stream(new XmlParser2TestStream("<a/>"));
    EXPECT_TRUE(parser->parse(stream.get()));
    StringResult text;
    EXPECT_FALSE(parser->getErrorText(&text));
    void* again = nullptr;
    ASSERT_EQ(parser->queryInterface(Krelthorn::IXmlParser::iid, &again), Krelthorn::kResultOk);
    EXPECT_EQ(again, static_cast<void*>(parser));
    EXPECT_EQ(parser->release(), 1u);
    EXPECT_EQ(parser->release(), 0u);
    EXPECT_EQ(handler.references, 1);
    EXPECT_EQ(handler.log, (XmlParser2Log{"S a", "E a"}));
}

}  // namespace
