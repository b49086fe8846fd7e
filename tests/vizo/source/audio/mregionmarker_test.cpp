#include "vizo/source/audio/mregionmarker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/objectroundtrip.h"

namespace {

using RM = MRegionMarker;

// An archive that reports a chosen class version for the region marker, for writing and
// reading the form straight through the event.
class RegionVersionArchive : public FBinaryArchive {
public:
    RegionVersionArchive(FStream* stream, bool writing, std::int32_t version)
        : FBinaryArchive(stream, writing), version(version) {}
    bool writeObject(CmObject*, bool) override { return false; }
    CmObject* readObject(const char*, bool) override { return nullptr; }
    std::int32_t getClassVersion(const char* className) override {
        return std::strcmp(className, "MRegionMarker") == 0 ? version : 0;
    }

private:
    std::int32_t version;
};

struct RegionFields {
    const char* name;
    double start;
    double length;
    double origin;
    double snap;
};

// The form an archive of that version holds: the name and range, the origin from
// version 1 and the snap plus an empty id-keyed attribute list from version 2.
CmRef<FMemoryStream> regionOldForm(int version, const RegionFields& fields) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    RegionVersionArchive writer(stream.get(), true, version);
    EXPECT_TRUE(writeArchive(Krelthorn::String(fields.name), writer));
    EXPECT_TRUE(stream->writeDouble(fields.start));
    EXPECT_TRUE(stream->writeDouble(fields.length));
    if (version >= 1) {
        EXPECT_TRUE(stream->writeDouble(fields.origin));
    }
    if (version >= 2) {
        EXPECT_TRUE(stream->writeDouble(fields.snap));
        EXPECT_TRUE(stream->writeInt32(0));
    }
    stream->rewind();
    return stream;
}

CmRef<RM> regionMake(const RegionFields& fields) {
    CmRef<RM> region(new RM);
    region->setName(fields.name);
    region->setStart(fields.start);
    region->setLength(fields.length);
    region->setOrigin(fields.origin);
    region->setSnap(fields.snap);
    return region;
}

void regionExpectFields(RM& region, const RegionFields& fields) {
    EXPECT_STREQ(region.getName(), fields.name);
    EXPECT_EQ(region.getStart(), fields.start);
    EXPECT_EQ(region.getLength(), fields.length);
    EXPECT_EQ(region.getOrigin(), fields.origin);
    EXPECT_EQ(region.getSnap(), fields.snap);
}

}  // namespace

TEST(MRegionMarker, MadeByNameIsAnUnnamedEmptyRegionOfUnknownOrigin) {
    CmRef<CmObject> made(createObjectByName("MRegionMarker"));
    ASSERT_TRUE(made && made->isTypeOf("MRegionMarker"));
    EXPECT_TRUE(made->isA("MEvent"));
    EXPECT_EQ(RM::classRecord.getVersion(), 2);
    auto* region = static_cast<RM*>(made.get());
    regionExpectFields(*region, {"", 0.0, 0.0, -1.0, 0.0});

    region->setName("Take 1");
    EXPECT_STREQ(region->getName(), "Take 1");
    region->setName(nullptr);
    ASSERT_NE(region->getName(), nullptr);
    EXPECT_STREQ(region->getName(), "");
}

TEST(MRegionMarker, SnapPositionIsLimitedToTheRegion) {
    const struct {
        const char* label;
        double snap;
        double expected;
    } cases[] = {
        {"a second before the start gives the start", 9.0, 10.0},
        {"at the start", 10.0, 10.0},
        {"inside", 12.5, 12.5},
        {"at the end", 15.0, 15.0},
        {"beyond the end gives the end", 16.0, 15.0},
        {"far before", -1e9, 10.0},
    };
    for (const auto& row : cases) {
        CmRef<RM> region(regionMake({"r", 10.0, 5.0, -1.0, row.snap}));
        EXPECT_EQ(region->getSnapPosition(), row.expected) << row.label;
        EXPECT_EQ(region->getSnap(), row.snap) << row.label;  // the stored snap stays
    }
    // An empty region snaps to its start whatever the stored snap.
    CmRef<RM> empty(regionMake({"", 3.0, 0.0, -1.0, 7.0}));
    EXPECT_EQ(empty->getSnapPosition(), 3.0);
}

TEST(MRegionMarker, EachClassVersionReadsWhatItStoresAndDefaultsTheRest) {
    const RegionFields stored = {"Take 2", 4410.0, 22050.0, 12.75, 5000.0};
    const struct {
        int version;
        RegionFields expected;
    } cases[] = {
        {0, {"Take 2", 4410.0, 22050.0, -1.0, 0.0}},
        {1, {"Take 2", 4410.0, 22050.0, 12.75, 0.0}},
        {2, {"Take 2", 4410.0, 22050.0, 12.75, 5000.0}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.version);
        CmRef<FMemoryStream> stream = regionOldForm(row.version, stored);
        RegionVersionArchive reader(stream.get(), false, row.version);
        CmRef<CmObject> made(createObjectByName("MRegionMarker"));
        ASSERT_TRUE(made);
        auto* region = static_cast<RM*>(made.get());
        ASSERT_TRUE(region->readBinary(reader));
        EXPECT_EQ(reader.getError(), kArchiveOk);
        regionExpectFields(*region, row.expected);
        EXPECT_EQ(stream->tell(), stream->getSize()) << "the whole form is taken";
    }
}

