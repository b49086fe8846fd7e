#include "vizo/source/audiofile/aixmlhandler.h"

#include <expat.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/source/base/cmdate.h"
#include "frame/source/base/cmrational.h"
#include "frame/source/base/cmtime.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnpath.h"
#include "tests/support/nativefolderpath.h"
#include "tests/support/tempfolder.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/wavefilehandler.h"
#include "vizo/source/media/attributes/attributeitemlist.h"
#include "vizo/source/media/attributes/iattributeitemlist.h"
#include "vizo/source/media/attributes/pattributes.h"

namespace {

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;

// --- helpers ---

void ixtSetInt(KrMedia::IAttributes& set, const char* name, int64 value, uint32 flags = 0) {
    TaggedValue v;
    v.setInt(value);
    set.setAttribute(name, v, flags);
    set.setAttributeFlags(name, flags);
}
void ixtSetFloat(KrMedia::IAttributes& set, const char* name, double value, uint32 flags = 0) {
    TaggedValue v;
    v.setFloat(value);
    set.setAttribute(name, v, flags);
    set.setAttributeFlags(name, flags);
}
void ixtSetText(KrMedia::IAttributes& set, const char* name, const char* text, uint32 flags = 0) {
    TaggedValue v;
    v.setText(text);
    set.setAttribute(name, v, flags);
    set.setAttributeFlags(name, flags);
}

bool ixtGetInt(KrMedia::IAttributes& set, const char* name, int64& value) {
    TaggedValue v;
    if (set.getAttribute(name, v) != Krelthorn::kResultOk || v.getType() != TaggedValue::kInteger)
        return false;
    value = v.getIntValue();
    return true;
}
bool ixtGetFloat(KrMedia::IAttributes& set, const char* name, double& value) {
    TaggedValue v;
    if (set.getAttribute(name, v) != Krelthorn::kResultOk || v.getType() != TaggedValue::kFloat)
        return false;
    value = v.getFloatValue();
    return true;
}
std::string ixtGetText(KrMedia::IAttributes& set, const char* name) {
    TaggedValue v;
    if (set.getAttribute(name, v) != Krelthorn::kResultOk || !v.getText()) return "<none>";
    return v.getText();
}
KrMedia::IAttributeItemList* ixtGetList(KrMedia::IAttributes& set, const char* name) {
    TaggedValue v;
    if (set.getAttribute(name, v) != Krelthorn::kResultOk || !v.getInterface()) return nullptr;
    KrMedia::IAttributeItemList* list = nullptr;
    if (v.getInterface()->queryInterface(KrMedia::IAttributeItemList::iid,
                                         reinterpret_cast<void**>(&list)) != Krelthorn::kResultOk)
        return nullptr;
    list->release();
    return list;
}

// A channel list with one item per speaker type code.
void ixtSetChannels(KrMedia::PAttributes& set, const std::vector<int32>& types) {
    ixtSetInt(set, kAttrAudioChannels, static_cast<int64>(types.size()), kAttrFlagsInfo);
    CmRef<AttributeItemList> list(new AttributeItemList);
    for (int32 type : types) {
        CmRef<KrMedia::PAttributes> item(new KrMedia::PAttributes);
        ixtSetInt(*item, kAttrChannelType, type);
        list->appendItem(item->getInterface());
    }
    TaggedValue v;
    v.setInterface(list->getInterface(), false);
    set.setAttribute(kAttrAudioChannelList, v, kAttrFlagsInfo);
}

std::string ixtChunk(KrMedia::PAttributes& set, const std::string& existing = std::string()) {
    AIXmlHandler handler(set.getInterface());
    CmRef<FMemoryStream> stream(
        handler.makeChunkDataFrom(existing.empty() ? nullptr : existing.data(),
                                  static_cast<int64>(existing.size())));
    if (!stream) return std::string();
    return std::string(static_cast<const char*>(stream->getData()),
                       static_cast<size_t>(stream->getSize()));
}

CmRef<AIXmlAttributes> ixtDocument(const std::string& bytes) {
    return CmRef<AIXmlAttributes>(
        parseIXmlDocument(bytes.data(), static_cast<int64>(bytes.size())));
}

bool ixtReadInto(KrMedia::PAttributes& set, const std::string& bytes) {
    AIXmlHandler handler(set.getInterface());
    return handler.readChunkData(bytes.data(), static_cast<int64>(bytes.size()));
}

// Whether plain expat, without any help, reads the bytes as one well-formed document.
bool ixtWellFormed(const std::string& bytes) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    const bool ok = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) ==
                    XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

std::string ixtDoc(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<BWFXML>" + body + "</BWFXML>\r\n";
}

// The "ATTR" list of the program's own element, or null.
const CmLinkedList* ixtOwnAttrs(const AIXmlAttributes& doc) {
    const FStringIDAttribute* cell = doc.getPath("KRELTHORN/ATTR_LIST/ATTR");
    CmObject* object = cell ? cell->getObject() : nullptr;
    return object && object->isA("CmLinkedList") ? static_cast<const CmLinkedList*>(object)
                                                  : nullptr;
}

const AIXmlAttributes* ixtItem(const CmLinkedList* list, int32 index) {
    return list ? static_cast<const AIXmlAttributes*>(list->at(index)) : nullptr;
}

// The entry of the program's own element that stores the attribute `name`, or null.
const AIXmlAttributes* ixtOwnAttrNamed(const AIXmlAttributes& doc, const char* name) {
    const CmLinkedList* attrs = ixtOwnAttrs(doc);
    for (int32 i = 0; attrs && i < attrs->getCount(); ++i) {
        const char* entry = ixtItem(attrs, i)->getStringAttribute("NAME");
        if (entry && std::strcmp(entry, name) == 0) return ixtItem(attrs, i);
    }
    return nullptr;
}

// --- the document model ---

TEST(AIXmlAttributes, PathsMakeFindAndRemoveNestedElements) {
    CmRef<AIXmlAttributes> doc(new AIXmlAttributes);
    ASSERT_TRUE(doc->setPath("BEXT/BWF_ORIGINATOR", "me"));
    ASSERT_TRUE(doc->setPath("BEXT/BWF_DESCRIPTION", "take one"));
    EXPECT_STREQ(doc->getPathText("BEXT/BWF_ORIGINATOR"), "me");
    EXPECT_EQ(doc->getPath("BEXT/MISSING"), nullptr);
    EXPECT_EQ(doc->getPath("BEXT/BWF_ORIGINATOR/DEEPER"), nullptr);  // a text has no children
    EXPECT_FALSE(doc->setPath("", "x"));
    EXPECT_FALSE(doc->setPath("A//B", "x"));

    // A text on the way is replaced by an element.
    ASSERT_TRUE(doc->setPath("SCENE", "12"));
    ASSERT_TRUE(doc->setPath("SCENE/SUB", "x"));
    EXPECT_NE(doc->getChild("SCENE"), nullptr);

    EXPECT_TRUE(doc->removePath("BEXT/BWF_ORIGINATOR"));
    EXPECT_NE(doc->getChild("BEXT"), nullptr);
    EXPECT_TRUE(doc->removePath("BEXT/BWF_DESCRIPTION"));
    EXPECT_EQ(doc->getChild("BEXT"), nullptr);  // emptied, so gone
    EXPECT_FALSE(doc->removePath("BEXT/BWF_DESCRIPTION"));

    // Lists only; other objects are refused.
    CmRef<AIXmlAttributes> notAList(new AIXmlAttributes);
    EXPECT_FALSE(doc->setPath("TRACK_LIST/TRACK", notAList.get()));
    CmRef<CmLinkedList> list(AIXmlAttributes::newList());
    EXPECT_TRUE(doc->setPath("TRACK_LIST/TRACK", list.get()));
    EXPECT_EQ(doc->getChild("TRACK_LIST")->getList("TRACK"), list.get());
}

