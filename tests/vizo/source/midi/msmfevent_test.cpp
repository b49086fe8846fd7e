#include "vizo/source/midi/msmfevent.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/objectroundtrip.h"

namespace {

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint8;

std::vector<uint8> smfBytesOf(const MSmfEvent& event) {
    if (!event.getData()) return {};
    return std::vector<uint8>(event.getData(), event.getData() + event.getDataLength());
}

MSmfEvent smfMarker(const std::string& text) {
    MSmfEvent event(6, reinterpret_cast<const uint8*>(text.data()), static_cast<int32>(text.size()), 0);
    return event;
}

// A memory stream that cannot tell how much it still holds, as a pipe or a packed stream.
class SmfUnsizedStream : public FMemoryStream {
public:
    int64 getBytesLeft() override { return -1; }
};

// The event written as an object in a stream of the byte order, and the offset of the
// stored data length in it (the form ends with length, value and the data bytes).
struct SmfStoredForm {
    CmRef<FMemoryStream> stream;
    int64 lengthAt = 0;
};

SmfStoredForm smfStore(MSmfEvent& event, int16 byteOrder, FMemoryStream* into) {
    SmfStoredForm form{CmRef<FMemoryStream>(into), 0};
    form.stream->byteOrder = byteOrder;
    {
        FBinaryObjectArchive writer(form.stream.get(), true);
        EXPECT_TRUE(writer.writeObject(&event));
        EXPECT_EQ(writer.getError(), kArchiveOk);
    }
    const int64 size = form.stream->tell();
    form.lengthAt = size - event.getDataLength() - 8;
    form.stream->rewind();
    return form;
}

TEST(MSmfEvent, BinaryFormRoundTripsInBothByteOrders) {
    struct Case {
        const char* label;
        uint8 type;
        std::vector<uint8> data;
        int32 value;
    };
    const Case cases[] = {
        {"lyric", 5, {'l', 'a', ' ', 'l', 'a'}, 0},
        {"sequencer specific", 127, {0x00, 0xFF, 0x80, 0x7F, 0x01}, -7},
        {"no data", 0x2F, {}, 123456},
        {"type above 127", 200, {0xAB}, 0x01020304},
    };
    for (const Case& c : cases) {
        for (int16 order : {int16{0}, int16{1}}) {
            SCOPED_TRACE(std::string(c.label) + " order " + std::to_string(order));
            MSmfEvent event(c.type, c.data.empty() ? nullptr : c.data.data(),
                            static_cast<int32>(c.data.size()), c.value);
            event.setStart(1920.5);
            event.setMuted(true);
            CmRef<CmObject> read(TestSupport::objectRoundTrip(&event, order, "MSmfEvent"));
            ASSERT_NE(read.get(), nullptr);
            ASSERT_TRUE(read->isA("MSmfEvent"));
            auto* back = static_cast<MSmfEvent*>(read.get());
            EXPECT_EQ(back->getType(), c.type);
            EXPECT_EQ(back->getValue(), c.value);
            EXPECT_EQ(back->getDataLength(), static_cast<int32>(c.data.size()));
            EXPECT_EQ(smfBytesOf(*back), c.data);
            EXPECT_EQ(back->getData() == nullptr, c.data.empty());
            EXPECT_EQ(back->getStart(), 1920.5);
            EXPECT_TRUE(back->isMutedFlag());
        }
    }
    // The data bytes end the form, raw.
    MSmfEvent tail = smfMarker("END");
    const std::vector<char> stored = TestSupport::objectStoredBytes(&tail);
    ASSERT_GE(stored.size(), 3u);
    EXPECT_EQ(std::string(stored.end() - 3, stored.end()), "END");
}

TEST(MSmfEvent, AttributeFormKeepsTypeValueAndDataThroughXml) {
    MSmfEvent event = smfMarker("Verse");
    event.setStart(480.0);
    event.setValue(-7);
    event.setMuted(true);
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(event.storeAttributes(*node));

    // Through the XML form a project is saved in.
    CmRef<FMemoryStream> xml(new FMemoryStream);
    {
        FAttributeXmlArchive writer(xml.get(), true);
        ASSERT_TRUE(writer.write("Event", *node));
    }
    xml->rewind();
    CmRef<FAttributes> read(new FAttributes);
    {
        FAttributeXmlArchive reader(xml.get(), false);
        ASSERT_TRUE(reader.read("Event", *read));
    }
    MSmfEvent back;
    ASSERT_TRUE(back.restoreAttributes(*read));
    EXPECT_EQ(back.getStart(), 480.0);
    EXPECT_TRUE(back.isMutedFlag());
    EXPECT_EQ(back.getType(), 6);
    EXPECT_EQ(back.getValue(), -7);
    EXPECT_EQ(smfBytesOf(back), smfBytesOf(event));
}

TEST(MSmfEvent, AttributeFormWithoutDataOrWithABrokenTypeStaysSound) {
    struct Case {
        const char* label;
        bool withType;
        Krelthorn::int64 storedType;
        bool withData;
        int expectedType;
        std::vector<uint8> expectedData;
    };
    const Case cases[] = {
        {"no data block means none", true, 1, false, 1, {}},
        {"a type beyond a byte keeps the current type", true, 300, true, MSmfEvent::kEndOfTrack, {'x', 'y'}},
        {"a negative type keeps the current type", true, -1, true, MSmfEvent::kEndOfTrack, {'x', 'y'}},
        {"no type keeps the current type", false, 0, true, MSmfEvent::kEndOfTrack, {'x', 'y'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<FAttributes> node(new FAttributes);
        if (c.withType) node->setInt("Type", c.storedType);
        if (c.withData) node->setBinary("Data", "xy", 2, true);
        MSmfEvent back = smfMarker("old");
        back.setType(MSmfEvent::kEndOfTrack);
        ASSERT_TRUE(back.restoreAttributes(*node));
        EXPECT_EQ(back.getType(), c.expectedType);
        EXPECT_EQ(smfBytesOf(back), c.expectedData);
    }
}

TEST(MSmfEvent, BrokenBinaryFormsAreRefused) {
    const std::vector<uint8> text = {'N', 'a', 'm', 'e', '!'};
    struct Case {
        const char* label;
        bool unsized;
        int32 storedLength;  // patched over the true length; 0 keeps it
        int64 cutBytes;      // bytes taken off the end of the form
    };
    const Case cases[] = {
        {"truncated data", false, 0, 2},
        {"truncated data, unsized stream", true, 0, 2},
        {"truncated header", false, 0, 5 + 6},
        {"negative length", false, -1, 0},
        {"most negative length", true, INT32_MIN, 0},
        {"huge length", false, 0x7FFFFFFF, 0},
        {"huge length, unsized stream", true, 0x7FFFFFF0, 0},
    };
    for (const Case& c : cases) {
        for (int16 order : {int16{0}, int16{1}}) {
            SCOPED_TRACE(std::string(c.label) + " order " + std::to_string(order));
            MSmfEvent event(3, text.data(), static_cast<int32>(text.size()), 9);
            SmfStoredForm form =
                smfStore(event, order, c.unsized ? new SmfUnsizedStream : new FMemoryStream);
            if (c.storedLength != 0) {
                form.stream->seek(form.lengthAt, FStream::kSeekSet);
                ASSERT_TRUE(form.stream->writeInt32(c.storedLength));
                form.stream->rewind();
            }
            if (c.cutBytes > 0) form.stream->setSize(form.stream->getSize() - c.cutBytes);

            FBinaryObjectArchive reader(form.stream.get(), false);
            CmRef<CmObject> back(reader.readObject("MSmfEvent"));
            EXPECT_EQ(back.get(), nullptr);
            EXPECT_NE(reader.getError(), kArchiveOk);
        }
    }
    // The same form unpatched reads back on both kinds of stream.
    for (bool unsized : {false, true}) {
        MSmfEvent event(3, text.data(), static_cast<int32>(text.size()), 9);
        SmfStoredForm form = smfStore(event, 0, unsized ? new SmfUnsizedStream : new FMemoryStream);
        FBinaryObjectArchive reader(form.stream.get(), false);
        CmRef<CmObject> back(reader.readObject("MSmfEvent"));
        ASSERT_NE(back.get(), nullptr) << unsized;
        EXPECT_EQ(reader.getError(), kArchiveOk);
        EXPECT_EQ(smfBytesOf(*static_cast<MSmfEvent*>(back.get())), text) << unsized;
    }
}

TEST(MSmfEvent, CreationAndCopies) {
    CmRef<CmObject> made(createObjectByName("MSmfEvent"));
    ASSERT_NE(made.get(), nullptr);
    ASSERT_TRUE(made->isA("MEvent"));
    auto* fresh = static_cast<MSmfEvent*>(made.get());
    EXPECT_EQ(fresh->getType(), 0x2F);
    EXPECT_EQ(fresh->getValue(), 0);
    EXPECT_EQ(fresh->getDataLength(), 0);
    EXPECT_EQ(fresh->getData(), nullptr);
    EXPECT_EQ(fresh->getLength(), 0.0);

    // Bytes without a length, or a length without bytes, give no data.
    const uint8 some[] = {1, 2, 3};
    EXPECT_EQ(MSmfEvent(1, some, 0, 0).getData(), nullptr);
    EXPECT_EQ(MSmfEvent(1, nullptr, 3, 0).getDataLength(), 0);
    EXPECT_EQ(MSmfEvent(1, some, -3, 0).getDataLength(), 0);

    std::vector<uint8> source = {'C', 'u', 'e'};
    MSmfEvent event(7, source.data(), 3, 42);
    source[0] = 'X';  // the event holds its own copy
    EXPECT_EQ(smfBytesOf(event), (std::vector<uint8>{'C', 'u', 'e'}));
    event.setStart(96.0);
    event.setMuted(true);

    CmRef<CmObject> cloned(event.clone());
    auto* copy = static_cast<MSmfEvent*>(cloned.get());
    EXPECT_EQ(copy->getType(), 7);
    EXPECT_EQ(copy->getValue(), 42);
    EXPECT_EQ(copy->getStart(), 96.0);
    EXPECT_TRUE(copy->isMutedFlag());
    EXPECT_EQ(smfBytesOf(*copy), smfBytesOf(event));
    EXPECT_NE(copy->getData(), event.getData());
    // Changing one leaves the other alone.
    const uint8 other[] = {'Z'};
    copy->setData(other, 1);
    EXPECT_EQ(smfBytesOf(event), (std::vector<uint8>{'C', 'u', 'e'}));
    event.setType(5);
    EXPECT_EQ(smfBytesOf(*copy), (std::vector<uint8>{'Z'}));
}

TEST(MSmfEvent, TypeAndDataChanges) {
    MSmfEvent event = smfMarker("Intro");
    event.setType(6);  // the same type keeps the text
    EXPECT_EQ(smfBytesOf(event), (std::vector<uint8>{'I', 'n', 't', 'r', 'o'}));
    const uint8 more[] = {'O', 'u', 't'};
    event.setData(more, 0);  // ignored
    event.setData(nullptr, 3);  // ignored
    EXPECT_EQ(event.getDataLength(), 5);
    event.setData(more, 3);
    EXPECT_EQ(smfBytesOf(event), (std::vector<uint8>{'O', 'u', 't'}));
    event.setType(5);  // another type drops it
    EXPECT_EQ(event.getType(), 5);
    EXPECT_EQ(event.getData(), nullptr);
    EXPECT_EQ(event.getDataLength(), 0);
}

TEST(MSmfEvent, DataKindAndDisplayNameFollowTheType) {
    struct Case {
        int type;
        int32 kind;
        const char* name;
    };
    const Case cases[] = {
        {0, MSmfEvent::kDataNumber, "SMF:Seq.Number"},
        {1, MSmfEvent::kDataBytes, "SMF Event"},
        {2, MSmfEvent::kDataText, "SMF:Copyright"},
        {3, MSmfEvent::kDataText, "SMF:Trackname"},
        {4, MSmfEvent::kDataText, "SMF:Instrument"},
        {5, MSmfEvent::kDataText, "SMF:Lyric"},
        {6, MSmfEvent::kDataText, "SMF:Marker"},
        {7, MSmfEvent::kDataText, "SMF:Cue Point"},
        {8, MSmfEvent::kDataBytes, "SMF Event"},
        {32, MSmfEvent::kDataChannel, "SMF:MIDI Channel"},
        {33, MSmfEvent::kDataBytes, "SMF Event"},
        {81, MSmfEvent::kDataBytes, "SMF Event"},
        {89, MSmfEvent::kDataBytes, "SMF:Key signature"},
        {127, MSmfEvent::kDataBytes, "SMF:Sequencer Specific"},
        {128, MSmfEvent::kDataBytes, "SMF Event"},
        {255, MSmfEvent::kDataBytes, "SMF Event"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        MSmfEvent event(static_cast<uint8>(c.type), nullptr, 0, 0);
        EXPECT_EQ(event.getDataKind(), c.kind);
        // No translations are loaded in the tests, so each name is its own text.
        EXPECT_STREQ(event.getDisplayName(), c.name);
        EXPECT_STREQ(event.getName(), c.name);
        // Asked again, the kept text is the same one.
        EXPECT_EQ(event.getDisplayName(), event.getDisplayName());
    }
}

}  // namespace
