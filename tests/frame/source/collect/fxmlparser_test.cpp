#include "frame/source/collect/fxmlparser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmbuffer.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/collect/fxmlwriter.h"
#include "frame/source/storage/fmemorystream.h"

namespace {

// Writes every event as one line of the log.
class XmlParserTestRecorder : public FXmlParser {
public:
    XmlParserTestRecorder(FStream* stream, bool buffered) : FXmlParser(stream, buffered) {}

    bool startElement(const char* name, const CmContainer& list, bool isEmpty,
                      void* context) override {
        std::string entry = std::string("S ") + name;
        for (std::int32_t i = 0; i < list.getCount(); ++i) {
            const auto* attribute = static_cast<const FXmlAttribute*>(list.at(i));
            entry += std::string(" ") + attribute->getName().getText() + "=" +
                     attribute->getValue().getText();
        }
        if (isEmpty) entry += " /";
        log.push_back(entry);
        contexts.push_back(context);
        if (refuse == name) return false;
        return true;
    }
    bool endElement(const char* name, void* context) override {
        log.push_back(std::string("E ") + name);
        contexts.push_back(context);
        return true;
    }
    void characters(const char* text, Krelthorn::int32 length, void*) override {
        EXPECT_EQ(static_cast<std::size_t>(length), std::strlen(text));
        log.push_back("C " + std::string(text, static_cast<std::size_t>(length)));
    }
    void comment(const char* text, void*, bool lastPiece) override {
        log.push_back(std::string("M ") + text + (lastPiece ? " |" : " +"));
    }

    std::vector<std::string> log;
    std::vector<void*> contexts;
    std::string refuse;
};

CmRef<FMemoryStream> xmlParserTestStream(const std::string& text) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->writeRaw(text.data(), static_cast<Krelthorn::int64>(text.size()));
    stream->rewind();
    return stream;
}

// Delivers a text the way a stream that expands compressed data does: it cannot go
// back, so a seek back starts again at the beginning (counted). It stops delivering
// after ten times the text, so that a reader that keeps starting again ends instead of
// reading for ever.
class XmlParserTestForwardStream : public FStream {
public:
    explicit XmlParserTestForwardStream(const std::string& text)
        : inner(xmlParserTestStream(text)),
          limit(10 * static_cast<Krelthorn::int64>(text.size())) {}

    Krelthorn::int64 readRaw(void* bytes, Krelthorn::int64 count) override {
        if (count > limit - delivered) count = limit - delivered;
        if (count <= 0) return 0;
        const Krelthorn::int64 got = inner->readRaw(bytes, count);
        if (got > 0) delivered += got;
        return got;
    }
    Krelthorn::int64 writeRaw(const void*, Krelthorn::int64) override { return 0; }
    Krelthorn::int64 seek(Krelthorn::int64 offset, Krelthorn::int32 mode) override {
        const Krelthorn::int64 here = inner->tell();
        Krelthorn::int64 target = mode == kSeekSet ? offset : mode == kSeekCur ? here + offset : -1;
        if (target < here) {
            ++restarts;
            target = 0;
        }
        return inner->seek(target, kSeekSet);
    }
    Krelthorn::int64 tell() override { return inner->tell(); }
    using FStream::seek;
    using FStream::tell;
    void rewind() override { seek(0, kSeekSet); }
    Krelthorn::int64 getBytesLeft() override { return -1; }

    CmRef<FMemoryStream> inner;
    Krelthorn::int64 limit;
    Krelthorn::int64 delivered = 0;
    int restarts = 0;
};

struct XmlParserTestRun {
    bool ok = false;
    Krelthorn::int32 error = 0;
    std::vector<std::string> log;
    int restarts = 0;  // seeks back of a forward-only stream
};

