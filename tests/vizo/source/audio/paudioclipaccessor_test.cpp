#include "vizo/source/audio/paudioclipaccessor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/uconverter.h"
#include "tests/vizo/source/audiofile/aclustertestfiles.h"
#include "tests/vizo/source/project/testevents.h"
#include "vizo/source/audio/mhitpointevent.h"
#include "vizo/source/audio/mregionmarker.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/marker/mmarkerevent.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/transport/ttime.h"

// A region of a clip: start and length in frames and the time line position its audio
// was taken at (-1 unknown).
inline MRegionMarker* acaNewRegion(double startFrames, double lengthFrames, double originSeconds) {
    auto* region = new MRegionMarker;
    region->setStart(startFrames);
    region->setLength(lengthFrames);
    region->setOrigin(originSeconds);
    return region;
}

// An event that counts how often a node takes it in or lets it go, so a test can tell
// whether it was taken out of its list.
class AcaCountingEvent : public TimedTestEvent {
    CM_DECLARE_CLASS(AcaCountingEvent, MEvent)
public:
    AcaCountingEvent() = default;
    explicit AcaCountingEvent(double startFrames) : TimedTestEvent(startFrames, 10.0) {}
    void setContainerNode(MDataNode* newContainer) override {
        ++containerChanges;
        TimedTestEvent::setContainerNode(newContainer);
    }
    std::int32_t containerChanges = 0;
};
CM_DEFINE_CLASS(AcaCountingEvent, MEvent);

namespace {

class AcaMarkersOnly : public MEventFilter {
public:
    bool accept(MEvent* event) override { return event && event->isA("MMarkerEvent"); }
};

MMarkerEvent* acaMarker(double start, std::int32_t id) {
    auto* marker = new MMarkerEvent;
    marker->setStart(start);
    marker->setId(id);
    return marker;
}

std::vector<MEvent*> acaWalk(MAccessor& accessor) {
    std::vector<MEvent*> seen;
    while (MEvent* event = accessor.next()) {
        seen.push_back(event);
        if (seen.size() > 1000) break;  // a broken list must not hang the test
    }
    return seen;
}

// A clip without a file holding markers at 300 (id 3), 100 (id 1) and 200 (id 2) and a
// hitpoint at 50, added out of order.
class AcaClipFixture : public ::testing::Test {
protected:
    void SetUp() override {
        clip = CmRef<PAudioClip>(new PAudioClip);
        markerThree = acaMarker(300.0, 3);
        markerOne = acaMarker(100.0, 1);
        markerTwo = acaMarker(200.0, 2);
        hitpoint = new MHitPointEvent(50.0, 0.5F, -1);
        for (MEvent* event : {static_cast<MEvent*>(markerThree), static_cast<MEvent*>(markerOne),
                              static_cast<MEvent*>(markerTwo), static_cast<MEvent*>(hitpoint)})
            ASSERT_TRUE(clip->addEvent(event));
    }

