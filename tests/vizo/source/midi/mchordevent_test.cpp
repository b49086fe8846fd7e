#include "vizo/source/midi/mchordevent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/storage/fattributes.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/midi/notefields.h"

namespace {

TEST(MChordEvent, BinaryFormKeepsTheNoteAndTheChordFlags) {
    for (Krelthorn::int16 order : {Krelthorn::int16{0}, Krelthorn::int16{1}}) {
        SCOPED_TRACE(order);
        MChordEvent event;
        fillNoteFields(event);
        event.setChordFlags(MChordEvent::kChordFlagScore);
        CmRef<CmObject> read(TestSupport::objectRoundTrip(&event, order, "MChordEvent"));
        ASSERT_NE(read.get(), nullptr);
        ASSERT_TRUE(read->isA("MChordEvent"));
        auto* back = static_cast<MChordEvent*>(read.get());
        EXPECT_EQ(back->getStart(), 480.0);
        EXPECT_EQ(back->getLength(), 960.0);
        EXPECT_EQ(back->getChannel(), 5);
        EXPECT_EQ(back->getData1(), 60);
        EXPECT_EQ(back->getData2(), 100);
        EXPECT_EQ(back->getData3(), 33);
        EXPECT_EQ(back->getChordFlags(), MChordEvent::kChordFlagScore);
    }
    // The chord flags byte follows the note's form.
    MChordEvent chord;
    fillNoteFields(chord);
    chord.setChordFlags(0xA5);
    const std::vector<char> chordBytes = TestSupport::objectStoredBytes(&chord);
    ASSERT_FALSE(chordBytes.empty());
    EXPECT_EQ(static_cast<unsigned char>(chordBytes.back()), 0xA5);
}

TEST(MChordEvent, AttributeFormIsExactlyTheNotes) {
    MChordEvent chord;
    MMidiNote note;
    fillNoteFields(chord);
    fillNoteFields(note);
    chord.setChordFlags(1);
    CmRef<FAttributes> chordNode(new FAttributes);
    CmRef<FAttributes> noteNode(new FAttributes);
    ASSERT_TRUE(chord.storeAttributes(*chordNode));
    ASSERT_TRUE(note.storeAttributes(*noteNode));
    EXPECT_EQ(chordNode->getAttributeCount(), noteNode->getAttributeCount());
    for (const char* key : {"Start", "Length", "Channel", "Data1", "Data2", "Data3"})
        EXPECT_EQ(chordNode->intValue(key), noteNode->intValue(key)) << key;

    MChordEvent back;
    ASSERT_TRUE(back.restoreAttributes(*chordNode));
    EXPECT_EQ(back.getLength(), 960.0);
    EXPECT_EQ(back.getData2(), 100);
    EXPECT_EQ(back.getChordFlags(), 0);  // not part of this form
}

TEST(MChordEvent, KindRangeAndCopies) {
    CmRef<CmObject> made(createObjectByName("MChordEvent"));
    ASSERT_NE(made.get(), nullptr);
    auto* fresh = static_cast<MChordEvent*>(made.get());
    EXPECT_EQ(fresh->getStatus(), 0x70);
    EXPECT_STREQ(fresh->getDisplayName(), "Chord Symbol");
    EXPECT_EQ(fresh->getChordFlags(), 0);
    EXPECT_EQ(fresh->getData1(), 0);
    EXPECT_EQ(fresh->getData2(), 0);
    EXPECT_FALSE(fresh->isPointEvent());

    MChordEvent event;
    fillNoteFields(event);
    event.setChordFlags(1);
    double rangeStart = -5.0;
    double rangeEnd = -5.0;
    EXPECT_TRUE(event.getChangedRange(rangeStart, rangeEnd, true));
    EXPECT_EQ(rangeStart, 0.0);
    EXPECT_EQ(rangeEnd, 2147483647.0);

    CmRef<CmObject> copy(event.clone());
    ASSERT_TRUE(copy->isA("MChordEvent"));
    auto* cloned = static_cast<MChordEvent*>(copy.get());
    EXPECT_EQ(cloned->getChordFlags(), 1);
    EXPECT_EQ(cloned->getLength(), 960.0);
    EXPECT_EQ(cloned->getData3(), 33);
    EXPECT_EQ(cloned->getStart(), 480.0);
}

}  // namespace

namespace {

TEST(MChordEvent, StatusFactoryMakesAChordEvent) {
    CmRef<MMidiEvent> made(MMidiEvent::createForStatus(MChordEvent::kStatus));
    ASSERT_NE(made.get(), nullptr);
    ASSERT_TRUE(made->isA("MChordEvent"));
    EXPECT_EQ(made->getStatus(), 0x70);
    EXPECT_EQ(static_cast<MChordEvent*>(made.get())->getChordFlags(), 0);
}

}  // namespace