XmlParserTestRun xmlParserTestParse(const std::string& text, std::uint32_t options = 0,
                                    bool buffered = true, bool forwardOnly = false) {
    CmRef<FStream> stream(forwardOnly ? static_cast<FStream*>(new XmlParserTestForwardStream(text))
                                      : xmlParserTestStream(text).detach());
    XmlParserTestRecorder parser(stream.get(), buffered);
    parser.setOptions(options);
    XmlParserTestRun run;
    run.ok = parser.parse(nullptr);
    run.error = parser.getError();
    run.log = parser.log;
    if (forwardOnly)
        run.restarts = static_cast<XmlParserTestForwardStream*>(stream.get())->restarts;
    return run;
}

using XmlLog = std::vector<std::string>;

TEST(XmlParser, GoldenEventLogs) {
    struct Case {
        const char* label;
        std::string text;
        std::uint32_t options;
        XmlLog log;
    };
    const std::vector<Case> cases = {
        {"empty element with attribute", "<a x=\"1\"/>", 0, {"S a x=1 /"}},
        {"text before content takes nested markup",
         "<a>t<b/>m</a>",
         0,
         {"S a", "C t<b/>m", "C ", "E a"}},
        {"element holding element holding text",
         "<a>\r\n\t<b>x</b>\n</a>",
         0,
         {"S a", "S b", "C x", "C ", "E b", "E a"}},
        {"end tag compared over the open name", "<a>x</ab>", 0, {"S a", "C x", "C ", "E a"}},
        {"nested comment skipped", "<r><!-- a <!-- b --> c --></r>", 0, {"S r", "E r"}},
        {"nested comment delivered",
         "<r><!-- a <!-- b --> c --></r>",
         FXmlParser::kDeliverComments,
         {"S r", "M  a <!-- b --> c  |", "E r"}},
        {"nested opener ends the piece",
         "<r><!-- a <!-- b --> c --></r>",
         FXmlParser::kDeliverComments | FXmlParser::kFlatComments,
         {"S r", "M  a  |", "M  b  |", "C c -->", "C ", "E r"}},
        {"empty comment", "<!----><r/>", FXmlParser::kDeliverComments, {"M  |", "S r /"}},
        {"cdata and doctype skipped",
         "<?xml version=\"1.0\" encoding='UTF-8'?>\n"
         "<!DOCTYPE r [ <!ENTITY x \">\"> <!ELEMENT r ANY> ]>\n"
         "<r><![CDATA[<x> ]] > ]]></r>",
         0,
         {"S r", "E r"}},
        {"empty cdata section", "<r><![CDATA[]]></r>", 0, {"S r", "E r"}},
        {"unclosed element at end of input", "<a><b>\n", 0, {"S a", "S b"}},
        {"text at top level before the root", "hello<r/>", 0, {"C hello", "C ", "S r /"}},
        {"attributes across lines and both quotes",
         "<a\r\n  x='1 \"q\"'\ty = \"2\" />",
         0,
         {"S a x=1 \"q\" y=2 /"}},
        {"backslash protects a quote with option 2",
         "<a x=\"1\\\"2\"/>",
         FXmlParser::kBackslashInQuotes,
         {"S a x=1\\\"2 /"}},
        {"blanks stay in text with option 8",
         "<a>  x </a>",
         FXmlParser::kBlanksInText,
         {"S a", "C   x ", "C ", "E a"}},
        {"blanks are their own token without option 8",
         "<a>  x </a>",
         0,
         {"S a", "C x ", "C ", "E a"}},
        {"lone less-than inside text", "<a>1 < 2</a>", 0, {"S a", "C 1 < 2", "C ", "E a"}},
    };
    // Read back by one byte at a time, the parser gives back bytes of an earlier read at
    // every lookahead; a forward-only stream must not be asked to go back for them.
    for (const Case& c : cases) {
        for (bool buffered : {true, false}) {
            for (bool forwardOnly : {false, true}) {
                const XmlParserTestRun run =
                    xmlParserTestParse(c.text, c.options, buffered, forwardOnly);
                const std::string how = std::string(buffered ? " buffered" : " unbuffered") +
                                        (forwardOnly ? " forward-only" : "");
                EXPECT_TRUE(run.ok) << c.label << how << " error " << run.error;
                EXPECT_EQ(run.log, c.log) << c.label << how;
                EXPECT_EQ(run.restarts, 0) << c.label << how;
            }
        }
    }
}