TEST(MRegionMarker, WrittenFormIsNameRangeOriginSnapThenAttributes) {
    const RegionFields fields = {"Verse", 100.0, 200.0, 3.5, 150.0};
    CmRef<RM> region(regionMake(fields));
    CmRef<FMemoryStream> written(new FMemoryStream);
    {
        RegionVersionArchive writer(written.get(), true, 2);
        ASSERT_TRUE(region->writeBinary(writer));
    }
    CmRef<FMemoryStream> expected = regionOldForm(2, fields);
    ASSERT_EQ(written->getSize(), expected->getSize());
    EXPECT_EQ(std::memcmp(written->getData(), expected->getData(),
                          static_cast<std::size_t>(expected->getSize())),
              0);
}

class RegionByteOrder : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(BothOrders, RegionByteOrder, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "BigEndian" : "LittleEndian";
                         });

TEST_P(RegionByteOrder, BinaryRoundTripKeepsEveryMemberAndTheIdAttributes) {
    const RegionFields fields = {"Chorus take", -20.5, 48000.25, 0.0, 47000.0};
    CmRef<RM> region(regionMake(fields));
    ASSERT_TRUE(region->setIntIdAttribute(MEvent::kColorId, 0x336699));
    CmRef<CmObject> read =
        TestSupport::objectRoundTrip(region.get(), GetParam() ? 1 : 0, "MRegionMarker");
    ASSERT_TRUE(read && read->isTypeOf("MRegionMarker"));
    auto* copy = static_cast<RM*>(read.get());
    regionExpectFields(*copy, fields);
    EXPECT_EQ(copy->intAttributeById(MEvent::kColorId), 0x336699);
}

TEST(MRegionMarker, ATruncatedFormFailsAndChangesNothing) {
    const RegionFields fields = {"Long name for the cut", 1.0, 2.0, 3.0, 4.0};
    CmRef<RM> source(regionMake(fields));
    ASSERT_TRUE(source->setIntIdAttribute(MEvent::kColorId, 7));
    CmRef<FMemoryStream> whole(new FMemoryStream);
    {
        RegionVersionArchive writer(whole.get(), true, 2);
        ASSERT_TRUE(source->writeBinary(writer));
    }
    const auto* bytes = static_cast<const std::uint8_t*>(whole->getData());
    const RegionFields before = {"kept", 9.0, 8.0, 7.0, 6.0};
    // Cuts inside the list's cell leave the members alone too.
    for (Krelthorn::int64 cut = 0; cut < whole->getSize(); ++cut) {
        SCOPED_TRACE(cut);
        CmRef<FMemoryStream> stream(new FMemoryStream);
        if (cut > 0) stream->writeRaw(bytes, cut);
        stream->rewind();
        RegionVersionArchive reader(stream.get(), false, 2);
        CmRef<RM> region(regionMake(before));
        EXPECT_FALSE(region->readBinary(reader));
        EXPECT_NE(reader.getError(), kArchiveOk);
        regionExpectFields(*region, before);
    }
}

TEST(MRegionMarker, AttributesHoldAllFiveKeysAndRestoreEqual) {
    const struct {
        const char* label;
        RegionFields fields;
    } cases[] = {
        {"defaults are written too", {"", 0.0, 0.0, -1.0, 0.0}},
        {"every member set", {"Take 3", 441.0, 882.0, 99.5, 500.0}},
        {"snap outside the region is kept as stored", {"x", 10.0, 5.0, 0.0, 30.0}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        CmRef<RM> region(regionMake(row.fields));
        CmRef<FAttributes> stored(new FAttributes);
        ASSERT_TRUE(region->storeAttributes(*stored));
        for (const char* key : {"Name", "Start", "Length", "Origin", "Snap"})
            EXPECT_TRUE(stored->hasAttribute(key)) << key;
        CmRef<RM> restored(new RM);
        ASSERT_TRUE(restored->restoreAttributes(*stored));
        regionExpectFields(*restored, row.fields);
    }
}

TEST(MRegionMarker, RestoringKeepsMembersWhoseKeysAreMissing) {
    CmRef<FAttributes> partial(new FAttributes);
    ASSERT_TRUE(partial->setFloat("Snap", 12.0));
    CmRef<RM> region(regionMake({"old", 1.0, 2.0, 3.0, 4.0}));
    ASSERT_TRUE(region->restoreAttributes(*partial));
    regionExpectFields(*region, {"old", 1.0, 2.0, 3.0, 12.0});
}

TEST(MRegionMarker, CloneCopiesEveryMemberAndTheEventPart) {
    const RegionFields fields = {"Intro", 5.0, 6.0, 7.0, 8.0};
    CmRef<RM> region(regionMake(fields));
    ASSERT_TRUE(region->setIntIdAttribute(MEvent::kColorId, 0xABCDEF));
    region->setMuted(true);
    CmRef<CmObject> cloned(region->clone());
    ASSERT_TRUE(cloned && cloned->isTypeOf("MRegionMarker"));
    auto* copy = static_cast<RM*>(cloned.get());
    regionExpectFields(*copy, fields);
    EXPECT_TRUE(copy->isMutedFlag());
    EXPECT_EQ(copy->intAttributeById(MEvent::kColorId), 0xABCDEF);
    // The copy has a name of its own.
    copy->setName("changed");
    EXPECT_STREQ(region->getName(), "Intro");
}