    CmRef<PAudioClip> clip;
    MMarkerEvent* markerOne = nullptr;
    MMarkerEvent* markerTwo = nullptr;
    MMarkerEvent* markerThree = nullptr;
    MHitPointEvent* hitpoint = nullptr;
};

// ---------------------------------------------------------------- accessor

TEST_F(AcaClipFixture, WalksExactlyTheClipsEventsInStartOrder) {
    // Another clip's events must not show up in this clip's walk.
    CmRef<PAudioClip> other(new PAudioClip);
    ASSERT_TRUE(other->addEvent(acaMarker(150.0, 7)));

    MAudioClipAccessor accessor(clip.get(), MAccessor::kUnlocked);
    const std::vector<MEvent*> expected{hitpoint, markerOne, markerTwo, markerThree};
    EXPECT_EQ(acaWalk(accessor), expected);
    EXPECT_EQ(accessor.count(), 4);

    MAudioClipAccessor otherAccessor(other.get(), MAccessor::kUnlocked);
    const std::vector<MEvent*> seen = acaWalk(otherAccessor);
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(static_cast<MMarkerEvent*>(seen[0])->getIdValue(), 7);
}

TEST_F(AcaClipFixture, ClipsOwnAccessorIsTheClipAccessor) {
    CmRef<MAccessor> accessor(clip->createAccessor(MAccessor::kUnlocked));
    ASSERT_TRUE(accessor);
    ASSERT_TRUE(accessor->isA("MAudioClipAccessor"));
    EXPECT_EQ(static_cast<MAudioClipAccessor*>(accessor.get())->getClip(), clip.get());
    EXPECT_NE(clip->getStatus() & MAudioClipAccessor::kWalkedFlag, 0U);
    EXPECT_EQ(accessor->getFilter(), nullptr);
    const std::vector<MEvent*> expected{hitpoint, markerOne, markerTwo, markerThree};
    EXPECT_EQ(acaWalk(*accessor), expected);
    accessor.reset();
    EXPECT_EQ(clip->getStatus() & MAudioClipAccessor::kWalkedFlag, 0U);
}

TEST_F(AcaClipFixture, FilterSkipsToFirstAcceptedEvent) {
    AcaMarkersOnly markersOnly;
    MAudioClipAccessor accessor(clip.get(), MAccessor::kUnlocked, &markersOnly);
    // The hitpoint starts first but the cursor stands on the first marker.
    EXPECT_EQ(accessor.current(), markerOne);
    const std::vector<MEvent*> expected{markerOne, markerTwo, markerThree};
    EXPECT_EQ(acaWalk(accessor), expected);
    EXPECT_EQ(accessor.count(), 3);
    EXPECT_EQ(accessor.getFilter(), &markersOnly);
}

TEST_F(AcaClipFixture, WalkedFlagLastsForTheAccessorsLife) {
    clip->addStatus(PMediaDescriptor::kStatusRecorded);
    EXPECT_EQ(clip->getStatus() & MAudioClipAccessor::kWalkedFlag, 0U);
    {
        MAudioClipAccessor accessor(clip.get(), MAccessor::kUnlocked);
        EXPECT_NE(clip->getStatus() & MAudioClipAccessor::kWalkedFlag, 0U);
        EXPECT_EQ(accessor.getClip(), clip.get());
    }
    EXPECT_EQ(clip->getStatus() & MAudioClipAccessor::kWalkedFlag, 0U);
    // Other item flags are left alone.
    EXPECT_NE(clip->getStatus() & PMediaDescriptor::kStatusRecorded, 0U);
}

TEST_F(AcaClipFixture, CloneStandsWhereTheSourceStands) {
    AcaMarkersOnly markersOnly;
    MAudioClipAccessor accessor(clip.get(), MAccessor::kUnlocked, &markersOnly);
    accessor.next();
    CmRef<CmObject> copy(accessor.clone());
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->isA("MAudioClipAccessor"));
    auto* copied = static_cast<MAudioClipAccessor*>(copy.get());
    EXPECT_EQ(copied->getClip(), clip.get());
    EXPECT_EQ(copied->current(), markerTwo);
    EXPECT_EQ(copied->getFilter(), &markersOnly);
    const std::vector<MEvent*> rest{markerTwo, markerThree};
    EXPECT_EQ(acaWalk(*copied), rest);
    // The source's cursor did not move with the copy's.
    EXPECT_EQ(accessor.current(), markerTwo);
}

TEST_F(AcaClipFixture, FindMarkerByIdAmongAllEvents) {
    AcaMarkersOnly markersOnly;
    MAudioClipAccessor accessor(clip.get(), MAccessor::kUnlocked);
    const struct {
        std::int32_t id;
        MMarkerEvent* expected;
    } cases[] = {{1, markerOne}, {2, markerTwo}, {3, markerThree}, {0, nullptr}, {4, nullptr}, {-1, nullptr}};
    for (const auto& row : cases) EXPECT_EQ(accessor.findMarker(row.id), row.expected) << row.id;

    // The cursor's position and the filter play no part.
    MAudioClipAccessor filtered(clip.get(), MAccessor::kUnlocked, &markersOnly);
    acaWalk(filtered);
    EXPECT_EQ(filtered.findMarker(1), markerOne);
}

TEST(AcaClipAccessor, FindMarkerAnswersTheFirstOfEqualIds) {
    CmRef<PAudioClip> clip(new PAudioClip);
    MMarkerEvent* early = acaMarker(10.0, 3);
    MMarkerEvent* late = acaMarker(20.0, 3);
    ASSERT_TRUE(clip->addEvent(late));
    ASSERT_TRUE(clip->addEvent(early));
    MAudioClipAccessor accessor(clip.get(), MAccessor::kUnlocked);
    EXPECT_EQ(accessor.findMarker(3), early);
}

TEST_F(AcaClipFixture, MoveEventReordersTheList) {
    MAudioClipAccessor accessor(clip.get(), MAccessor::kUnlocked);
    EXPECT_TRUE(accessor.moveEvent(markerOne, 250));
    EXPECT_DOUBLE_EQ(markerOne->getStart(), 250.0);
    EXPECT_EQ(accessor.count(), 4);
    EXPECT_EQ(markerOne->getContainerNode(), clip.get());

    MAudioClipAccessor again(clip.get(), MAccessor::kUnlocked);
    const std::vector<MEvent*> expected{hitpoint, markerTwo, markerOne, markerThree};
    EXPECT_EQ(acaWalk(again), expected);
}

