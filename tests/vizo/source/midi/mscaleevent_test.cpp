#include "vizo/source/midi/mscaleevent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/midi/notefields.h"

namespace {

TEST(MScaleEvent, BinaryFormKeepsTheEventFieldsRootAndMaskButNotTheLength) {
    for (Krelthorn::int16 order : {Krelthorn::int16{0}, Krelthorn::int16{1}}) {
        SCOPED_TRACE(order);
        MScaleEvent event(7, 0xED6AD6ADu);
        fillNoteFields(event);
        CmRef<CmObject> read(TestSupport::objectRoundTrip(&event, order, "MScaleEvent"));
        ASSERT_NE(read.get(), nullptr);
        ASSERT_TRUE(read->isA("MScaleEvent"));
        auto* back = static_cast<MScaleEvent*>(read.get());
        EXPECT_EQ(back->getStart(), 480.0);
        EXPECT_EQ(back->getChannel(), 5);
        EXPECT_EQ(back->getData1(), 60);
        EXPECT_EQ(back->getData2(), 100);
        EXPECT_EQ(back->getScaleRoot(), 7);
        EXPECT_EQ(back->getScaleMask(), 0xED6AD6ADu);
        // The note part is not stored: a new event's values come back.
        EXPECT_EQ(back->getLength(), 0.0);
        EXPECT_EQ(back->getData3(), MMidiNote::kDefaultOffVelocity);
    }
}

TEST(MScaleEvent, TruncatedBinaryFormFailsWithoutCrashing) {
    MScaleEvent event(-3, 0xB5AB5AB5u);
    fillNoteFields(event);
    const std::vector<char> stored = TestSupport::objectStoredBytes(&event);
    ASSERT_GT(stored.size(), 8u);
    // Every cut of the stored object, from inside the class information to the last
    // byte of the mask, must be refused rather than read as a scale event.
    for (std::size_t cut = 0; cut < stored.size(); ++cut) {
        CmRef<FMemoryStream> stream(
            new FMemoryStream(stored.data(), static_cast<Krelthorn::int32>(cut), true));
        FBinaryObjectArchive reader(stream.get(), false);
        CmRef<CmObject> read(reader.readObject("MScaleEvent"));
        EXPECT_TRUE(read.get() == nullptr || reader.getError() != kArchiveOk) << cut;
    }
}

TEST(MScaleEvent, AttributeFormAlwaysHoldsRootAndMask) {
    struct Row {
        const char* label;
        Krelthorn::int32 root;
        Krelthorn::uint32 mask;
    };
    const Row rows[] = {
        {"zero root and mask", 0, 0u},
        {"major on D", 2, 0xB5AB5AB5u},
        {"negative root, top bit mask", -5, 0xFFFFFFFFu},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        MScaleEvent event(row.root, row.mask);
        fillNoteFields(event);
        CmRef<FAttributes> node(new FAttributes);
        ASSERT_TRUE(event.storeAttributes(*node));
        EXPECT_TRUE(node->hasAttribute("ScaleRoot"));
        EXPECT_TRUE(node->hasAttribute("ScaleMask"));
        EXPECT_EQ(node->intValue("ScaleRoot"), row.root);

        MScaleEvent back(99, 0x12345678u);
        ASSERT_TRUE(back.restoreAttributes(*node));
        EXPECT_EQ(back.getScaleRoot(), row.root);
        EXPECT_EQ(back.getScaleMask(), row.mask);
        EXPECT_EQ(back.getStart(), 480.0);
        EXPECT_EQ(back.getLength(), 960.0);  // the attribute form is the note's
        EXPECT_EQ(back.getData1(), 60);
        EXPECT_EQ(back.getData3(), 33);
    }
}

TEST(MScaleEvent, MaskWrittenAsNegativeNumberReadsTheSame) {
    CmRef<FAttributes> node(new FAttributes);
    ASSERT_TRUE(node->setFloat("Start", 0.0));
    ASSERT_TRUE(node->setFloat("Length", 0.0));
    ASSERT_TRUE(node->setInt("ScaleRoot", 4));
    ASSERT_TRUE(node->setInt("ScaleMask", static_cast<Krelthorn::int32>(0xB5AB5AB5u)));
    MScaleEvent event;
    ASSERT_TRUE(event.restoreAttributes(*node));
    EXPECT_EQ(event.getScaleMask(), 0xB5AB5AB5u);
    EXPECT_STREQ(event.getDisplayName(), "Major");
}

TEST(MScaleEvent, DisplayNameIsTheScaleWithTheWholePattern) {
    struct Row {
        Krelthorn::uint32 mask;
        const char* name;
    };
    const Row rows[] = {
        {0xB5AB5AB5u, "Major"},
        {0x95295295u, "Pentatonic"},
        {0xED6AD6ADu, "Dorian"},
        {0xFFF6B56Bu, "Locrian"},
        {0x6ADu, ""},         // Dorian's twelve bits alone
        {0xB5Au, ""},         // Major's low bits alone
        {0xFFFFFFFFu, ""},    // "No Scale" is not searched
        {0u, ""},
    };
    for (const Row& row : rows) {
        MScaleEvent event(0, row.mask);
        EXPECT_STREQ(event.getDisplayName(), row.name) << std::hex << row.mask;
    }
}

TEST(MScaleEvent, KindAndCopies) {
    CmRef<CmObject> made(createObjectByName("MScaleEvent"));
    ASSERT_NE(made.get(), nullptr);
    auto* fresh = static_cast<MScaleEvent*>(made.get());
    EXPECT_EQ(fresh->getStatus(), 0x16);
    EXPECT_EQ(fresh->getData1(), 0);
    EXPECT_EQ(fresh->getData2(), 0);
    EXPECT_EQ(fresh->getScaleRoot(), 0);
    EXPECT_EQ(fresh->getScaleMask(), 0u);
    EXPECT_FALSE(fresh->isPointEvent());

    MScaleEvent event(9, 0x55555555u);
    fillNoteFields(event);
    CmRef<CmObject> copy(event.clone());
    ASSERT_TRUE(copy->isA("MScaleEvent"));
    auto* cloned = static_cast<MScaleEvent*>(copy.get());
    EXPECT_EQ(cloned->getScaleRoot(), 9);
    EXPECT_EQ(cloned->getScaleMask(), 0x55555555u);
    EXPECT_EQ(cloned->getLength(), 960.0);
    EXPECT_EQ(cloned->getData3(), 33);
}

}  // namespace