TEST(AIXmlAttributes, CopyIsIndependent) {
    CmRef<AIXmlAttributes> doc(new AIXmlAttributes);
    doc->setPath("BEXT/BWF_ORIGINATOR", "me");
    CmRef<AIXmlAttributes> copy(static_cast<AIXmlAttributes*>(doc->clone()));
    copy->setPath("BEXT/BWF_ORIGINATOR", "you");
    EXPECT_STREQ(doc->getPathText("BEXT/BWF_ORIGINATOR"), "me");
    EXPECT_STREQ(copy->getPathText("BEXT/BWF_ORIGINATOR"), "you");
}

TEST(AIXmlReader2, BuildsElementsTextsAndListPairs) {
    const std::string bytes = ixtDoc(
        "<SCENE>\r\n\t\t12A\r\n\t</SCENE><TAKE>  2  </TAKE><EMPTY/><BEXT><BWF_ORIGINATOR>rec</BWF_ORIGINATOR></BEXT>"
        "<TRACK_LIST><TRACK><NAME>a</NAME></TRACK><TRACK><NAME>b</NAME></TRACK></TRACK_LIST>"
        "<OTHER><X>1</X></OTHER><OTHER><X>2</X></OTHER>");
    CmRef<AIXmlAttributes> doc = ixtDocument(bytes);
    ASSERT_TRUE(doc);
    EXPECT_STREQ(doc->getPathText("SCENE"), "12A");  // indentation is no content
    EXPECT_STREQ(doc->getPathText("TAKE"), "  2  ");
    EXPECT_EQ(doc->getPath("EMPTY"), nullptr);
    EXPECT_STREQ(doc->getPathText("BEXT/BWF_ORIGINATOR"), "rec");
    const CmLinkedList* tracks = doc->getChild("TRACK_LIST")->getList("TRACK");
    ASSERT_NE(tracks, nullptr);
    ASSERT_EQ(tracks->getCount(), 2);
    EXPECT_STREQ(ixtItem(tracks, 1)->getStringAttribute("NAME"), "b");
    // Not a list pair: the later element replaces the earlier one.
    EXPECT_STREQ(doc->getPathText("OTHER/X"), "2");
}

TEST(AIXmlReader2, DocumentsThatGiveNothing) {
    struct Case {
        const char* label;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"not xml", "hello"},
        {"other root", "<OTHER><SCENE>1</SCENE></OTHER>"},
        {"root with text only", "<BWFXML>text</BWFXML>"},
        {"binary", std::string("\0\xff\xfe<\x01", 5)},
        {"root never opened", "</BWFXML>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(ixtDocument(c.bytes));
        CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
        EXPECT_FALSE(ixtReadInto(*set, c.bytes));
    }
}

TEST(AIXmlReader2, CutOffDocumentKeepsItsCompletedElements) {
    CmRef<AIXmlAttributes> doc =
        ixtDocument("<BWFXML><SCENE>7</SCENE><BEXT><BWF_ORIGINATOR>rec</BWF_ORIGINATOR><BWF_DES");
    ASSERT_TRUE(doc);
    EXPECT_STREQ(doc->getPathText("SCENE"), "7");
    EXPECT_STREQ(doc->getPathText("BEXT/BWF_ORIGINATOR"), "rec");
}

TEST(AIXmlReader2, DeepNestingNeitherOverflowsNorKeepsTheDeepPart) {
    std::string body = "<SCENE>5</SCENE>";
    for (int i = 0; i < 10000; ++i) body += "<D>";
    body += "x";
    for (int i = 0; i < 10000; ++i) body += "</D>";
    const std::string bytes = ixtDoc(body);
    CmRef<AIXmlAttributes> doc = ixtDocument(bytes);
    ASSERT_TRUE(doc);
    EXPECT_STREQ(doc->getPathText("SCENE"), "5");
    int depth = 0;
    for (const AIXmlAttributes* node = doc.get(); node; node = node->getChild("D")) ++depth;
    EXPECT_LE(depth, AIXmlReader2::kMaxDepth);

    // An update of such a chunk writes a bounded, well-formed document.
    CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
    EXPECT_TRUE(ixtReadInto(*set, bytes));
    EXPECT_EQ(ixtGetText(*set, "AudioScene"), "5");
    const std::string chunk = ixtChunk(*set, bytes);
    EXPECT_TRUE(ixtWellFormed(chunk));
    EXPECT_LT(chunk.size(), bytes.size());
}

// --- reading a chunk ---

TEST(AIXmlHandler, NoAttributeSetAnswersNothing) {
    AIXmlHandler handler(nullptr);
    const std::string bytes = ixtDoc("<SCENE>1</SCENE>");
    FMemoryStream stream(bytes.data(), static_cast<int32>(bytes.size()), true);
    EXPECT_FALSE(handler.readChunk(stream));
    EXPECT_EQ(handler.makeChunkData(nullptr), nullptr);
}

TEST(AIXmlHandler, ReaderNeverReadsPastItsChunk) {
    // The chunk holds a document without its end; the bytes behind it would complete it.
    const std::string chunk = "<BWFXML><SCENE>one</SCENE>";
    const std::string behind = "<TAKE>two</TAKE></BWFXML>";
    const std::string all = chunk + behind;
    FMemoryStream stream(all.data(), static_cast<int32>(all.size()), true);
    CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
    AIXmlHandler handler(set->getInterface());
    EXPECT_TRUE(handler.readChunk(stream, static_cast<int64>(chunk.size())));
    EXPECT_EQ(stream.tell(), static_cast<int64>(chunk.size()));
    EXPECT_EQ(ixtGetText(*set, "AudioScene"), "one");
    EXPECT_FALSE(set->contains("AudioTake"));
}

TEST(AIXmlHandler, ReadsTheKnownElements) {
    CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
    ASSERT_TRUE(ixtReadInto(
        *set, ixtDoc("<NOTE>n</NOTE><SCENE>s</SCENE><TAKE>t</TAKE><TAPE>r</TAPE><USER>u</USER>"
                     "<PROJECT>p</PROJECT><SPEED><MASTER_SPEED>30000/1001</MASTER_SPEED></SPEED>"
                     "<BEXT><BWF_DESCRIPTION>d</BWF_DESCRIPTION><BWF_ORIGINATOR>o</BWF_ORIGINATOR>"
                     "<BWF_ORIGINATOR_REFERENCE>ref</BWF_ORIGINATOR_REFERENCE>"
                     "<BWF_UMID>id</BWF_UMID><BWF_CODING_HISTORY>h</BWF_CODING_HISTORY></BEXT>")));
    const struct {
        const char* key;
        const char* text;
        uint32 flags;
    } expected[] = {
        {"AudioNotes", "n", 0},          {"AudioScene", "s", 0},
        {"AudioTake", "t", 0},           {"AudioReel", "r", 0},
        {"AudioIXMLUser", "u", 0},       {"MediaProjectName", "p", 0},
        {"AudioBWFDescription", "d", 0}, {"MediaAuthor", "o", 0},
        {"AudioBWFOrigRef", "ref", 2},   {"AudioMUID", "id", 2},
        {"AudioBWFCodingHistory", "h", 2},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.key);
        EXPECT_EQ(ixtGetText(*set, e.key), e.text);
        uint32 flags = 99;
        set->getAttributeFlags(e.key, flags);
        EXPECT_EQ(flags, e.flags);
    }
    double rate = 0;
    ASSERT_TRUE(ixtGetFloat(*set, "MediaFrameRate", rate));
    EXPECT_NEAR(rate, 29.97002997, 1e-8);
}