TEST(AcaClipAccessor, MoveToTheSameStartTouchesNothing) {
    CmRef<PAudioClip> clip(new PAudioClip);
    auto* event = new AcaCountingEvent(400.0);
    ASSERT_TRUE(clip->addEvent(event));
    const std::int32_t changesBefore = event->containerChanges;
    MAudioClipAccessor accessor(clip.get(), MAccessor::kUnlocked);
    EXPECT_TRUE(accessor.moveEvent(event, 400));
    EXPECT_EQ(event->containerChanges, changesBefore);
    // A real move takes the event out of the list and puts it back.
    EXPECT_TRUE(accessor.moveEvent(event, 401));
    EXPECT_GT(event->containerChanges, changesBefore);
    EXPECT_DOUBLE_EQ(event->getStart(), 401.0);
}

TEST_F(AcaClipFixture, MoveOfAForeignEventFails) {
    MAudioClipAccessor accessor(clip.get(), MAccessor::kUnlocked);
    CmRef<MMarkerEvent> stranger(acaMarker(10.0, 9));
    EXPECT_FALSE(accessor.moveEvent(stranger.get(), 20));
    EXPECT_DOUBLE_EQ(stranger->getStart(), 10.0);
    EXPECT_FALSE(accessor.moveEvent(nullptr, 20));
    EXPECT_EQ(accessor.count(), 4);

    // An accessor over no clip moves nothing.
    MAudioClipAccessor empty;
    EXPECT_FALSE(empty.moveEvent(markerOne, 20));
    EXPECT_DOUBLE_EQ(markerOne->getStart(), 100.0);
}

TEST(AcaClipAccessor, EmptyAccessorWalksNothing) {
    MAudioClipAccessor empty;
    EXPECT_EQ(empty.getClip(), nullptr);
    EXPECT_EQ(empty.next(), nullptr);
    EXPECT_TRUE(empty.isDone());
    EXPECT_EQ(empty.count(), 0);
    EXPECT_EQ(empty.findMarker(1), nullptr);
}

// ---------------------------------------------------------------- class records

TEST(AcaClipAccessor, ClassRecordsMakeTheirObjectsByName) {
    const struct {
        const char* name;
        std::vector<const char*> chain;
    } cases[] = {
        {"MAudioClipAccessor", {"MAudioClipAccessor", "MListAccessor", "MAccessor", "CmObject"}},
        {"PPathToAudioFileFilter", {"PPathToAudioFileFilter", "UObjectFilter", "CmObject"}},
        {"PRegionClip", {"PRegionClip", "CmObject"}},
    };
    for (const auto& row : cases) {
        CmRef<CmObject> made(createObjectByName(row.name));
        ASSERT_TRUE(made) << row.name;
        EXPECT_STREQ(made->getClassName(), row.name);
        for (const char* parent : row.chain) EXPECT_TRUE(made->isA(parent)) << row.name << " " << parent;
    }
    CmRef<CmObject> filter(createObjectByName("PPathToAudioFileFilter"));
    auto* made = static_cast<PPathToAudioFileFilter*>(filter.get());
    EXPECT_STREQ(made->getSourceClass(), "FNPath");
    EXPECT_STREQ(made->getTargetClass(), "PAudioClip");

    CmRef<CmObject> region(createObjectByName("PRegionClip"));
    auto* empty = static_cast<PRegionClip*>(region.get());
    EXPECT_EQ(empty->getClip(), nullptr);
    EXPECT_EQ(empty->getStart(), 0);
    EXPECT_EQ(empty->getLength(), 0);
    EXPECT_DOUBLE_EQ(empty->getOriginTime(), 0.0);
}

// ---------------------------------------------------------------- path filter

class AcaPathFixture : public ::testing::Test {
protected:
    AclusTest::WaveFolder folder;
};

TEST_F(AcaPathFixture, WavePathBecomesAClip) {
    folder.write16("loop.wav", 3000);
    CmRef<FNPath> path = folder.pathOf("loop.wav");
    PPathToAudioFileFilter filter;
    ASSERT_TRUE(filter.canConvert(path.get()));
    CmRef<CmObject> made(filter.convert(path.get()));
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->isA("PAudioClip"));
    auto* clip = static_cast<PAudioClip*>(made.get());
    EXPECT_EQ(clip->getLengthFrames(), 3000);
    EXPECT_FLOAT_EQ(clip->getSampleRate(), 44100.0F);
    ASSERT_NE(clip->getFile(0), nullptr);
    EXPECT_TRUE(clip->getFile(0)->isEqual(path.get()));
}