TEST(XmlParser, MalformedInputEndsInTheRightErrorState) {
    struct Case {
        const char* label;
        std::string text;
        Krelthorn::int32 error;
    };
    const std::vector<Case> cases = {
        {"open comment", "<a><!-- x", FXmlParser::kUnexpectedEnd},
        {"open nested comment", "<!-- a <!-- b -->", FXmlParser::kUnexpectedEnd},
        {"open cdata", "<a><![CDATA[x]]", FXmlParser::kUnexpectedEnd},
        {"cut cdata opener", "<a><![CDA", FXmlParser::kUnexpectedEnd},
        {"open doctype", "<!DOCTYPE a [ > ", FXmlParser::kUnexpectedEnd},
        {"text cut off", "<a>text", FXmlParser::kUnexpectedEnd},
        {"text cut off by NUL", std::string("<a>te\0xt</a>", 12), FXmlParser::kUnexpectedEnd},
        {"declaration over two lines", "<?xml version=\"1.0\"\n?><a/>", FXmlParser::kMalformed},
        {"end tag without element", "</a>", FXmlParser::kMalformed},
        {"wrong end tag", "<a></b>", FXmlParser::kMalformed},
        {"blank inside end tag", "<a></a >", FXmlParser::kMalformed},
        {"unquoted value", "<a x=1/>", FXmlParser::kMalformed},
        {"attribute without value", "<a x/>", FXmlParser::kMalformed},
        {"start tag cut off", "<a x=\"1\"", FXmlParser::kMalformed},
        {"value cut off", "<a x=\"1", FXmlParser::kMalformed},
        {"name of 48 characters", "<a " + std::string(48, 'n') + "=\"1\"/>",
         FXmlParser::kMalformed},
        {"value over the limit",
         "<a x=\"" + std::string(FXmlParser::kMaxAttributeValue + 1, 'v') + "\"/>",
         FXmlParser::kMalformed},
        {"unknown markup declaration", "<!ELEMENT a ANY>", FXmlParser::kMalformed},
        {"single dash comment", "<!-x-->", FXmlParser::kMalformed},
    };
    for (const Case& c : cases) {
        for (bool forwardOnly : {false, true}) {
            const XmlParserTestRun run = xmlParserTestParse(c.text, 0, true, forwardOnly);
            EXPECT_FALSE(run.ok) << c.label << forwardOnly;
            EXPECT_EQ(run.error, c.error) << c.label << forwardOnly;
        }
    }
    const XmlParserTestRun longest =
        xmlParserTestParse("<a " + std::string(47, 'n') + "=\"" + std::string(2047, 'v') + "\"/>");
    EXPECT_TRUE(longest.ok);
    ASSERT_EQ(longest.log.size(), 1u);
}

TEST(XmlParser, LongAttributeValuesReadWhole) {
    // A text the program's own writers put into one attribute reads back whole, with its
    // references decoded, however far past the read buffer it runs.
    std::string value;
    for (int i = 0; i < 20000; ++i)
        value += (i % 7 == 0) ? "&amp;" : "v";
    std::string decoded;
    for (int i = 0; i < 20000; ++i)
        decoded += (i % 7 == 0) ? '&' : 'v';
    const XmlParserTestRun run = xmlParserTestParse("<a x=\"" + value + "\"/>");
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.log.size(), 1u);
    EXPECT_EQ(run.log[0], "S a x=" + decoded + " /");
}

TEST(XmlParser, ErrorAndLineTexts) {
    CmRef<FMemoryStream> stream = xmlParserTestStream("<a>\n<b>\r\n<!-- x");
    XmlParserTestRecorder parser(stream.get(), true);
    EXPECT_FALSE(parser.parse(nullptr));
    EXPECT_STREQ(parser.getErrorText(), "Unexpected end of file!");
    EXPECT_STREQ(parser.getLineText().getText(), "Line 3");

    const std::pair<Krelthorn::int32, const char*> texts[] = {
        {0, ""},
        {1, "Xml data malformed!"},
        {2, "Unexpected tag or invalid attributes!"},
        {3, "Unexpected end of file!"},
        {4, "Not enough actual attributes in tag!"},
        {5, "Unexpected Tag!"},
        {6, ""},
    };
    for (const auto& [state, text] : texts) {
        parser.setError(state);
        EXPECT_STREQ(parser.getErrorText(), text);
    }
}

