#include "vizo/source/audio/paudiosegment.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "frame/source/base/cmclassrecord.h"
#include "vizo/source/audio/mfade.h"
#include "vizo/source/audiofile/audiostream.h"

namespace {

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;

// A stream that only has a length; the segment never reads audio.
class PasegStream : public AudioStream {
public:
    AudioAccessStream* createAccess(int32) override { return nullptr; }
    AudioAccessStream* openAccess(int32) override { return nullptr; }
    int64 getFrameCount() override { return 1000; }
};

// Counts its destructions, so that a test sees each release that ends it.
class PasegEngineData : public CmObject {
public:
    explicit PasegEngineData(int* destroyed) : destroyed(destroyed) {}
    ~PasegEngineData() override { ++*destroyed; }

private:
    int* destroyed;
};

// A segment with every member set to a value that differs from its default.
CmRef<PAudioSegment> pasegFilled(AudioStream* stream, AudioStream* plain, MAutoFadeSetting* setting,
                                 CmObject* projectObject) {
    CmRef<PAudioSegment> segment(new PAudioSegment(stream));
    segment->setTime(2.5);
    segment->setDuration(1.25);
    segment->setOffset(0.75);
    segment->setGain(0.5f);
    segment->setPlainStream(plain);
    segment->setAutoFadeSetting(setting);
    segment->setPrecedence(-7);
    segment->setSerial(42);
    segment->setSource(projectObject);
    segment->setPlayerValue(9);
    segment->setFlags(static_cast<std::uint16_t>(segment->getFlags() | PAudioSegment::kCrossfadeRegion | 0x1));
    return segment;
}

TEST(PAudioSegment, ConstructionOverStreamHoldsItWithDefaults) {
    CmRef<PasegStream> stream(new PasegStream);
    {
        PAudioSegment segment(stream.get());
        EXPECT_EQ(stream->getRefCount(), 2);
        EXPECT_EQ(segment.getStream(), stream.get());
        EXPECT_EQ(segment.plainStream(), stream.get());
        EXPECT_EQ(segment.getPlainStreamMember(), nullptr);
        EXPECT_EQ(segment.getGain(), 1.0f);
        EXPECT_EQ(segment.getAutoFadeSetting(), nullptr);
        EXPECT_EQ(segment.getEngineData(), nullptr);
        EXPECT_EQ(segment.getTime(), -1.0);
        EXPECT_EQ(segment.getDuration(), 0.0);
        EXPECT_EQ(segment.getOffset(), 0.0);
        EXPECT_EQ(segment.getFlags(), 0);
        EXPECT_FALSE(segment.hasAutoFades());
    }
    EXPECT_EQ(stream->getRefCount(), 1);
}

TEST(PAudioSegment, ClassChainAndCreateFunction) {
    PAudioSegment segment;
    EXPECT_STREQ(segment.getClassName(), "PAudioSegment");
    for (const char* name : {"PAudioSegment", "PEvent", "CmIDLink", "CmObject"})
        EXPECT_TRUE(segment.isA(name)) << name;
    EXPECT_FALSE(segment.isA("PEventQueue"));
    CmRef<CmObject> made(PAudioSegment::classRecord.create());
    ASSERT_NE(made.get(), nullptr);
    EXPECT_STREQ(made->getClassName(), "PAudioSegment");
}

// Times, the stream's reference and the members that always travel, for copies with
// and without times, and for the clone.
TEST(PAudioSegment, CopiesTakeWhatTheirKindCarries) {
    enum class Kind { kWithTimes, kWithoutTimes, kClone };
    struct Case {
        Kind kind;
        const char* label;
    };
    const Case cases[] = {
        {Kind::kWithTimes, "copy with times"},
        {Kind::kWithoutTimes, "copy without times"},
        {Kind::kClone, "clone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<PasegStream> stream(new PasegStream);
        CmRef<PasegStream> plain(new PasegStream);
        CmRef<MAutoFadeSetting> setting(new MAutoFadeSetting);
        setting->setFlags(MAutoFadeSetting::kAutoFadeOut);
        CmRef<CmObject> projectObject(new CmObject);
        int destroyed = 0;
        CmRef<PAudioSegment> original = pasegFilled(stream.get(), plain.get(), setting.get(), projectObject.get());
        original->setEngineData(new PasegEngineData(&destroyed));

        CmRef<PAudioSegment> copy;
        if (c.kind == Kind::kClone)
            copy.reset(static_cast<PAudioSegment*>(original->clone()));
        else
            copy.reset(new PAudioSegment(*original, c.kind == Kind::kWithTimes));
        ASSERT_NE(copy.get(), nullptr);
        EXPECT_STREQ(copy->getClassName(), "PAudioSegment");

        const bool times = c.kind != Kind::kWithoutTimes;
        EXPECT_EQ(copy->getTime(), times ? 2.5 : -1.0);
        EXPECT_EQ(copy->getDuration(), times ? 1.25 : 0.0);
        EXPECT_EQ(copy->getOffset(), times ? 0.75 : 0.0);
        EXPECT_EQ(copy->getStream(), times ? stream.get() : nullptr);
        EXPECT_EQ(stream->getRefCount(), times ? 3 : 2);
        // Without a stream of its own, the copy still plays its plain stream first.
        EXPECT_EQ(copy->plainStream(), plain.get());
        EXPECT_EQ(copy->getProperty(PAudioSegment::kPropertyNoStream), !times);

        EXPECT_EQ(copy->getFlags(), original->getFlags());
        EXPECT_EQ(copy->getGain(), 0.5f);
        EXPECT_EQ(copy->getPlainStreamMember(), plain.get());
        EXPECT_EQ(copy->getAutoFadeSetting(), setting.get());
        EXPECT_EQ(setting->getRefCount(), 3);
        EXPECT_EQ(copy->getPrecedence(), -7);
        EXPECT_EQ(copy->getSerial(), 42u);
        EXPECT_EQ(copy->getSource(), projectObject.get());
        EXPECT_EQ(copy->getPlayerValue(), 0u);
        EXPECT_EQ(copy->getEngineData(), nullptr);
        // The plain stream is borrowed, never referenced.
        EXPECT_EQ(plain->getRefCount(), 1);

        copy.reset();
        EXPECT_EQ(setting->getRefCount(), 2);
        EXPECT_EQ(stream->getRefCount(), 2);
        EXPECT_EQ(destroyed, 0) << "the original's engine data is its own";
        original.reset();
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(setting->getRefCount(), 1);
        EXPECT_EQ(stream->getRefCount(), 1);
    }
}

TEST(PAudioSegment, AutoFadeSettingsMirrorTheirFirstThreeSwitches) {
    struct Case {
        std::uint16_t settingFlags;
        std::uint16_t segmentFlags;  // before
        std::uint16_t expected;      // after
    };
    const Case cases[] = {
        {0x0, 0x00, 0x00},
        {0x0, 0x70, 0x00},  // switches off clear what was set
        {0x1, 0x00, 0x10},
        {0x2, 0x00, 0x20},
        {0x4, 0x00, 0x40},
        {0x7, 0x00, 0x70},
        {0x5, 0x20, 0x50},
        {0x2, 0x50, 0x20},
        {0xF8, 0x00, 0x00},     // other switches mirror nothing
        {0x3, 0x8801, 0x8831},  // other segment bits stay
        {0x0, 0x80F1, 0x8081},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "setting 0x" << std::hex << c.settingFlags << " segment 0x"
                                        << c.segmentFlags);
        CmRef<MAutoFadeSetting> setting(new MAutoFadeSetting);
        setting->setFlags(c.settingFlags);
        PAudioSegment segment;
        segment.setFlags(c.segmentFlags);
        segment.setAutoFadeSetting(setting.get());
        EXPECT_EQ(segment.getFlags(), c.expected);
        EXPECT_EQ(segment.hasAutoFades(), (c.expected & 0x70) != 0);
        EXPECT_EQ(segment.getAutoFadeSetting(), setting.get());
        EXPECT_EQ(setting->getRefCount(), 2);
    }
}

TEST(PAudioSegment, HasAutoFadesFollowsTheFlagWordAlone) {
    for (int bits = 0; bits < 0x100; ++bits) {
        PAudioSegment segment;
        segment.setFlags(static_cast<std::uint16_t>(bits));
        EXPECT_EQ(segment.hasAutoFades(), (bits & 0x70) != 0) << bits;
    }
}

TEST(PAudioSegment, ReplacingSettingsReleasesTheOldAndNullKeepsTheFlags) {
    int destroyedFirst = 0;
    struct CountingSetting : MAutoFadeSetting {
        explicit CountingSetting(int* destroyed) : destroyed(destroyed) {}
        ~CountingSetting() override { ++*destroyed; }
        int* destroyed;
    };
    auto* first = new CountingSetting(&destroyedFirst);
    first->setFlags(MAutoFadeSetting::kAutoFadeIn | MAutoFadeSetting::kAutoCrossfade);
    CmRef<MAutoFadeSetting> second(new MAutoFadeSetting);
    second->setFlags(MAutoFadeSetting::kAutoFadeOut);

    PAudioSegment segment;
    segment.setAutoFadeSetting(first);
    first->releaseCount();  // the segment's reference is the only one left
    EXPECT_EQ(destroyedFirst, 0);
    EXPECT_EQ(segment.getFlags(), PAudioSegment::kAutoFadeIn | PAudioSegment::kAutoCrossfade);

    // The same settings again keep their one reference.
    segment.setAutoFadeSetting(segment.getAutoFadeSetting());
    EXPECT_EQ(destroyedFirst, 0);

    segment.setAutoFadeSetting(second.get());
    EXPECT_EQ(destroyedFirst, 1);
    EXPECT_EQ(segment.getFlags(), PAudioSegment::kAutoFadeOut);
    EXPECT_EQ(second->getRefCount(), 2);

    segment.setAutoFadeSetting(nullptr);
    EXPECT_EQ(segment.getAutoFadeSetting(), nullptr);
    EXPECT_EQ(second->getRefCount(), 1);
    EXPECT_EQ(segment.getFlags(), PAudioSegment::kAutoFadeOut);
    EXPECT_TRUE(segment.hasAutoFades());
}

TEST(PAudioSegment, EngineDataIsOwnedAndReleasedExactlyOnce) {
    int destroyedA = 0;
    int destroyedB = 0;
    {
        PAudioSegment segment;
        auto* a = new PasegEngineData(&destroyedA);
        segment.setEngineData(a);
        EXPECT_EQ(segment.getEngineData(), a);
        segment.setEngineData(a);  // the same object again: still held once
        EXPECT_EQ(destroyedA, 0);
        EXPECT_EQ(a->getRefCount(), 1);

        segment.setEngineData(new PasegEngineData(&destroyedB));
        EXPECT_EQ(destroyedA, 1);
        EXPECT_EQ(destroyedB, 0);

        segment.setEngineData(nullptr);
        EXPECT_EQ(destroyedB, 1);
        EXPECT_EQ(segment.getEngineData(), nullptr);

        segment.setEngineData(new PasegEngineData(&destroyedA));
    }
    EXPECT_EQ(destroyedA, 2) << "the segment's destruction releases its data";
    EXPECT_EQ(destroyedB, 1);
}

TEST(PAudioSegment, DestructionReleasesSettingsStreamAndEngineData) {
    CmRef<PasegStream> stream(new PasegStream);
    CmRef<MAutoFadeSetting> setting(new MAutoFadeSetting);
    int destroyed = 0;
    auto* segment = new PAudioSegment(stream.get());
    segment->setAutoFadeSetting(setting.get());
    segment->setEngineData(new PasegEngineData(&destroyed));
    EXPECT_EQ(stream->getRefCount(), 2);
    EXPECT_EQ(setting->getRefCount(), 2);
    segment->releaseCount();
    EXPECT_EQ(stream->getRefCount(), 1);
    EXPECT_EQ(setting->getRefCount(), 1);
    EXPECT_EQ(destroyed, 1);
}

TEST(PAudioSegment, PlainStreamWinsOverTheStreamWhenSet) {
    CmRef<PasegStream> stream(new PasegStream);
    CmRef<PasegStream> plain(new PasegStream);
    PAudioSegment segment(stream.get());
    segment.setPlainStream(plain.get());
    EXPECT_EQ(segment.plainStream(), plain.get());
    EXPECT_EQ(segment.getStream(), stream.get());
    segment.setPlainStream(nullptr);
    EXPECT_EQ(segment.plainStream(), stream.get());

    CmRef<PasegStream> other(new PasegStream);
    segment.setStream(other.get());
    EXPECT_EQ(segment.getStream(), other.get());
    EXPECT_EQ(stream->getRefCount(), 1);
    EXPECT_EQ(other->getRefCount(), 2);
}

TEST(PAudioSegment, PropertyQueriesByKind) {
    CmRef<PasegStream> stream(new PasegStream);
    CmRef<CmObject> notAStream(new CmObject);
    struct Case {
        const char* label;
        int node;  // 0 none, 1 stream, 2 an object that is no stream
        std::uint16_t flags;
        int32 kind;
        bool expected;
    };
    const Case cases[] = {
        {"no stream, kind 0", 0, 0, 0, true},
        {"stream, kind 0", 1, 0, 0, false},
        {"node is no stream, kind 0", 2, 0, 0, true},
        {"region flag, kind 1", 1, 0x80, 1, true},
        {"other flags, kind 1", 1, 0x7F, 1, false},
        {"region flag, kind 2", 1, 0x80, 2, false},
        {"no stream, kind 2", 0, 0xFFFF, 2, false},
        {"negative kind", 0, 0xFFFF, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PAudioSegment segment(c.node == 1 ? stream.get() : nullptr);
        if (c.node == 2) segment.setNode(notAStream.get());
        segment.setFlags(c.flags);
        EXPECT_EQ(segment.getProperty(c.kind), c.expected);
        // The same answer through the playback-object interface.
        Krelthorn::IPlaybackObject& object = segment;
        EXPECT_EQ(object.getProperty(c.kind), c.expected);
    }
}

TEST(PAudioSegment, TimesThroughThePlaybackObjectInterface) {
    PAudioSegment segment;
    segment.setTime(3.0);
    segment.setDuration(0.5);
    segment.setOffset(1.5);
    Krelthorn::IPlaybackObject& object = segment;
    EXPECT_EQ(object.getTime(), 3.0);
    EXPECT_EQ(object.getDuration(), 0.5);
    EXPECT_EQ(object.getEndTime(), 3.5);
    EXPECT_EQ(object.getOffset(), 1.5);
}

}  // namespace