TEST(AIXmlHandler, PresentAttributeWinsUnlessMarkedForReplacement) {
    struct Case {
        const char* label;
        bool present;
        uint32 flags;
        const char* expected;
    };
    const Case cases[] = {
        {"absent", false, 0, "from chunk"},
        {"present with flags 0", true, 0, "before"},
        {"present with flags 2", true, 2, "before"},
        {"present with flag 8", true, 8, "from chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
        if (c.present) ixtSetText(*set, "AudioScene", "before", c.flags);
        ASSERT_TRUE(ixtReadInto(*set, ixtDoc("<SCENE>from chunk</SCENE>")));
        EXPECT_EQ(ixtGetText(*set, "AudioScene"), c.expected);
    }
}

TEST(AIXmlHandler, TrackListOfTheChannelCountGivesTheChannelList) {
    CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
    ixtSetInt(*set, kAttrAudioChannels, 3);
    ASSERT_TRUE(ixtReadInto(
        *set, ixtDoc("<TRACK_LIST><TRACK_COUNT>3</TRACK_COUNT>"
                     "<TRACK><CHANNEL_INDEX>4</CHANNEL_INDEX><NAME>Boom</NAME>"
                     "<FUNCTION>LEFT</FUNCTION></TRACK>"
                     "<TRACK><FUNCTION>rs-5.1</FUNCTION></TRACK>"
                     "<TRACK><FUNCTION>WHATEVER</FUNCTION></TRACK></TRACK_LIST>")));
    KrMedia::IAttributeItemList* list = ixtGetList(*set, kAttrAudioChannelList);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getItemCount(), 3);
    int64 value = 0;
    ASSERT_TRUE(ixtGetInt(*list->getItemAt(0), kAttrChannelType, value));
    EXPECT_EQ(value, 1);
    ASSERT_TRUE(ixtGetInt(*list->getItemAt(0), "ChannelTrackNumber", value));
    EXPECT_EQ(value, 4);
    EXPECT_EQ(ixtGetText(*list->getItemAt(0), "ChannelTrackName"), "Boom");
    ASSERT_TRUE(ixtGetInt(*list->getItemAt(1), kAttrChannelType, value));
    EXPECT_EQ(value, 6);  // function texts compare without case
    ASSERT_TRUE(ixtGetInt(*list->getItemAt(2), kAttrChannelType, value));
    EXPECT_EQ(value, 0x7FFFFFFF);
    uint32 flags = 0;
    set->getAttributeFlags(kAttrAudioChannelList, flags);
    EXPECT_EQ(flags, 2u);
}