TEST(XmlParser, LineEndsInsideCommentsCountButNotInText) {
    CmRef<FMemoryStream> stream =
        xmlParserTestStream("<a x=\"1\n2\">t\n\nu</a>\n<!--\r\n\n\r-->\n<![CDATA[\n]]>\n</b>");
    XmlParserTestRecorder parser(stream.get(), false);
    EXPECT_FALSE(parser.parse(nullptr));
    EXPECT_EQ(parser.getError(), FXmlParser::kMalformed);
    EXPECT_STREQ(parser.getLineText().getText(), "Line 7");
}

TEST(XmlParser, RefusingHandlerStopsWithStateTwo) {
    CmRef<FMemoryStream> stream = xmlParserTestStream("<a><b/><c/></a>");
    XmlParserTestRecorder parser(stream.get(), true);
    parser.refuse = "b";
    int context = 0;
    EXPECT_FALSE(parser.parse(&context));
    EXPECT_EQ(parser.getError(), FXmlParser::kRefused);
    EXPECT_EQ(parser.log, (XmlLog{"S a", "S b /"}));
    EXPECT_EQ(parser.contexts, (std::vector<void*>{&context, &context}));
    EXPECT_STREQ(parser.getCurrentElement().getText(), "a");
}

TEST(XmlParser, AttributeReferences) {
    struct Case {
        const char* value;
        std::string decoded;
    };
    const std::vector<Case> cases = {
        {"&lt;&#x41;&foo;", "<A&foo;"},
        {"&half;&frac12;&Agrave;", "\xBD\xBD\xC1"},
        {"&nl;&cr;&#233;&#xe9;&amp;amp;", "\n\r\xE9\xE9&amp;"},
        {"&#x20AC;&#8364;&#x2122;", "\x80\x80\x99"},   // beyond 255: the code page's byte
        {"&#x100;&#x1F600;&#xFFFFFFFFFFFF;", "???"},   // not in the code page
        {"&#xf001;&#xF01F;&#61453;", "\x01\x1F\x0D"},  // control bytes' stand-ins
        {"&#xf000;&#xf020;", "??"},
        {"&#0;&#x;&#;&;&#x41&amp", "&#0;&#x;&#;&;&#x41&amp"},  // left as they are
        {"&#X41;&AMP;", "&#X41;&AMP;"},
        {"a & b; c", "a & b; c"},
    };
    for (const Case& c : cases) {
        const XmlParserTestRun run = xmlParserTestParse(std::string("<e v=\"") + c.value + "\"/>");
        ASSERT_TRUE(run.ok) << c.value;
        EXPECT_EQ(run.log, (XmlLog{"S e v=" + c.decoded + " /"})) << c.value;
    }
}

TEST(XmlParser, EntityReferencesInTextAreKept) {
    const XmlParserTestRun run = xmlParserTestParse("<e>&lt;&#x41;</e>");
    EXPECT_EQ(run.log, (XmlLog{"S e", "C &lt;&#x41;", "C ", "E e"}));
}