TEST_F(AcaPathFixture, TextPathBecomesNoClip) {
    {
        std::ofstream text(folder.disk("notes.txt"));
        text << "not audio at all\n";
    }
    CmRef<FNPath> path = folder.pathOf("notes.txt");
    PPathToAudioFileFilter filter;
    EXPECT_FALSE(filter.canConvert(path.get()));

    // Through a converter, as a drop asks for a clip.
    UConverter converter;
    ASSERT_TRUE(converter.registerObjectFilter(new PPathToAudioFileFilter));
    EXPECT_FALSE(converter.convert(path.get(), "PAudioClip"));

    folder.write16("beat.wav", 100);
    CmRef<FNPath> wave = folder.pathOf("beat.wav");
    CmRef<CmObject> made = converter.convert(wave.get(), "PAudioClip");
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isA("PAudioClip"));
}

TEST_F(AcaPathFixture, OnlyPathsConvert) {
    PPathToAudioFileFilter filter;
    CmRef<FAttributes> notAPath(new FAttributes);
    EXPECT_FALSE(filter.canConvert(nullptr));
    EXPECT_FALSE(filter.canConvert(notAPath.get()));
    EXPECT_EQ(filter.convert(nullptr), nullptr);
    EXPECT_EQ(filter.convert(notAPath.get()), nullptr);
}

// ---------------------------------------------------------------- region clip

TEST(AcaRegionClip, EqualityCases) {
    CmRef<PAudioClip> clip(new PAudioClip);
    CmRef<PAudioClip> otherClip(new PAudioClip);
    CmRef<MRegionMarker> region(acaNewRegion(1000.0, 500.0, -1.0));
    CmRef<MRegionMarker> sameRange(acaNewRegion(1000.0, 500.0, -1.0));
    CmRef<MRegionMarker> otherRange(acaNewRegion(1000.0, 400.0, -1.0));

    CmRef<PRegionClip> plain(new PRegionClip(clip.get(), 1000, 500));
    const struct {
        const char* label;
        CmRef<PRegionClip> other;
        bool equal;
    } cases[] = {
        {"same clip, same start and length", CmRef<PRegionClip>(new PRegionClip(clip.get(), 1000, 500)), true},
        {"other length", CmRef<PRegionClip>(new PRegionClip(clip.get(), 1000, 400)), false},
        {"other start", CmRef<PRegionClip>(new PRegionClip(clip.get(), 999, 500)), false},
        {"other clip", CmRef<PRegionClip>(new PRegionClip(otherClip.get(), 1000, 500)), false},
        {"region with the same range", CmRef<PRegionClip>(new PRegionClip(clip.get(), region.get())), true},
        {"region with another range", CmRef<PRegionClip>(new PRegionClip(clip.get(), otherRange.get())), false},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(plain->isEqual(row.other.get()), row.equal) << row.label;
        EXPECT_EQ(row.other->isEqual(plain.get()), row.equal) << row.label;
    }

    // Two region clips over the same region event are equal; over different events
    // only when their ranges are.
    CmRef<PRegionClip> overRegion(new PRegionClip(clip.get(), region.get()));
    CmRef<PRegionClip> overRegionAgain(new PRegionClip(clip.get(), region.get()));
    CmRef<PRegionClip> overSameRange(new PRegionClip(clip.get(), sameRange.get()));
    CmRef<PRegionClip> overOtherRange(new PRegionClip(clip.get(), otherRange.get()));
    EXPECT_TRUE(overRegion->isEqual(overRegionAgain.get()));
    EXPECT_TRUE(overRegion->isEqual(overSameRange.get()));
    EXPECT_FALSE(overRegion->isEqual(overOtherRange.get()));
    // The same region event in another clip is still another clip.
    CmRef<PRegionClip> regionElsewhere(new PRegionClip(otherClip.get(), region.get()));
    EXPECT_FALSE(overRegion->isEqual(regionElsewhere.get()));

    EXPECT_FALSE(plain->isEqual(nullptr));
    EXPECT_FALSE(plain->isEqual(clip.get()));
}