TEST(AIXmlHandler, TrackListOfAnotherCountIsIgnored) {
    const struct {
        const char* label;
        bool channelsKnown;
        int64 channels;
    } cases[] = {{"more channels", true, 2}, {"fewer channels", true, 0}, {"unknown", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
        if (c.channelsKnown) ixtSetInt(*set, kAttrAudioChannels, c.channels);
        ixtReadInto(*set, ixtDoc("<TRACK_LIST><TRACK><FUNCTION>MIX</FUNCTION></TRACK></TRACK_LIST>"));
        EXPECT_FALSE(set->contains(kAttrAudioChannelList));
    }
}

TEST(AIXmlHandler, BrokenValuesChangeNothing) {
    CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
    ASSERT_TRUE(ixtReadInto(
        *set, ixtDoc("<SPEED><MASTER_SPEED>25/0</MASTER_SPEED></SPEED>"
                     "<TRACK_LIST><TRACK_COUNT>many</TRACK_COUNT></TRACK_LIST>"
                     "<BEXT><BWF_TIME_REFERENCE_LOW>99999999999</BWF_TIME_REFERENCE_LOW>"
                     "<BWF_ORIGINATION_DATE>2020-02-30</BWF_ORIGINATION_DATE></BEXT>"
                     "<SCENE><INNER>1</INNER></SCENE>")));
    for (const char* key : {"MediaFrameRate", "AudioChannels", "TempAttrOriginTimeSamples",
                            "AudioOriginTime", "AudioRecordDate", "AudioScene"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(set->contains(key));
    }
}

// --- writing a chunk ---

TEST(AIXmlHandler, ChannelListWritesTheTrackList) {
    struct Case {
        const char* label;
        std::vector<int32> types;
        const char* count;
        std::vector<const char*> functions;
        bool indexes;
    };
    const Case cases[] = {
        {"stereo", {1, 2}, "2", {"L-MIX", "R-MIX"}, true},
        {"mono", {0}, "1", {"MIX"}, false},
        {"first row of a code", {3, 4, 9}, "3", {"C-LCRS", "LFE-5.1", "S-LCRS"}, true},
        {"code without a row", {42, 1}, "2", {nullptr, "L-MIX"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
        ixtSetChannels(*set, c.types);
        CmRef<AIXmlAttributes> doc = ixtDocument(ixtChunk(*set));
        ASSERT_TRUE(doc);
        EXPECT_STREQ(doc->getPathText("TRACK_LIST/TRACK_COUNT"), c.count);
        const CmLinkedList* tracks = doc->getChild("TRACK_LIST")->getList("TRACK");
        ASSERT_NE(tracks, nullptr);
        ASSERT_EQ(tracks->getCount(), static_cast<int32>(c.types.size()));
        for (int32 i = 0; i < tracks->getCount(); ++i) {
            const AIXmlAttributes* track = ixtItem(tracks, i);
            const char* function = track->getStringAttribute("FUNCTION");
            if (c.functions[i])
                EXPECT_STREQ(function, c.functions[i]);
            else
                EXPECT_EQ(function, nullptr);
            const std::string index = std::to_string(i + 1);
            if (c.indexes) {
                EXPECT_STREQ(track->getStringAttribute("INTERLEAVE_INDEX"), index.c_str());
                EXPECT_STREQ(track->getStringAttribute("CHANNEL_INDEX"), index.c_str());
            } else {
                EXPECT_EQ(track->getStringAttribute("INTERLEAVE_INDEX"), nullptr);
                EXPECT_EQ(track->getStringAttribute("CHANNEL_INDEX"), nullptr);
            }
        }
    }
}

TEST(AIXmlHandler, TrackNumberAndNameAreWrittenAndReadBack) {
    CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
    ixtSetChannels(*set, {1, 2});
    KrMedia::IAttributeItemList* list = ixtGetList(*set, kAttrAudioChannelList);
    ixtSetInt(*list->getItemAt(1), "ChannelTrackNumber", 7);
    ixtSetText(*list->getItemAt(1), "ChannelTrackName", "Caf\xe9");
    const std::string chunk = ixtChunk(*set);

    CmRef<KrMedia::PAttributes> back(new KrMedia::PAttributes);
    ixtSetInt(*back, kAttrAudioChannels, 2);
    ASSERT_TRUE(ixtReadInto(*back, chunk));
    KrMedia::IAttributeItemList* read = ixtGetList(*back, kAttrAudioChannelList);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->getItemCount(), 2);
    int64 value = 0;
    ASSERT_TRUE(ixtGetInt(*read->getItemAt(1), "ChannelTrackNumber", value));
    EXPECT_EQ(value, 7);
    ASSERT_TRUE(ixtGetInt(*read->getItemAt(0), "ChannelTrackNumber", value));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(ixtGetText(*read->getItemAt(1), "ChannelTrackName"), "Caf\xe9");
}

TEST(AIXmlHandler, ChannelListOfAnotherCountRemovesTheTrackElements) {
    CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
    ixtSetChannels(*set, {1, 2});
    ixtSetInt(*set, kAttrAudioChannels, 3, kAttrFlagsInfo);
    const std::string existing =
        ixtDoc("<TRACK_LIST><TRACK_COUNT>2</TRACK_COUNT><TRACK><NAME>x</NAME></TRACK></TRACK_LIST>");
    CmRef<AIXmlAttributes> doc = ixtDocument(ixtChunk(*set, existing));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->getPath("TRACK_LIST"), nullptr);
}

TEST(AIXmlHandler, FrameRateTexts) {
    const struct {
        double rate;
        const char* text;
    } cases[] = {
        {29.97, "30000/1001"}, {25.0, "25/1"},         {48.0, "480000/10000"},
        {30.0, "30/1"},        {24.0, "24/1"},         {23.976, "24000/1001"},
        {24.976, "25000/1001"}, {59.94, "60000/1001"}, {60.0, "60/1"},
        {29.9705, "30000/1001"}, {12.5, "125000/10000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AIXmlHandler::frameRateText(c.rate), c.text);
        CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
        ixtSetFloat(*set, "MediaFrameRate", c.rate);
        CmRef<AIXmlAttributes> doc = ixtDocument(ixtChunk(*set));
        ASSERT_TRUE(doc);
        EXPECT_STREQ(doc->getPathText("SPEED/MASTER_SPEED"), c.text);
    }
    EXPECT_EQ(AIXmlHandler::frameRateText(1e12), "");
}

TEST(AIXmlHandler, TimeReferenceRoundTripsThroughLowAndHigh) {
    const struct {
        int64 samples;
        const char* low;
        const char* high;
    } cases[] = {
        {0, "0", "0"},
        {48000LL * 3600 * 10, "1728000000", "0"},
        {0x80000000LL, "-2147483648", "0"},
        {(int64{1} << 32) + 5, "5", "1"},
        {(int64{0x1234} << 32) + 0xFFFFFFFFLL, "-1", "4660"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
        ixtSetInt(*set, kAttrTempOriginTimeSamples, c.samples);
        const std::string chunk = ixtChunk(*set);
        CmRef<AIXmlAttributes> doc = ixtDocument(chunk);
        ASSERT_TRUE(doc);
        EXPECT_STREQ(doc->getPathText("BEXT/BWF_TIME_REFERENCE_LOW"), c.low);
        EXPECT_STREQ(doc->getPathText("BEXT/BWF_TIME_REFERENCE_HIGH"), c.high);
        // Written, then gone from the set again.
        int64 left = 0;
        EXPECT_FALSE(ixtGetInt(*set, kAttrTempOriginTimeSamples, left));

        CmRef<KrMedia::PAttributes> back(new KrMedia::PAttributes);
        ASSERT_TRUE(ixtReadInto(*back, chunk));
        int64 samples = -1;
        ASSERT_TRUE(ixtGetInt(*back, kAttrTempOriginTimeSamples, samples));
        EXPECT_EQ(samples, c.samples);
    }
}

TEST(AIXmlHandler, TimeReferenceBecomesOriginTimeWithARate) {
    CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
    ixtSetFloat(*set, kAttrAudioSampleRate, 48000.0, 2);
    ixtSetFloat(*set, kAttrAudioOriginTime, 3600.5);
    const std::string chunk = ixtChunk(*set);
    CmRef<AIXmlAttributes> doc = ixtDocument(chunk);
    ASSERT_TRUE(doc);
    EXPECT_STREQ(doc->getPathText("BEXT/BWF_TIME_REFERENCE_LOW"), "172824000");

    CmRef<KrMedia::PAttributes> back(new KrMedia::PAttributes);
    ixtSetFloat(*back, kAttrAudioSampleRate, 48000.0, 2);
    ASSERT_TRUE(ixtReadInto(*back, chunk));
    double origin = 0;
    ASSERT_TRUE(ixtGetFloat(*back, kAttrAudioOriginTime, origin));
    EXPECT_DOUBLE_EQ(origin, 3600.5);
    int64 unused = 0;
    EXPECT_FALSE(ixtGetInt(*back, kAttrTempOriginTimeSamples, unused));
    // An unsigned low half from another writer is not taken as negative.
    CmRef<KrMedia::PAttributes> other(new KrMedia::PAttributes);
    ASSERT_TRUE(ixtReadInto(
        *other, ixtDoc("<BEXT><BWF_TIME_REFERENCE_LOW>3000000000</BWF_TIME_REFERENCE_LOW></BEXT>")));
    int64 samples = 0;
    ASSERT_TRUE(ixtGetInt(*other, kAttrTempOriginTimeSamples, samples));
    EXPECT_EQ(samples, 3000000000LL);
}

TEST(AIXmlHandler, RecordDateAndTimeRoundTrip) {
    CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
    const CmTime when(CmDate(17, 3, 2024), CmTime(14, 5, 9));
    ixtSetInt(*set, kAttrAudioRecordDate, when.getSeconds(), 2);
    const std::string chunk = ixtChunk(*set);
    CmRef<AIXmlAttributes> doc = ixtDocument(chunk);
    ASSERT_TRUE(doc);
    EXPECT_STREQ(doc->getPathText("BEXT/BWF_ORIGINATION_DATE"), "2024-03-17");
    EXPECT_STREQ(doc->getPathText("BEXT/BWF_ORIGINATION_TIME"), "14:05:09");

    CmRef<KrMedia::PAttributes> back(new KrMedia::PAttributes);
    ASSERT_TRUE(ixtReadInto(*back, chunk));
    int64 seconds = 0;
    ASSERT_TRUE(ixtGetInt(*back, kAttrAudioRecordDate, seconds));
    EXPECT_EQ(seconds, when.getSeconds());
}

TEST(AIXmlHandler, TextIsEscapedAndCodePageBytesRoundTrip) {
    CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
    ixtSetText(*set, "AudioNotes", "a&b<c>d \xe9");
    std::string every;
    for (int c = 0x20; c <= 0xFF; ++c) every += static_cast<char>(c);
    ixtSetText(*set, "AudioScene", every.c_str());
    ixtSetText(*set, "AudioTake", "keep\ttab, drop\x01\x1f controls");
    const std::string chunk = ixtChunk(*set);
    EXPECT_NE(chunk.find("<NOTE>a&amp;b&lt;c&gt;d &#xe9;</NOTE>"), std::string::npos);
    EXPECT_NE(chunk.find("&#x20ac;"), std::string::npos);  // 0x80 is the euro sign
    for (unsigned char c : chunk) EXPECT_LT(c, 0x80);      // written as plain ASCII
    EXPECT_TRUE(ixtWellFormed(chunk));

    CmRef<KrMedia::PAttributes> back(new KrMedia::PAttributes);
    ASSERT_TRUE(ixtReadInto(*back, chunk));
    EXPECT_EQ(ixtGetText(*back, "AudioNotes"), "a&b<c>d \xe9");
    EXPECT_EQ(ixtGetText(*back, "AudioScene"), every);
    EXPECT_EQ(ixtGetText(*back, "AudioTake"), "keep\ttab, drop controls");
}

TEST(AIXmlHandler, UnicodeTextOfAnotherWriterIsKeptByAnUpdate) {
    const std::string existing = ixtDoc("<LOCATION>\xe6\x9d\xb1\xe4\xba\xac &amp; co</LOCATION>");
    CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
    CmRef<AIXmlAttributes> doc = ixtDocument(ixtChunk(*set, existing));
    ASSERT_TRUE(doc);
    EXPECT_STREQ(doc->getPathText("LOCATION"), "\xe6\x9d\xb1\xe4\xba\xac & co");
}

TEST(AIXmlHandler, UpdateKeepsUnknownElementsAndRebuildsItsOwn) {
    const std::string existing = ixtDoc(
        "<SCENE>old scene</SCENE><CUSTOM><A>1</A><B><C>deep</C></B></CUSTOM>"
        "<SYNC_POINT_LIST><SYNC_POINT><LOW>1</LOW></SYNC_POINT><SYNC_POINT><LOW>2</LOW>"
        "</SYNC_POINT></SYNC_POINT_LIST>"
        "<KRELTHORN><ATTR_LIST><ATTR><TYPE>int</TYPE><NAME>Stale</NAME><VALUE>1</VALUE></ATTR>"
        "</ATTR_LIST></KRELTHORN>");
    CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
    ixtSetText(*set, "AudioScene", "new scene");
    ixtSetInt(*set, "Fresh", 5);
    const std::string chunk = ixtChunk(*set, existing);
    EXPECT_TRUE(ixtWellFormed(chunk));
    CmRef<AIXmlAttributes> doc = ixtDocument(chunk);
    ASSERT_TRUE(doc);
    EXPECT_STREQ(doc->getPathText("SCENE"), "new scene");
    EXPECT_STREQ(doc->getPathText("CUSTOM/A"), "1");
    EXPECT_STREQ(doc->getPathText("CUSTOM/B/C"), "deep");
    const CmLinkedList* sync = doc->getChild("SYNC_POINT_LIST")->getList("SYNC_POINT");
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->getCount(), 2);
    const CmLinkedList* attrs = ixtOwnAttrs(*doc);
    ASSERT_NE(attrs, nullptr);
    ASSERT_EQ(attrs->getCount(), 1);
    EXPECT_STREQ(ixtItem(attrs, 0)->getStringAttribute("NAME"), "Fresh");
}

// A Latin-1 document may use element names that are names only in Latin-1 (0xBA, the
// ordinal sign); the rewritten chunk is UTF-8 and must stay readable, so such an element
// is dropped while the others, and names valid in both, are kept.
TEST(AIXmlHandler, UpdateOfALatin1DocumentStaysWellFormed) {
    const std::string existing =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><BWFXML><NOTE>caf\xe9</NOTE>"
        "<\xbaX>odd</\xbaX><\xe9T>kept</\xe9T><CUSTOM>1</CUSTOM></BWFXML>";
    CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
    const std::string chunk = ixtChunk(*set, existing);
    EXPECT_TRUE(ixtWellFormed(chunk));
    CmRef<AIXmlAttributes> doc = ixtDocument(chunk);
    ASSERT_TRUE(doc);
    EXPECT_STREQ(doc->getPathText("CUSTOM"), "1");
    EXPECT_STREQ(doc->getPathText("\xc3\xa9T"), "kept");
    EXPECT_EQ(doc->getPathText("\xc2\xbaX"), nullptr);
}

TEST(AIXmlHandler, EntryFlagsDecideWhatIsWritten) {
    const std::string existing = ixtDoc("<NOTE>old note</NOTE><TAKE>old take</TAKE>");
    CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
    ixtSetText(*set, "AudioScene", "format", 1);
    ixtSetText(*set, "MediaProjectName", "not copied", 8);
    ixtSetInt(*set, "ChunkIXML", 1, 1);
    ixtSetText(*set, "AudioTake", "written", 0);
    ixtSetText(*set, "AudioNotes", "gone", 0);
    set->removeAttribute("AudioNotes");  // flag 0x20: its element goes
    ixtSetText(*set, "Private", "hidden", 8);
    ixtSetFloat(*set, kAttrAudioSampleRate, 44100.0, 0);  // excluded from the generic list
    ixtSetText(*set, "FileName", "x.wav", 0);
    CmRef<AIXmlAttributes> doc = ixtDocument(ixtChunk(*set, existing));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->getPath("SCENE"), nullptr);
    EXPECT_EQ(doc->getPath("PROJECT"), nullptr);
    EXPECT_EQ(doc->getPath("NOTE"), nullptr);
    EXPECT_STREQ(doc->getPathText("TAKE"), "written");
    const CmLinkedList* attrs = ixtOwnAttrs(*doc);
    EXPECT_TRUE(attrs == nullptr || attrs->getCount() == 0);
}

TEST(AIXmlHandler, OwnAttributesRoundTripThroughTheGenericList) {
    CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
    ixtSetInt(*set, "IntKey", -42, 2);
    ixtSetInt(*set, "WideKey", (int64{3} << 32) + 9, 0);
    ixtSetFloat(*set, "FloatKey", 0.25, 0);
    ixtSetText(*set, "TextKey", "x & \x80", 4);
    CmRef<AttributeItemList> list(new AttributeItemList);
    for (int i = 0; i < 2; ++i) {
        CmRef<KrMedia::PAttributes> item(new KrMedia::PAttributes);
        ixtSetInt(*item, "A", i);
        ixtSetText(*item, "B", i ? "one" : "zero");
        list->appendItem(item->getInterface());
    }
    TaggedValue v;
    v.setInterface(list->getInterface(), false);
    set->setAttribute("ListKey", v, 0);
    const std::string chunk = ixtChunk(*set);
    EXPECT_TRUE(ixtWellFormed(chunk));

    CmRef<AIXmlAttributes> doc = ixtDocument(chunk);
    ASSERT_TRUE(doc);
    const AIXmlAttributes* listAttr = ixtOwnAttrNamed(*doc, "ListKey");
    ASSERT_NE(listAttr, nullptr);
    EXPECT_STREQ(listAttr->getStringAttribute("TYPE"), "list");
    const CmLinkedList* items = listAttr->getChild("ITEM_LIST")->getList("ITEM");
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->getCount(), 2);
    EXPECT_STREQ(ixtItem(items, 1)->getStringAttribute("NAME"), "item1");
    EXPECT_EQ(ixtItem(items, 1)->getChild("ATTR_LIST")->getList("ATTR")->getCount(), 2);

    CmRef<KrMedia::PAttributes> back(new KrMedia::PAttributes);
    ASSERT_TRUE(ixtReadInto(*back, chunk));
    int64 number = 0;
    ASSERT_TRUE(ixtGetInt(*back, "IntKey", number));
    EXPECT_EQ(number, -42);
    uint32 flags = 0;
    back->getAttributeFlags("IntKey", flags);
    EXPECT_EQ(flags, 2u);
    // Only the low 32 bits of a wider integer are kept.
    ASSERT_TRUE(ixtGetInt(*back, "WideKey", number));
    EXPECT_EQ(number, 9);
    double f = 0;
    ASSERT_TRUE(ixtGetFloat(*back, "FloatKey", f));
    EXPECT_DOUBLE_EQ(f, 0.25);
    EXPECT_EQ(ixtGetText(*back, "TextKey"), "x & \x80");
    KrMedia::IAttributeItemList* readList = ixtGetList(*back, "ListKey");
    ASSERT_NE(readList, nullptr);
    ASSERT_EQ(readList->getItemCount(), 2);
    ASSERT_TRUE(ixtGetInt(*readList->getItemAt(1), "A", number));
    EXPECT_EQ(number, 1);
    EXPECT_EQ(ixtGetText(*readList->getItemAt(0), "B"), "zero");
}

// The time signature travels in the generic list as a "rational" element.
TEST(AIXmlHandler, FractionsRoundTripAsRationalElements) {
    CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
    {
        CmRef<CmRational> signature(new CmRational(6, 8));
        TaggedValue v;
        v.setInterface(static_cast<Krelthorn::FUnknown*>(signature.get()), false);
        set->setAttribute("MusicalSignature", v, 2);
        set->setAttributeFlags("MusicalSignature", 2);
        CmRef<CmRational> wide(new CmRational((int64{1} << 32) + 3, -5));
        v.setInterface(static_cast<Krelthorn::FUnknown*>(wide.get()), false);
        set->setAttribute("WideFraction", v, 0);
    }
    const std::string chunk = ixtChunk(*set);
    EXPECT_TRUE(ixtWellFormed(chunk));

    CmRef<AIXmlAttributes> doc = ixtDocument(chunk);
    ASSERT_TRUE(doc);
    const AIXmlAttributes* element = ixtOwnAttrNamed(*doc, "MusicalSignature");
    ASSERT_NE(element, nullptr);
    EXPECT_STREQ(element->getStringAttribute("TYPE"), "rational");
    EXPECT_STREQ(element->getStringAttribute("NUMERATOR"), "6");
    EXPECT_STREQ(element->getStringAttribute("DENOMINATOR"), "8");
    EXPECT_STREQ(element->getStringAttribute("FLAGS"), "2");

    CmRef<KrMedia::PAttributes> back(new KrMedia::PAttributes);
    ASSERT_TRUE(ixtReadInto(*back, chunk));
    TaggedValue v;
    ASSERT_EQ(back->getAttribute("MusicalSignature", v), Krelthorn::kResultOk);
    CmObject* object = cmObjectBehind(v.getInterface());
    ASSERT_TRUE(object && object->isA("CmRational"));
    EXPECT_EQ(static_cast<CmRational*>(object)->getNumerator(), 6);
    EXPECT_EQ(static_cast<CmRational*>(object)->getDenominator(), 8);
    uint32 flags = 0;
    back->getAttributeFlags("MusicalSignature", flags);
    EXPECT_EQ(flags, 2u);
    // Like integers, only the low 32 bits of each part are written.
    ASSERT_EQ(back->getAttribute("WideFraction", v), Krelthorn::kResultOk);
    object = cmObjectBehind(v.getInterface());
    ASSERT_TRUE(object && object->isA("CmRational"));
    EXPECT_EQ(static_cast<CmRational*>(object)->getNumerator(), 3);
    EXPECT_EQ(static_cast<CmRational*>(object)->getDenominator(), -5);
}

TEST(AIXmlHandler, BrokenRationalElementsAreSkipped) {
    struct Case {
        const char* label;
        const char* parts;
    };
    const Case cases[] = {
        {"no denominator", "<NUMERATOR>3</NUMERATOR>"},
        {"no numerator", "<DENOMINATOR>4</DENOMINATOR>"},
        {"text numerator", "<NUMERATOR>three</NUMERATOR><DENOMINATOR>4</DENOMINATOR>"},
        {"numerator beyond 32 bits",
         "<NUMERATOR>99999999999</NUMERATOR><DENOMINATOR>4</DENOMINATOR>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
        ASSERT_TRUE(ixtReadInto(
            *set, ixtDoc(std::string("<KRELTHORN><ATTR_LIST><ATTR><TYPE>rational</TYPE>"
                                     "<NAME>MusicalSignature</NAME>") +
                         c.parts + "</ATTR><ATTR><TYPE>int</TYPE><NAME>After</NAME>"
                                   "<VALUE>7</VALUE></ATTR></ATTR_LIST></KRELTHORN>")));
        EXPECT_FALSE(set->contains("MusicalSignature"));
        int64 after = 0;
        EXPECT_TRUE(ixtGetInt(*set, "After", after));  // the list reads on
        EXPECT_EQ(after, 7);
    }
}

TEST(AIXmlHandler, ChunkHasEvenSizeAndTheWrittenShape) {
    bool sawPadding = false;
    for (const char* note : {"a", "ab", "abc", "abcd"}) {
        SCOPED_TRACE(note);
        CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
        ixtSetText(*set, "AudioNotes", note);
        const std::string chunk = ixtChunk(*set);
        ASSERT_FALSE(chunk.empty());
        EXPECT_EQ(chunk.size() % 2, 0u);
        if (chunk.back() == ' ') {
            sawPadding = true;
            EXPECT_EQ(chunk.substr(chunk.size() - 3), "\r\n ");
        }
        EXPECT_EQ(chunk.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<BWFXML>\r\n", 0), 0u);
        EXPECT_NE(chunk.find("\r\n\t<NOTE>" + std::string(note) + "</NOTE>\r\n"), std::string::npos);
        EXPECT_NE(chunk.find("\r\n\t<KRELTHORN>\r\n\t\t<ATTR_LIST>\r\n"), std::string::npos);
        EXPECT_TRUE(ixtWellFormed(chunk));
    }
    EXPECT_TRUE(sawPadding);
}

// --- the component face ---

TEST(AIXmlHandler, ComponentReadsAndWritesThroughTheInterface) {
    Krelthorn::FUnknown* made = createInstanceByUid(KrMedia::IXmlHandler::iid);
    ASSERT_NE(made, nullptr);
    KrMedia::IXmlHandler* component = nullptr;
    ASSERT_EQ(made->queryInterface(KrMedia::IXmlHandler::iid, reinterpret_cast<void**>(&component)),
              Krelthorn::kResultOk);
    made->release();
    void* other = &component;
    EXPECT_EQ(component->queryInterface(KrMedia::IAttributes::iid, &other), Krelthorn::kNoInterface);
    EXPECT_EQ(other, nullptr);

    CmRef<KrMedia::PAttributes> set(new KrMedia::PAttributes);
    const std::string bytes = ixtDoc("<SCENE>9</SCENE><CUSTOM>keep</CUSTOM>");
    EXPECT_EQ(component->readXml(bytes.data(), static_cast<int32>(bytes.size()), set->getInterface()),
              Krelthorn::kResultOk);
    EXPECT_EQ(ixtGetText(*set, "AudioScene"), "9");
    EXPECT_EQ(component->readXml("junk", 4, set->getInterface()), Krelthorn::kResultFalse);
    EXPECT_EQ(component->readXml(nullptr, 0, set->getInterface()), Krelthorn::kResultFalse);

    ixtSetText(*set, "AudioTake", "3");
    std::string start = bytes;
    char* data = start.data();
    int32 size = static_cast<int32>(start.size());
    EXPECT_EQ(component->writeXml(nullptr, &size, set->getInterface()), Krelthorn::kInvalidArgument);
    EXPECT_EQ(component->writeXml(&data, nullptr, set->getInterface()), Krelthorn::kInvalidArgument);
    ASSERT_EQ(component->writeXml(&data, &size, set->getInterface()), Krelthorn::kResultOk);
    ASSERT_NE(data, start.data());
    const std::string written(data, static_cast<size_t>(size));
    std::free(data);
    CmRef<AIXmlAttributes> doc = ixtDocument(written);
    ASSERT_TRUE(doc);
    EXPECT_STREQ(doc->getPathText("CUSTOM"), "keep");
    EXPECT_STREQ(doc->getPathText("TAKE"), "3");

    // From nothing.
    data = nullptr;
    size = 0;
    ASSERT_EQ(component->writeXml(&data, &size, set->getInterface()), Krelthorn::kResultOk);
    EXPECT_GT(size, 0);
    std::free(data);
    component->release();
}

// --- the Wave handler's iXML chunk ---

using IxtBytes = std::vector<std::uint8_t>;

void ixtPut32(IxtBytes& b, uint32 v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
uint32 ixtGet32(const IxtBytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32>(b[at + 3]) << 24);
}
void ixtChunkInto(IxtBytes& b, const char* id, const std::string& data) {
    b.insert(b.end(), id, id + 4);
    ixtPut32(b, static_cast<uint32>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1) b.push_back(0);
}

// A 16-bit stereo file at 48000 Hz: "fmt ", the chunks given before the data, 100 frames
// of a pattern, then the chunks given after it.
IxtBytes ixtWave(const std::vector<std::pair<const char*, std::string>>& before,
                 const std::vector<std::pair<const char*, std::string>>& after = {}) {
    IxtBytes body;
    std::string fmt;
    const auto put16 = [&fmt](uint32 v) {
        fmt += static_cast<char>(v & 0xFF);
        fmt += static_cast<char>(v >> 8);
    };
    const auto put32 = [&put16](uint32 v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    put16(1);
    put16(2);
    put32(48000);
    put32(48000 * 4);
    put16(4);
    put16(16);
    ixtChunkInto(body, "fmt ", fmt);
    for (const auto& [id, data] : before) ixtChunkInto(body, id, data);
    std::string samples(400, '\0');
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>(i * 13 + 1);
    ixtChunkInto(body, "data", samples);
    for (const auto& [id, data] : after) ixtChunkInto(body, id, data);
    IxtBytes file;
    file.insert(file.end(), {'R', 'I', 'F', 'F'});
    ixtPut32(file, static_cast<uint32>(body.size() + 4));
    file.insert(file.end(), {'W', 'A', 'V', 'E'});
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// The data of every chunk with that id, walking the RIFF list.
std::vector<std::string> ixtChunksOf(const IxtBytes& file, const char* id) {
    std::vector<std::string> found;
    size_t p = 12;
    while (p + 8 <= file.size()) {
        const uint32 size = ixtGet32(file, p + 4);
        if (std::memcmp(file.data() + p, id, 4) == 0 && p + 8 + size <= file.size())
            found.emplace_back(reinterpret_cast<const char*>(file.data() + p + 8), size);
        p += 8 + size + (size & 1);
    }
    return found;
}

struct IxtWaveParsed {
    bool parsed = false;
    CmRef<AudioFile> file;
};

IxtWaveParsed ixtParseWave(const IxtBytes& bytes) {
    IxtWaveParsed result;
    result.file = CmRef<AudioFile>(new AudioFile(nullptr, false));
    WaveFileHandler handler(*result.file);
    FMemoryStream stream(bytes.data(), static_cast<int32>(bytes.size()), true);
    result.file->setFileFlags(AudioFile::kLoading, true);
    result.parsed = handler.parseHeader(stream);
    result.file->setFileFlags(AudioFile::kLoading, false);
    return result;
}

TEST(WaveFileHandlerIXml, ParseReadsTheChunkAndNothingBehindIt) {
    // The iXML chunk's document is cut off; the chunk behind it would complete it.
    const IxtBytes bytes =
        ixtWave({{"iXML", "<BWFXML><SCENE>12</SCENE>"}, {"junk", "<TAKE>9</TAKE></BWFXML>"}});
    IxtWaveParsed p = ixtParseWave(bytes);
    ASSERT_TRUE(p.parsed);
    KrMedia::PAttributes& set = p.file->getAttributeSet();
    EXPECT_EQ(ixtGetText(set, "AudioScene"), "12");
    EXPECT_FALSE(set.contains("AudioTake"));
    int64 chunkOn = 0;
    ASSERT_TRUE(ixtGetInt(set, kAttrChunkIXML, chunkOn));
    EXPECT_EQ(chunkOn, 1);
    EXPECT_EQ(p.file->getFrameCount(), 100);
}

TEST(WaveFileHandlerIXml, BrokenChunksLeaveTheFileReadable) {
    std::string deep = "<BWFXML><SCENE>1</SCENE>";
    for (int i = 0; i < 10000; ++i) deep += "<D>";
    const struct {
        const char* label;
        std::string data;
        bool document;
    } cases[] = {
        {"empty", "", false},
        {"not xml", "\x01\x02garbage", false},
        {"other root", "<OTHER><SCENE>1</SCENE></OTHER>", false},
        {"markup only", std::string(30000, '<'), false},
        {"nested 10000 deep, never closed", deep, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        IxtWaveParsed p = ixtParseWave(ixtWave({{"iXML", c.data}}));
        ASSERT_TRUE(p.parsed);
        EXPECT_EQ(p.file->getFrameCount(), 100);
        EXPECT_EQ(p.file->getAttributeSet().contains(kAttrChunkIXML), c.document);
    }
}

// Parses the bytes with a handler over a writable copy, lets `edit` change the set, and
// brings the header up to date; the bytes afterwards.
template <typename Edit>
IxtBytes ixtUpdateWave(const IxtBytes& original, Edit edit, bool* answered = nullptr) {
    CmRef<AudioFile> file(new AudioFile(nullptr, false));
    WaveFileHandler handler(*file);
    FMemoryStream stream;
    stream.writeRaw(original.data(), static_cast<int64>(original.size()));
    stream.rewind();
    file->setFileFlags(AudioFile::kLoading, true);
    EXPECT_TRUE(handler.parseHeader(stream));
    file->setFileFlags(AudioFile::kLoading, false);
    edit(file->getAttributeSet());
    const bool ok = handler.updateHeader(stream);
    if (answered) *answered = ok;
    const auto* data = static_cast<const std::uint8_t*>(stream.getData());
    return IxtBytes(data, data + stream.getSize());
}

TEST(WaveFileHandlerIXml, UpdateWritesOneChunkKeepingUnknownElements) {
    const IxtBytes original = ixtWave(
        {{"iXML", ixtDoc("<SCENE>old</SCENE><CUSTOM><A>1</A></CUSTOM>")}},
        {{"iXML", ixtDoc("<TAKE>second</TAKE>")}});
    bool answered = false;
    const IxtBytes updated = ixtUpdateWave(
        original, [](KrMedia::PAttributes& set) { ixtSetText(set, "AudioScene", "new"); },
        &answered);
    ASSERT_TRUE(answered);
    const std::vector<std::string> chunks = ixtChunksOf(updated, "iXML");
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_TRUE(ixtWellFormed(chunks[0]));
    CmRef<AIXmlAttributes> doc = ixtDocument(chunks[0]);
    ASSERT_TRUE(doc);
    EXPECT_STREQ(doc->getPathText("SCENE"), "new");
    EXPECT_STREQ(doc->getPathText("CUSTOM/A"), "1");
    EXPECT_STREQ(doc->getPathText("TRACK_LIST/TRACK_COUNT"), nullptr);
    EXPECT_EQ(ixtGet32(updated, 4), updated.size() - 8);
    // The samples did not move.
    const std::vector<std::string> before = ixtChunksOf(original, "data");
    const std::vector<std::string> after = ixtChunksOf(updated, "data");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0], before[0]);
    const auto at = [](const IxtBytes& b) {
        const char tag[] = {'d', 'a', 't', 'a'};
        return std::search(b.begin(), b.end(), tag, tag + 4) - b.begin();
    };
    EXPECT_EQ(at(updated), at(original));

    IxtWaveParsed again = ixtParseWave(updated);
    ASSERT_TRUE(again.parsed);
    EXPECT_EQ(ixtGetText(again.file->getAttributeSet(), "AudioScene"), "new");
    EXPECT_EQ(again.file->getFrameCount(), 100);
}

TEST(WaveFileHandlerIXml, SwitchedOffChunkIsRemoved) {
    const IxtBytes original = ixtWave({{"iXML", ixtDoc("<SCENE>old</SCENE>")}});
    bool answered = false;
    const IxtBytes updated = ixtUpdateWave(
        original, [](KrMedia::PAttributes& set) { switchAudioChunk(set, "IXML", false); },
        &answered);
    ASSERT_TRUE(answered);
    EXPECT_TRUE(ixtChunksOf(updated, "iXML").empty());
    IxtWaveParsed again = ixtParseWave(updated);
    ASSERT_TRUE(again.parsed);
    EXPECT_FALSE(again.file->getAttributeSet().contains("AudioScene"));
}

TEST(WaveFileHandlerIXml, FileWithoutTheChunkGetsOneWhenSwitchedOn) {
    const IxtBytes original = ixtWave({});
    const IxtBytes unchanged = ixtUpdateWave(original, [](KrMedia::PAttributes&) {});
    EXPECT_EQ(unchanged, original);
    const IxtBytes updated = ixtUpdateWave(original, [](KrMedia::PAttributes& set) {
        switchAudioChunk(set, "IXML", true);
        ixtSetText(set, "AudioTake", "4");
    });
    const std::vector<std::string> chunks = ixtChunksOf(updated, "iXML");
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].size() % 2, 0u);
    CmRef<AIXmlAttributes> doc = ixtDocument(chunks[0]);
    ASSERT_TRUE(doc);
    EXPECT_STREQ(doc->getPathText("TAKE"), "4");
}

// A time signature saved into a file's metadata comes back as a fraction object.
TEST(WaveFileHandlerIXml, SavedSignatureReadsBackAsAFraction) {
    registerWaveHandler();
    TestSupport::TempFolder folder("ixml-signature");
    ASSERT_FALSE(folder.path().empty());
    const FNPath folderPath = nativeFolderPath(folder.path());
    const IxtBytes original = ixtWave({{"iXML", ixtDoc("<SCENE>7</SCENE>")}});
    {
        std::ofstream out(folder / "loop.wav", std::ios::binary);
        out.write(reinterpret_cast<const char*>(original.data()),
                  static_cast<std::streamsize>(original.size()));
    }
    {
        CmRef<FNPath> path(new FNPath("loop.wav", folderPath, kPathFile));
        CmRef<AudioFile> file(new AudioFile(path.get(), false));
        ASSERT_TRUE(file->isAccessible());
        CmRef<CmRational> signature(new CmRational(3, 4));
        ASSERT_TRUE(file->setObjectAttribute("MusicalSignature", signature.get(), false));
        ASSERT_TRUE(file->saveMetadata());
    }
    CmRef<FNPath> path(new FNPath("loop.wav", folderPath, kPathFile));
    CmRef<AudioFile> again(new AudioFile(path.get(), false));
    ASSERT_TRUE(again->isAccessible());
    CmObject* read = again->getObjectAttribute("MusicalSignature");
    ASSERT_TRUE(read && read->isA("CmRational"));
    EXPECT_EQ(static_cast<CmRational*>(read)->getNumerator(), 3);
    EXPECT_EQ(static_cast<CmRational*>(read)->getDenominator(), 4);
}

TEST(WaveFileHandlerIXml, SavedMetadataReadsElsewhereAndHereAgain) {
    registerWaveHandler();
    TestSupport::TempFolder folder("ixml-wave");
    ASSERT_FALSE(folder.path().empty());
    const FNPath folderPath = nativeFolderPath(folder.path());
    const IxtBytes original =
        ixtWave({{"iXML", ixtDoc("<SCENE>7</SCENE><CUSTOM>theirs</CUSTOM>")}, {"LIST", "abcd"}});
    {
        std::ofstream out(folder / "rec.wav", std::ios::binary);
        out.write(reinterpret_cast<const char*>(original.data()),
                  static_cast<std::streamsize>(original.size()));
    }
    {
        CmRef<FNPath> path(new FNPath("rec.wav", folderPath, kPathFile));
        CmRef<AudioFile> file(new AudioFile(path.get(), false));
        ASSERT_TRUE(file->isAccessible());
        KrMedia::IAttributes* set = file->getAttributes();
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(ixtGetText(*set, "AudioScene"), "7");
        ixtSetText(*set, "AudioScene", "8 & more");
        ixtSetText(*set, "AudioNotes", std::string(3000, 'n').c_str());  // no longer fits in place
        ASSERT_TRUE(file->saveMetadata());
    }
    std::ifstream in(folder / "rec.wav", std::ios::binary);
    const IxtBytes saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<std::string> chunks = ixtChunksOf(saved, "iXML");
    ASSERT_EQ(chunks.size(), 1u);
    CmRef<AIXmlAttributes> doc = ixtDocument(chunks[0]);
    ASSERT_TRUE(doc);
    EXPECT_STREQ(doc->getPathText("SCENE"), "8 & more");
    EXPECT_STREQ(doc->getPathText("CUSTOM"), "theirs");
    EXPECT_EQ(ixtChunksOf(saved, "LIST").size(), 1u);

    SF_INFO info{};
    SNDFILE* sf = sf_open((folder / "rec.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, 100);
    EXPECT_EQ(info.channels, 2);
    std::vector<std::int16_t> frames(200);
    EXPECT_EQ(sf_readf_short(sf, frames.data(), 100), 100);
    sf_close(sf);
    EXPECT_EQ(0, std::memcmp(frames.data(), ixtChunksOf(original, "data")[0].data(), 400));

    CmRef<FNPath> path(new FNPath("rec.wav", folderPath, kPathFile));
    CmRef<AudioFile> again(new AudioFile(path.get(), false));
    ASSERT_TRUE(again->isAccessible());
    EXPECT_EQ(ixtGetText(*again->getAttributes(), "AudioScene"), "8 & more");
}

}  // namespace