TEST(XmlParser, NormalizeText) {
    struct Case {
        std::uint32_t flags;
        const char* text;
        const char* result;
    };
    const Case cases[] = {
        {0, "  a\r\n\t b\n\rc\r\rd", "a\nb\nc\n\nd"},
        {FXmlNormalizedText::kLineEndsAsBlanks, " a\nb ", "a b "},
        {FXmlNormalizedText::kReplaceEntities, "&lt;&#x41;&foo;&#8364;", "<A&foo;\x80"},
        {FXmlNormalizedText::kReplaceEntities, "&#x0000000041;&amp x;", "&#x0000000041;&amp x;"},
        {0, "&lt;", "&lt;"},
    };
    for (const Case& c : cases) {
        FXmlNormalizedText result;
        result.flags = c.flags;
        const Krelthorn::int32 length = FXmlParser::normalizeText(
            result, c.text, static_cast<Krelthorn::int32>(std::strlen(c.text)));
        EXPECT_EQ(std::string(result.text, static_cast<std::size_t>(length)), c.result) << c.text;
        EXPECT_EQ(result.text[length], 0);
    }
    // The output area is never overrun.
    const std::string huge(3 * FXmlNormalizedText::kCapacity, 'x');
    FXmlNormalizedText result;
    const Krelthorn::int32 length =
        FXmlParser::normalizeText(result, huge.data(), static_cast<Krelthorn::int32>(huge.size()));
    EXPECT_EQ(length, FXmlNormalizedText::kCapacity - 1);
}

TEST(XmlParser, LongTextAndCommentsArriveInPieces) {
    const std::string text(5000, 't');
    const std::string note(5000, 'n');
    const XmlParserTestRun run =
        xmlParserTestParse("<a><!--" + note + "-->" + text + "</a>", FXmlParser::kDeliverComments);
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.log.size(), 7u);
    EXPECT_EQ(run.log[1], "M " + std::string(4094, 'n') + " +");
    EXPECT_EQ(run.log[2], "M " + std::string(906, 'n') + " |");
    EXPECT_EQ(run.log[3], "C " + std::string(4095, 't'));
    EXPECT_EQ(run.log[4], "C " + std::string(905, 't'));
    EXPECT_EQ(run.log[5], "C ");
    EXPECT_EQ(run.log[6], "E a");
}

TEST(XmlParser, EndTagOfTextFirstContentAcrossBufferBoundaries) {
    // The end tag falls on every position around the 2048-byte refill.
    for (std::size_t pad = 2030; pad < 2060; ++pad) {
        const std::string text(pad, 'p');
        const XmlParserTestRun run = xmlParserTestParse("<abc>" + text + "<x/></abc>");
        ASSERT_TRUE(run.ok) << pad;
        EXPECT_EQ(run.log, (XmlLog{"S abc", "C " + text + "<x/>", "C ", "E abc"})) << pad;
    }
}

TEST(XmlParser, MarkupInTextAcrossBufferBoundariesOfAForwardOnlyStream) {
    // Inside text-first content every "<" is looked at for the element's own end tag; a
    // look that crosses the 2048-byte refill gives back bytes of the previous fill. The
    // stream cannot go back for them: asked to, it would start again at its beginning
    // and the parser would read the document again and again.
    struct Case {
        const char* label;
        std::string markup;  // put on every position around the refill
        std::string tail;
    };
    const std::vector<Case> cases = {
        {"other end tag", "</item>", "x"},
        {"start tag", "<item>", "x"},
        {"end tag sharing the start of the name", "</lis>", "x"},
        {"end tag differing in the last letter", "</lisz>", "x"},
        {"lone less-than", "< ", "x"},
        {"garbage after a less-than", "<\xe7\x9f\xc3\x96tem>", "x"},
    };
    for (const Case& c : cases) {
        for (std::size_t pad = 2030; pad < 2060; ++pad) {
            const std::string text = std::string(pad, 'p') + c.markup + c.tail;
            for (bool buffered : {true, false}) {
                const XmlParserTestRun run =
                    xmlParserTestParse("<list>" + text + "</list>", 0, buffered, true);
                ASSERT_TRUE(run.ok) << c.label << " " << pad << " error " << run.error;
                EXPECT_EQ(run.log, (XmlLog{"S list", "C " + text, "C ", "E list"}))
                    << c.label << " " << pad;
                EXPECT_EQ(run.restarts, 0) << c.label << " " << pad;
            }
        }
    }
}

TEST(XmlParser, EndTagLookCutOffByTheEndOfAForwardOnlyStream) {
    // The end tag's lookahead stops at the end of the input; what it read is given back
    // from bytes kept by the parser, so the text ends as cut off and nothing is read twice.
    const std::string text = std::string(2045, 'p') + "</li";
    const XmlParserTestRun run = xmlParserTestParse("<list>" + text, 0, true, true);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.error, FXmlParser::kUnexpectedEnd);
    EXPECT_EQ(run.log, (XmlLog{"S list"}));
    EXPECT_EQ(run.restarts, 0);
}