TEST(AcaRegionClip, RangeComesFromTheRegionWhenThereIsOne) {
    CmRef<PAudioClip> clip(new PAudioClip);
    CmRef<MRegionMarker> region(acaNewRegion(2048.0, 777.0, -1.0));
    PRegionClip overRegion(clip.get(), region.get());
    EXPECT_EQ(overRegion.getStart(), 2048);
    EXPECT_EQ(overRegion.getLength(), 777);
    // The region clip follows the region's later changes.
    region->setStart(4096.0);
    EXPECT_EQ(overRegion.getStart(), 4096);

    PRegionClip plain(clip.get(), 12, 34);
    EXPECT_EQ(plain.getStart(), 12);
    EXPECT_EQ(plain.getLength(), 34);
    EXPECT_EQ(plain.getRegion(), nullptr);
}

TEST(AcaRegionClip, RegionTimesBecomeWholeFrames) {
    const struct {
        double value;
        Krelthorn::int64 frames;
    } cases[] = {
        {1000.4, 1000},
        {1000.6, 1001},
        {-3.0, -3},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {1e30, std::numeric_limits<Krelthorn::int64>::max()},
        {-1e30, std::numeric_limits<Krelthorn::int64>::min()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<Krelthorn::int64>::max()},
    };
    for (const auto& row : cases) {
        CmRef<MRegionMarker> region(acaNewRegion(row.value, row.value, -1.0));
        PRegionClip regionClip(nullptr, region.get());
        EXPECT_EQ(regionClip.getStart(), row.frames) << row.value;
        EXPECT_EQ(regionClip.getLength(), row.frames) << row.value;
    }
}

TEST(AcaRegionClip, OriginTimeCases) {
    CmRef<PAudioClip> clip(new PAudioClip);
    clip->setDomain(TTimeDomain(TTimeDomain::kSamples, 44100.0));
    clip->setOriginTime(10.0);
    CmRef<MRegionMarker> unknownOrigin(acaNewRegion(22050.0, 100.0, -1.0));
    CmRef<MRegionMarker> knownOrigin(acaNewRegion(22050.0, 100.0, 5.25));
    CmRef<MRegionMarker> zeroOrigin(acaNewRegion(22050.0, 100.0, 0.0));
    // Only a region marker keeps a reference time of its own.
    CmRef<MHitPointEvent> otherKind(new MHitPointEvent(22050.0, 0.5f, 10));

    const struct {
        const char* label;
        PAudioClip* clip;
        MEvent* region;
        double expected;
    } cases[] = {
        {"unknown reference time: clip origin plus region start", clip.get(), unknownOrigin.get(), 10.5},
        {"own reference time", clip.get(), knownOrigin.get(), 5.25},
        {"reference time 0 counts", clip.get(), zeroOrigin.get(), 0.0},
        {"another kind of event: clip origin plus its start", clip.get(), otherKind.get(), 10.5},
        {"own reference time without a clip", nullptr, knownOrigin.get(), 5.25},
        {"no region: the clip's origin", clip.get(), nullptr, 10.0},
        {"unknown reference time and no clip", nullptr, unknownOrigin.get(), 0.0},
    };
    for (const auto& row : cases) {
        PRegionClip regionClip(row.clip, row.region);
        EXPECT_DOUBLE_EQ(regionClip.getOriginTime(), row.expected) << row.label;
    }
    // A plain range does not move the origin.
    PRegionClip plain(clip.get(), 44100, 10);
    EXPECT_DOUBLE_EQ(plain.getOriginTime(), 10.0);
}

TEST(AcaRegionClip, HoldsAndReleasesItsReferences) {
    CmRef<PAudioClip> clip(new PAudioClip);
    CmRef<MRegionMarker> region(acaNewRegion(1.0, 2.0, -1.0));
    const std::int32_t clipCount = clip->getRefCount();
    const std::int32_t regionCount = region->getRefCount();
    {
        PRegionClip first(clip.get(), region.get());
        EXPECT_EQ(clip->getRefCount(), clipCount + 1);
        EXPECT_EQ(region->getRefCount(), regionCount + 1);
        CmRef<CmObject> copy(first.clone());
        ASSERT_TRUE(copy);
        EXPECT_EQ(clip->getRefCount(), clipCount + 2);
        EXPECT_EQ(region->getRefCount(), regionCount + 2);
        EXPECT_TRUE(first.isEqual(copy.get()));
        PRegionClip plain(clip.get(), 0, 5);
        EXPECT_EQ(clip->getRefCount(), clipCount + 3);
        EXPECT_EQ(region->getRefCount(), regionCount + 2);
    }
    EXPECT_EQ(clip->getRefCount(), clipCount);
    EXPECT_EQ(region->getRefCount(), regionCount);
}

}  // namespace