// Notes the stream position of the next unread byte when the text arrives.
class XmlParserTestTeller : public FXmlParser {
public:
    using FXmlParser::FXmlParser;
    void characters(const char*, Krelthorn::int32, void*) override {
        if (positions.empty()) positions.push_back(tell());
    }
    std::vector<Krelthorn::int64> positions;
};

TEST(XmlParser, TellCountsGivenBackBytesOfAnEarlierFill) {
    // The text stops before its end tag, whose look may have run into the next fill:
    // the next unread byte is then the end tag's "<", however the bytes were split.
    for (bool forwardOnly : {false, true}) {
        for (std::size_t pad = 2035; pad < 2050; ++pad) {
            const std::string document = "<r>" + std::string(pad, 'p') + "</r>";
            CmRef<FStream> stream(
                forwardOnly ? static_cast<FStream*>(new XmlParserTestForwardStream(document))
                            : xmlParserTestStream(document).detach());
            XmlParserTestTeller parser(stream.get(), true);
            ASSERT_TRUE(parser.parse(nullptr)) << pad;
            EXPECT_EQ(parser.positions,
                      (std::vector<Krelthorn::int64>{static_cast<Krelthorn::int64>(3 + pad)}))
                << pad;
            EXPECT_EQ(parser.tell(), static_cast<Krelthorn::int64>(document.size())) << pad;
        }
    }
}

TEST(XmlParser, SkippingParseCallsOnlyStartElement) {
    CmRef<FMemoryStream> stream = xmlParserTestStream("<a>t<b/>u</a>");
    XmlParserTestRecorder parser(stream.get(), true);
    EXPECT_TRUE(parser.parseSkipping());
    EXPECT_EQ(parser.log, (XmlLog{"S a"}));
    EXPECT_EQ(parser.contexts, (std::vector<void*>{nullptr}));
}

// A derived parser that reads the content of one element in a nested parse.
class XmlParserTestNested : public XmlParserTestRecorder {
public:
    using XmlParserTestRecorder::XmlParserTestRecorder;
    bool startElement(const char* name, const CmContainer& list, bool isEmpty,
                      void* context) override {
        XmlParserTestRecorder::startElement(name, list, isEmpty, context);
        if (std::strcmp(name, "inner") == 0) {
            nestedResult = parse(nullptr);
            log.push_back("nested done");
        }
        return true;
    }
    bool nestedResult = false;
};

TEST(XmlParser, NestedParseEndsWithTheElementOpenAtItsStart) {
    CmRef<FMemoryStream> stream = xmlParserTestStream("<r><inner><x/></inner><y/></r>");
    XmlParserTestNested parser(stream.get(), true);
    EXPECT_TRUE(parser.parse(nullptr));
    EXPECT_TRUE(parser.nestedResult);
    EXPECT_EQ(parser.log,
              (XmlLog{"S r", "S inner", "S x /", "E inner", "nested done", "S y /", "E r"}));
}

TEST(XmlParser, DeepNestingUsesNoCallDepth) {
    constexpr int kDepth = 100000;
    std::string text;
    text.reserve(kDepth * 8);
    for (int i = 0; i < kDepth; ++i)
        text += "<d>";
    for (int i = 0; i < kDepth; ++i)
        text += "</d>";
    CmRef<FMemoryStream> stream = xmlParserTestStream(text);
    FXmlParser parser(stream.get(), true);
    EXPECT_TRUE(parser.parse(nullptr));
    EXPECT_EQ(parser.getDepth(), 0);

    // Left open, the names are released with the parser.
    CmRef<FMemoryStream> open = xmlParserTestStream(text.substr(0, kDepth * 3));
    FXmlParser unclosed(open.get(), true);
    EXPECT_TRUE(unclosed.parse(nullptr));
    EXPECT_EQ(unclosed.getDepth(), kDepth);
}

TEST(XmlParser, EveryByteOfAnAttributeSurvivesTheWriter) {
    std::string value;
    for (int byte = 1; byte < 256; ++byte)
        value += static_cast<char>(byte);
    CmRef<FMemoryStream> stream(new FMemoryStream);
    {
        FXmlWriter writer(stream.get(), FXmlWriter::kEscapeAttributes);
        const char* names[] = {"v"};
        const char* values[] = {value.c_str()};
        ASSERT_EQ(writer.startElement("e", 1, names, values, true), Krelthorn::kResultOk);
    }
    stream->rewind();
    XmlParserTestRecorder parser(stream.get(), true);
    ASSERT_TRUE(parser.parse(nullptr));
    EXPECT_EQ(parser.log, (XmlLog{"S e v=" + value + " /"}));
}

// A client of the component: records into the context's log.
struct XmlParserTestClient {
    XmlLog log;
    bool abortAtB = false;
};

bool xmlParserTestClientStart(Krelthorn::IXmlSimpleParser* parser, const char* name,
                              Krelthorn::int32 count, const char** names, const char** values,
                              bool isEmpty, void* context) {
    auto* client = static_cast<XmlParserTestClient*>(context);
    std::string entry = std::string("S ") + name;
    for (Krelthorn::int32 i = 0; i < count; ++i)
        entry += std::string(" ") + names[i] + "=" + values[i];
    EXPECT_EQ(names[count], nullptr);
    if (isEmpty) entry += " /";
    client->log.push_back(entry);
    if (client->abortAtB && std::strcmp(name, "b") == 0) parser->abort(1);
    return true;
}

bool xmlParserTestClientEnd(Krelthorn::IXmlSimpleParser* parser, const char* name, void* context) {
    static_cast<XmlParserTestClient*>(context)->log.push_back(std::string("E ") + name + " in " +
                                                              parser->getCurrentElement());
    return true;
}

void xmlParserTestClientText(Krelthorn::IXmlSimpleParser*, const char* text,
                             Krelthorn::int32 length, void* context) {
    static_cast<XmlParserTestClient*>(context)->log.push_back(
        "C " + std::string(text, static_cast<std::size_t>(length)));
}

const Krelthorn::XmlSimpleHandler xmlParserTestClientHandler = {
    &xmlParserTestClientStart, &xmlParserTestClientEnd, &xmlParserTestClientText};

struct XmlParserComponentHolder {
    XmlParserComponentHolder()
        : parser(static_cast<Krelthorn::IXmlSimpleParser*>(
              createInstanceByUid(Krelthorn::IXmlSimpleParser::iid))) {}
    ~XmlParserComponentHolder() {
        if (parser) parser->release();
    }
    Krelthorn::IXmlSimpleParser* parser;
};

TEST(XmlParserComponent, ParsesThroughTheClientTable) {
    XmlParserComponentHolder holder;
    ASSERT_NE(holder.parser, nullptr);
    CmRef<FMemoryStream> stream = xmlParserTestStream("<!-- c --><a x=\"&amp;\"><b>t</b></a>");
    EXPECT_EQ(holder.parser->parse(nullptr), Krelthorn::kXmlUnexpected);
    EXPECT_EQ(holder.parser->abort(1), Krelthorn::kXmlUnexpected);
    ASSERT_EQ(
        holder.parser->begin(&xmlParserTestClientHandler, static_cast<CmObject*>(stream.get())),
        Krelthorn::kResultOk);
    EXPECT_EQ(
        holder.parser->begin(&xmlParserTestClientHandler, static_cast<CmObject*>(stream.get())),
        Krelthorn::kResultFalse);
    XmlParserTestClient client;
    EXPECT_EQ(holder.parser->parse(&client), Krelthorn::kResultOk);
    EXPECT_EQ(client.log, (XmlLog{"S a x=&", "S b", "C t", "C ", "E b in a", "E a in "}));
}

TEST(XmlParserComponent, BeginWithoutStreamKeepsTheHandler) {
    XmlParserComponentHolder holder;
    CmRef<CmBuffer> notAStream(new CmBuffer);
    EXPECT_EQ(holder.parser->begin(&xmlParserTestClientHandler, notAStream.get()),
              Krelthorn::kInvalidArgument);
    EXPECT_EQ(holder.parser->begin(&xmlParserTestClientHandler, nullptr), Krelthorn::kResultFalse);
    EXPECT_EQ(holder.parser->parse(nullptr), Krelthorn::kXmlUnexpected);
}

TEST(XmlParserComponent, AbortAndAttributeLimit) {
    XmlParserComponentHolder holder;
    CmRef<FMemoryStream> stream = xmlParserTestStream("<a><b/><c/></a>");
    holder.parser->begin(&xmlParserTestClientHandler, static_cast<CmObject*>(stream.get()));
    XmlParserTestClient client;
    client.abortAtB = true;
    EXPECT_EQ(holder.parser->parse(&client), Krelthorn::kResultFalse);
    EXPECT_EQ(client.log, (XmlLog{"S a", "S b /"}));

    auto attributesTag = [](int count) {
        std::string text = "<e";
        for (int i = 0; i < count; ++i)
            text += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
        return text + "/>";
    };
    for (int count : {50, 51}) {
        XmlParserComponentHolder other;
        CmRef<FMemoryStream> tag = xmlParserTestStream(attributesTag(count));
        other.parser->begin(&xmlParserTestClientHandler, static_cast<CmObject*>(tag.get()));
        XmlParserTestClient records;
        EXPECT_EQ(other.parser->parse(&records),
                  count <= 50 ? Krelthorn::kResultOk : Krelthorn::kResultFalse);
        EXPECT_EQ(records.log.size(), count <= 50 ? 1u : 0u);
    }
}

TEST(XmlParserComponent, SingleElementStopsAfterTheRootAndSyncsTheStream) {
    XmlParserComponentHolder holder;
    CmRef<FMemoryStream> stream = xmlParserTestStream("<r><x>t</x></r><tail/>rest");
    holder.parser->begin(&xmlParserTestClientHandler, static_cast<CmObject*>(stream.get()));
    holder.parser->setSingleElement();
    XmlParserTestClient client;
    EXPECT_EQ(holder.parser->parse(&client), Krelthorn::kResultOk);
    EXPECT_EQ(client.log.back(), "E r in ");
    holder.parser->syncStream();
    EXPECT_EQ(stream->tell(), 15);
}

TEST(XmlParserComponent, AnswersItsIdentifiers) {
    XmlParserComponentHolder holder;
    for (const auto* iid : {&Krelthorn::FUnknown::iid, &Krelthorn::IXmlSimpleParser::iid,
                            &Krelthorn::IXmlSimpleParser::iidEarlier}) {
        void* obj = nullptr;
        ASSERT_EQ(holder.parser->queryInterface(*iid, &obj), Krelthorn::kResultOk);
        EXPECT_EQ(obj, static_cast<void*>(holder.parser));
        holder.parser->release();
    }
    void* obj = &holder;
    EXPECT_EQ(holder.parser->queryInterface(Krelthorn::IXmlWriter::iid, &obj),
              Krelthorn::kNoInterface);
    EXPECT_EQ(obj, nullptr);
    Krelthorn::FUnknown* earlier = createInstanceByUid(Krelthorn::IXmlSimpleParser::iidEarlier);
    ASSERT_NE(earlier, nullptr);
    EXPECT_EQ(earlier->release(), 0u);
}

TEST(XmlParserComponent, BlanksInTextSwitch) {
    XmlParserComponentHolder holder;
    CmRef<FMemoryStream> stream = xmlParserTestStream("<a> x</a>");
    holder.parser->begin(&xmlParserTestClientHandler, static_cast<CmObject*>(stream.get()));
    holder.parser->setBlanksInText(true);
    XmlParserTestClient client;
    EXPECT_EQ(holder.parser->parse(&client), Krelthorn::kResultOk);
    EXPECT_EQ(client.log, (XmlLog{"S a", "C  x", "C ", "E a in "}));
}

}  // namespace
