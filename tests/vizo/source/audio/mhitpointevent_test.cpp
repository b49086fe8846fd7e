#include "vizo/source/audio/mhitpointevent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/fdependencies.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/audio/audioversionarchive.h"
#include "tests/vizo/source/project/nodewatcher.h"
#include "tests/vizo/source/project/processorfixture.h"
#include "tests/vizo/source/project/testevents.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mlistnode.h"

// Another kind of leaf event, for the filter to refuse.
class HitTestOtherEvent : public TimedTestEvent {
    CM_DECLARE_CLASS(HitTestOtherEvent, MEvent)
public:
    HitTestOtherEvent() : TimedTestEvent(100.0, 1.0) {}
};
CM_DEFINE_CLASS(HitTestOtherEvent, MEvent);

namespace {

using HP = MHitPointEvent;

// Builds a stored object by hand: class record, size, data, in either byte order.
class HitTestBytes {
public:
    explicit HitTestBytes(bool bigEndian) : big(bigEndian) {}

    HitTestBytes& u(std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i) {
            const int shift = big ? 8 * (width - 1 - i) : 8 * i;
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
        return *this;
    }
    HitTestBytes& i32(std::int64_t value) { return u(static_cast<std::uint32_t>(value), 4); }
    HitTestBytes& u16(std::uint16_t value) { return u(value, 2); }
    HitTestBytes& f32(float value) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return u(bits, 4);
    }
    HitTestBytes& f64(double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return u(bits, 8);
    }
    HitTestBytes& record(const char* name, std::uint16_t version) {
        const auto length = static_cast<std::int64_t>(std::strlen(name) + 1);
        i32(-1).i32(length);
        bytes.insert(bytes.end(), name, name + length);
        return u16(version);
    }

    std::vector<std::uint8_t> bytes;

private:
    bool big;
};

// The fields a hitpoint of each class version stores, in order.
HitTestBytes hitBody(bool big, int version, double position, float level, std::uint32_t flags,
                     std::uint16_t hitFlags, std::int32_t length) {
    HitTestBytes body(big);
    body.f64(position).f32(level).i32(flags);
    if (version >= 1) body.u16(hitFlags);
    if (version >= 2) body.i32(length);
    return body;
}

// A whole stored hitpoint of that class version.
std::vector<std::uint8_t> hitStored(bool big, int version, const HitTestBytes& body) {
    HitTestBytes all(big);
    all.record("MHitPointEvent", static_cast<std::uint16_t>(version));
    all.i32(static_cast<std::int64_t>(body.bytes.size()));
    all.bytes.insert(all.bytes.end(), body.bytes.begin(), body.bytes.end());
    return all.bytes;
}

// Reads one object through a reading object archive over a copy of the bytes.
CmRef<CmObject> hitReadObject(const std::vector<std::uint8_t>& bytes, bool big,
                              std::int32_t& error) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    stream->byteOrder = big ? 1 : 0;
    stream->writeRaw(bytes.data(), static_cast<Krelthorn::int64>(bytes.size()));
    stream->rewind();
    FBinaryObjectArchive reader(stream.get(), false);
    CmRef<CmObject> read(reader.readObject("MHitPointEvent"));
    error = reader.getError();
    return read;
}


// A hitpoint with the user's decisions and the functions' marks given directly.
CmRef<HP> hitMake(float level, float adjust, bool muted, bool forced, std::uint16_t hitFlags) {
    CmRef<HP> hitpoint(new HP(100.0, level, 10));
    hitpoint->setAdjust(adjust);
    hitpoint->setMuted(muted);
    hitpoint->setLockFlags(forced ? MEvent::kEditsLocked : 0);
    hitpoint->setHitFlags(hitFlags, true);
    return hitpoint;
}

}  // namespace

// --- the event --------------------------------------------------------------------------

TEST(MHitPointEvent, MadeByNameIsAllZeroSoItHasALengthAndIsEmpty) {
    CmRef<CmObject> made(createObjectByName("MHitPointEvent"));
    ASSERT_TRUE(made);
    for (const char* name : {"MHitPointEvent", "MEvent", "CmIDLink", "CmObject"})
        EXPECT_TRUE(made->isA(name)) << name;
    EXPECT_TRUE(made->isTypeOf("MHitPointEvent"));
    EXPECT_FALSE(made->isTypeOf("MEvent"));
    EXPECT_EQ(HP::classRecord.getVersion(), 2);
    auto* hitpoint = static_cast<HP*>(made.get());
    EXPECT_EQ(hitpoint->getStart(), 0.0);
    EXPECT_EQ(hitpoint->getLevel(true), 0.0f);
    EXPECT_EQ(hitpoint->getAdjust(), 0.0f);
    EXPECT_EQ(hitpoint->getRawLength(), 0);
    EXPECT_EQ(hitpoint->getHitFlags(), 0);
    EXPECT_EQ(hitpoint->getFlags(), 0u);
    EXPECT_TRUE(hitpoint->hasLength());
    EXPECT_TRUE(hitpoint->isEmpty());
    EXPECT_STREQ(hitpoint->getTypeName(), "Hitpoint");
}

TEST(MHitPointEvent, ConstructedAtAPositionWithLevelAndLength) {
    HP hitpoint(44100.5, 0.75f, 300);
    EXPECT_EQ(hitpoint.getStart(), 44100.5);
    EXPECT_EQ(hitpoint.getLevel(true), 0.75f);
    EXPECT_EQ(hitpoint.getLevel(false), 0.75f);
    EXPECT_EQ(hitpoint.getAdjust(), 0.0f);
    EXPECT_EQ(hitpoint.getHitFlags(), 0);
    EXPECT_EQ(hitpoint.getLength(), 300.0);
    EXPECT_TRUE(hitpoint.hasLength());
    EXPECT_FALSE(hitpoint.isEmpty());

    HP unknown(0.0, 0.1f, -1);
    EXPECT_FALSE(unknown.hasLength());
    EXPECT_TRUE(unknown.isEmpty());
    EXPECT_EQ(unknown.getLength(), 0.0);
}

TEST(MHitPointEvent, LengthSetterKeepsWholeFramesAndMarksTheRestUnknown) {
    struct Case {
        const char* label;
        double value;
        std::int32_t stored;
        double answered;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::int32_t largest = std::numeric_limits<std::int32_t>::max();
    const Case cases[] = {
        {"whole", 12.0, 12, 12.0},
        {"fraction truncated", 5.9, 5, 5.0},
        {"zero", 0.0, 0, 0.0},
        {"negative", -0.1, -1, 0.0},
        {"minus one", -1.0, -1, 0.0},
        {"not a number", nan, -1, 0.0},
        {"beyond the integer", 1e300, largest, static_cast<double>(largest)},
        {"infinite", std::numeric_limits<double>::infinity(), largest,
         static_cast<double>(largest)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HP hitpoint(0.0, 0.0f, 7);
        hitpoint.setLength(c.value);
        EXPECT_EQ(hitpoint.getRawLength(), c.stored);
        EXPECT_EQ(hitpoint.getLength(), c.answered);
        EXPECT_EQ(hitpoint.hasLength(), c.stored != -1);
        EXPECT_EQ(hitpoint.isEmpty(), c.stored <= 0);
    }
}

TEST(MHitPointEvent, CloneCopiesTheFourMembersAndTheEventPart) {
    CmRef<HP> source(hitMake(0.4f, 0.2f, true, false, HP::kHitIncluded | HP::kHitExcluded));
    source->setSelected(true);
    source->setIntIdAttribute(MEvent::kColorId, 0x123456);
    CmRef<CmObject> cloned(source->clone());
    ASSERT_TRUE(cloned && cloned->isTypeOf("MHitPointEvent"));
    auto* copy = static_cast<HP*>(cloned.get());
    EXPECT_EQ(copy->getStart(), 100.0);
    EXPECT_EQ(copy->getLevel(true), 0.4f);
    EXPECT_EQ(copy->getAdjust(), 0.2f);
    EXPECT_EQ(copy->getRawLength(), 10);
    EXPECT_EQ(copy->getHitFlags(), HP::kHitIncluded | HP::kHitExcluded);
    // The event part as events copy it: muted stays, selection does not.
    EXPECT_TRUE(copy->isMutedFlag());
    EXPECT_FALSE(copy->isSelectedFlag());
    EXPECT_EQ(copy->intAttributeById(MEvent::kColorId), 0x123456);
}

TEST(MHitPointEvent, EnabledAndDisabledFollowTheUserBeforeTheFunctions) {
    struct Case {
        const char* label;
        bool muted;
        bool forced;
        std::uint16_t hitFlags;
        bool enabled;
        bool disabled;
        std::uint16_t state;
    };
    const Case cases[] = {
        {"nothing decided", false, false, 0, false, false, 0x0},
        {"forced", false, true, 0, true, false, 0x1},
        {"muted", true, false, 0, false, true, 0x2},
        {"forced and muted", true, true, 0, true, true, 0x3},
        {"included", false, false, HP::kHitIncluded, true, false, 0x4},
        {"included but muted", true, false, HP::kHitIncluded, false, true, 0x6},
        {"excluded", false, false, HP::kHitExcluded, false, true, 0x8},
        {"excluded but forced", false, true, HP::kHitExcluded, true, false, 0x9},
        {"included and excluded", false, false, HP::kHitIncluded | HP::kHitExcluded, true, true,
         0xC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<HP> hitpoint(hitMake(0.5f, 0.0f, c.muted, c.forced, c.hitFlags));
        EXPECT_EQ(hitpoint->isEnabled(), c.enabled);
        EXPECT_EQ(hitpoint->isDisabled(), c.disabled);
        EXPECT_EQ(hitpoint->getEditState(), c.state);
    }
}

TEST(MHitPointEvent, SettersClearTheFunctionStateAndSetTheUsersMarks) {
    struct Case {
        const char* label;
        bool enable;  // else setDisabled
        bool on;
        bool startMuted;
        bool startForced;
        bool muted;
        bool forced;
    };
    const Case cases[] = {
        {"enable unmutes and forces", true, true, true, false, false, true},
        {"enable off only drops the forcing", true, false, true, true, true, false},
        {"disable mutes and drops the forcing", false, true, false, true, true, false},
        {"disable off unmutes and keeps the forcing", false, false, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<HP> hitpoint(
            hitMake(0.5f, 0.3f, c.startMuted, c.startForced, HP::kHitIncluded | HP::kHitExcluded));
        if (c.enable) {
            hitpoint->setEnabled(c.on);
        } else {
            hitpoint->setDisabled(c.on);
        }
        EXPECT_EQ(hitpoint->isMutedFlag(), c.muted);
        EXPECT_EQ((hitpoint->getFlags() & MEvent::kEditsLocked) != 0, c.forced);
        EXPECT_EQ(hitpoint->getAdjust(), 0.0f);
        EXPECT_EQ(hitpoint->getHitFlags(), 0);
        EXPECT_EQ(hitpoint->getLevel(false), 0.5f);
    }
}

// --- the filter -------------------------------------------------------------------------

TEST(MValidHitPointFilter, AcceptsWhatTheUserAndTheThresholdAllow) {
    struct Case {
        const char* label;
        float level;
        float adjust;
        bool muted;
        bool forced;
        std::uint16_t hitFlags;
        float threshold;
        bool accepted;
    };
    const Case cases[] = {
        {"muted rejected even when forced", 0.9f, 0.0f, true, true, 0, 0.1f, false},
        {"included below the threshold accepted", 0.1f, 0.0f, false, false, HP::kHitIncluded,
         0.8f, true},
        {"excluded rejected whatever its level", 0.99f, 0.0f, false, false, HP::kHitExcluded,
         0.0f, false},
        {"biased level passes", 0.5f, 0.25f, false, false, 0, 0.7f, true},
        {"raw level alone fails", 0.5f, 0.0f, false, false, 0, 0.7f, false},
        {"negative bias fails", 0.8f, -0.2f, false, false, 0, 0.7f, false},
        {"exactly the threshold passes", 0.7f, 0.0f, false, false, 0, 0.7f, true},
        {"forced below the threshold accepted", 0.0f, 0.0f, false, true, 0, 0.5f, true},
        {"forced wins over excluded", 0.0f, 0.0f, false, true, HP::kHitExcluded, 0.5f, true},
        {"included but muted rejected", 0.9f, 0.0f, true, false, HP::kHitIncluded, 0.1f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<HP> hitpoint(hitMake(c.level, c.adjust, c.muted, c.forced, c.hitFlags));
        MValidHitPointFilter filter(c.threshold);
        EXPECT_EQ(filter.accept(hitpoint.get()), c.accepted);
    }
}

TEST(MValidHitPointFilter, RejectsOtherEventsAndNone) {
    MValidHitPointFilter filter(0.0f);
    CmRef<HitTestOtherEvent> other(new HitTestOtherEvent);
    EXPECT_FALSE(filter.accept(other.get()));
    EXPECT_FALSE(filter.accept(nullptr));
}

TEST(MValidHitPointFilter, PicksTheValidHitpointsOfANode) {
    CmRef<MListNode> clip(new MListNode("clip"));
    HP* strong = new HP(10.0, 0.9f, 5);
    HP* weak = new HP(20.0, 0.2f, 5);
    HP* excluded = new HP(30.0, 0.9f, 5);
    excluded->setHitFlags(HP::kHitExcluded, true);
    for (HP* hitpoint : {strong, weak, excluded}) ASSERT_TRUE(clip->addEvent(hitpoint));
    MValidHitPointFilter filter(0.5f);
    std::vector<MEvent*> valid;
    CmRef<MAccessor> access(clip->createAccessor(MAccessor::kRead));
    while (MEvent* event = access->next())
        if (filter.accept(event)) valid.push_back(event);
    ASSERT_EQ(valid.size(), 1u);
    EXPECT_EQ(valid[0], strong);
}

// --- stored form ------------------------------------------------------------------------

class HitPointByteOrder : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(BothOrders, HitPointByteOrder, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "BigEndian" : "LittleEndian";
                         });

TEST_P(HitPointByteOrder, EachClassVersionReadsBackItsFields) {
    const bool big = GetParam();
    struct Case {
        int version;
        std::uint16_t hitFlags;  // expected
        std::int32_t length;     // expected
    };
    // Fields a version does not store keep what the class record made: 0.
    const Case cases[] = {{0, 0, 0}, {1, HP::kHitExcluded, 0}, {2, HP::kHitExcluded, 480}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const std::uint32_t flags = MEvent::kMuted | MEvent::kEditsLocked;
        HitTestBytes body = hitBody(big, c.version, 2205.5, 0.625f, flags, HP::kHitExcluded, 480);
        std::int32_t error = 0;
        CmRef<CmObject> read = hitReadObject(hitStored(big, c.version, body), big, error);
        EXPECT_EQ(error, kArchiveOk);
        ASSERT_TRUE(read && read->isTypeOf("MHitPointEvent"));
        auto* hitpoint = static_cast<HP*>(read.get());
        EXPECT_EQ(hitpoint->getStart(), 2205.5);
        EXPECT_EQ(hitpoint->getLevel(true), 0.625f);
        EXPECT_EQ(hitpoint->getFlags(), flags);
        EXPECT_EQ(hitpoint->getHitFlags(), c.hitFlags);
        EXPECT_EQ(hitpoint->getRawLength(), c.length);
        EXPECT_EQ(hitpoint->getAdjust(), 0.0f);
    }
}

TEST_P(HitPointByteOrder, WritingStoresAllFiveFieldsAndReadsBack) {
    const bool big = GetParam();
    CmRef<HP> hitpoint(hitMake(0.375f, 0.25f, true, true, HP::kHitIncluded));
    hitpoint->setStart(12345.25);
    hitpoint->setLength(77.0);
    hitpoint->setSelected(true);  // never stored
    // The data part after the class record and the size: exactly the five fields.
    const std::vector<char> stored = TestSupport::objectStoredBytes(hitpoint.get());
    const HitTestBytes expected =
        hitBody(false, 2, 12345.25, 0.375f, MEvent::kMuted | MEvent::kEditsLocked,
                HP::kHitIncluded, 77);
    ASSERT_GE(stored.size(), expected.bytes.size());
    EXPECT_TRUE(std::equal(expected.bytes.begin(), expected.bytes.end(),
                           stored.end() - static_cast<std::ptrdiff_t>(expected.bytes.size()),
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));

    CmRef<CmObject> read = TestSupport::objectRoundTrip(hitpoint.get(), big ? 1 : 0, "MHitPointEvent");
    ASSERT_TRUE(read);
    auto* copy = static_cast<HP*>(read.get());
    EXPECT_EQ(copy->getStart(), 12345.25);
    EXPECT_EQ(copy->getLevel(true), 0.375f);
    EXPECT_EQ(copy->getAdjust(), 0.0f);  // the bias is not stored
    EXPECT_EQ(copy->getRawLength(), 77);
    EXPECT_EQ(copy->getHitFlags(), HP::kHitIncluded);
    EXPECT_EQ(copy->getFlags(), MEvent::kMuted | MEvent::kEditsLocked);
}

TEST(MHitPointEvent, StoredFlagsOutsideTheStoredMaskAndNegativeLengthsAreTamed) {
    // Selection, temporary and group membership never come from a file; every negative
    // length means unknown.
    HitTestBytes body = hitBody(false, 2, 1.0, 0.5f, 0xFFFFFFFFu, 0xFFFF, -77);
    std::int32_t error = 0;
    CmRef<CmObject> read = hitReadObject(hitStored(false, 2, body), false, error);
    ASSERT_TRUE(read);
    auto* hitpoint = static_cast<HP*>(read.get());
    EXPECT_EQ(hitpoint->getFlags(), MEvent::kStoredFlagsMask);
    EXPECT_FALSE(hitpoint->isSelectedFlag());
    EXPECT_FALSE(hitpoint->isTemporary());
    EXPECT_EQ(hitpoint->getRawLength(), -1);
    EXPECT_FALSE(hitpoint->hasLength());
}

TEST(MHitPointEvent, ATruncatedFormFailsAndChangesNothing) {
    // Every cut of each version's form, read straight into an event that already holds
    // other values.
    for (int version = 0; version <= 2; ++version) {
        const HitTestBytes body = hitBody(false, version, 9.0, 0.9f, MEvent::kMuted, 0x2, 3);
        for (std::size_t cut = 0; cut < body.bytes.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "version " << version << " cut " << cut);
            std::vector<std::uint8_t> bytes(body.bytes.begin(),
                                            body.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            CmRef<FMemoryStream> stream(new FMemoryStream);
            if (!bytes.empty()) stream->writeRaw(bytes.data(), static_cast<Krelthorn::int64>(cut));
            stream->rewind();
            AudioVersionArchive archive(stream.get(), {{"MHitPointEvent", version}, {"MEvent", 0}});
            HP hitpoint(1.0, 0.1f, 42);
            hitpoint.setHitFlags(HP::kHitIncluded, true);
            EXPECT_FALSE(hitpoint.readBinary(archive));
            EXPECT_NE(archive.getError(), kArchiveOk);
            EXPECT_EQ(hitpoint.getStart(), 1.0);
            EXPECT_EQ(hitpoint.getLevel(true), 0.1f);
            EXPECT_EQ(hitpoint.getFlags(), 0u);
            EXPECT_EQ(hitpoint.getHitFlags(), HP::kHitIncluded);
            EXPECT_EQ(hitpoint.getRawLength(), 42);
        }
    }
}

TEST(MHitPointEvent, AnObjectWhoseSizeRunsPastTheStreamIsRefused) {
    HitTestBytes body = hitBody(false, 2, 1.0, 0.5f, 0, 0, 1);
    std::vector<std::uint8_t> bytes = hitStored(false, 2, body);
    bytes.resize(bytes.size() - 3);
    std::int32_t error = 0;
    CmRef<CmObject> read = hitReadObject(bytes, false, error);
    EXPECT_FALSE(read);
    EXPECT_NE(error, kArchiveOk);
}

// --- the edit command -------------------------------------------------------------------

class EditHitPointTest : public ProcessorFixture {
protected:
    EditHitPointTest() {
        hitpoint = new HP(441.0, 0.5f, 20);
        EXPECT_TRUE(clip->addEvent(hitpoint));  // the clip holds the reference
        clip->afterChanged();
    }
    ~EditHitPointTest() override { closeProcessor(); }

    std::int32_t undoSteps() const { return processor.getUndoStack().getCount(); }

    CmRef<MListNode> clip{new MListNode("clip")};
    HP* hitpoint = nullptr;
};

TEST_F(EditHitPointTest, EnableAndDisableTogetherLeaveItMutedWithoutTheForcing) {
    CmRef<MEditHitPointCommand> command(new MEditHitPointCommand(hitpoint, clip.get(), 3));
    command->submit("Edit Hitpoint", nullptr);
    EXPECT_TRUE(hitpoint->isMutedFlag());
    EXPECT_EQ(hitpoint->getFlags() & MEvent::kEditsLocked, 0u);
    EXPECT_EQ(hitpoint->getEditState(), HP::kStateMuted);
    EXPECT_TRUE(hitpoint->isDisabled());
    EXPECT_EQ(undoSteps(), 1);

    processor.undo();
    EXPECT_EQ(hitpoint->getEditState(), 0);
    EXPECT_FALSE(hitpoint->isMutedFlag());
    processor.redo();
    EXPECT_EQ(hitpoint->getEditState(), HP::kStateMuted);
}

TEST_F(EditHitPointTest, AnEqualStateChangesNothingAndLeavesNoUndoStep) {
    hitpoint->setHitFlags(HP::kHitIncluded, true);
    hitpoint->setAdjust(0.125f);
    const std::uint16_t current = hitpoint->getEditState();
    CmRef<MEditHitPointCommand> command(new MEditHitPointCommand(hitpoint, clip.get(), current));
    command->submit("Edit Hitpoint", nullptr);
    EXPECT_FALSE(command->isUndoable());
    EXPECT_EQ(undoSteps(), 0);
    EXPECT_EQ(hitpoint->getEditState(), current);
    EXPECT_EQ(hitpoint->getAdjust(), 0.125f);  // the function state stays
}

TEST_F(EditHitPointTest, EachStateIsAppliedAndUndoGivesBackTheOldOneWithItsBias) {
    // Start: excluded by a function, with a bias the function set.
    hitpoint->setHitFlags(HP::kHitExcluded, true);
    hitpoint->setAdjust(-0.25f);
    for (std::uint16_t wanted = 0; wanted < 16; ++wanted) {
        if (wanted == HP::kStateHitExcluded) continue;  // equal to the start
        SCOPED_TRACE(wanted);
        CmRef<MEditHitPointCommand> command(new MEditHitPointCommand(hitpoint, clip.get(), wanted));
        command->executeWithoutUndo();
        ASSERT_TRUE(command->isUndoable());
        // Enable then disable: bit 1 with bit 2 ends muted and not forced.
        std::uint16_t expected = wanted;
        if ((wanted & 0x3) == 0x3) expected &= static_cast<std::uint16_t>(~0x1);
        EXPECT_EQ(hitpoint->getEditState(), expected);
        EXPECT_EQ(hitpoint->getAdjust(), 0.0f);
        EXPECT_EQ(command->getEditState(), HP::kStateHitExcluded);

        command->undoWithoutHistory();
        EXPECT_EQ(hitpoint->getEditState(), HP::kStateHitExcluded);
        EXPECT_EQ(hitpoint->getAdjust(), -0.25f);
        EXPECT_TRUE(hitpoint->isDisabled());
    }
}

TEST_F(EditHitPointTest, TheClipIsToldThatOneOfItsEventsChanged) {
    NodeWatcher watcher;
    NodeWatching watching(clip.get(), watcher);
    CmRef<MEditHitPointCommand> command(
        new MEditHitPointCommand(hitpoint, clip.get(), HP::kStateEnabled));
    command->executeWithoutUndo();
    EXPECT_NE(clip->getChangeFlags() & MEditHitPointCommand::kClipEventChanged, 0u);
    double start = 0.0;
    double end = 0.0;
    ASSERT_TRUE(clip->getExtent(start, end));
    EXPECT_LE(start, 441.0);
    EXPECT_GE(end, 441.0);
    FDependencies::getInstance()->flushDeferred();
    ASSERT_EQ(watcher.countFor(clip.get()), 1);
    EXPECT_NE(watcher.seen.front().mask & MEditHitPointCommand::kClipEventChanged, 0u);
    EXPECT_EQ(clip->getChangeFlags(), 0u);
}

TEST_F(EditHitPointTest, WithoutAClipHoldingTheHitpointNothingChanges) {
    CmRef<MListNode> otherClip(new MListNode("other"));
    CmRef<MDataNode> noList(new MDataNode("no list"));
    HP loose(10.0, 0.5f, 1);
    struct Case {
        const char* label;
        HP* target;
        MDataNode* clip;
    };
    const Case cases[] = {
        {"no clip", hitpoint, nullptr},
        {"another clip", hitpoint, otherClip.get()},
        {"a node without a list", hitpoint, noList.get()},
        {"no hitpoint", nullptr, clip.get()},
        {"a hitpoint in no clip", &loose, clip.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CmRef<MEditHitPointCommand> command(new MEditHitPointCommand(c.target, c.clip, 0x3));
        command->submit("Edit Hitpoint", nullptr);
        EXPECT_FALSE(command->isUndoable());
        EXPECT_EQ(undoSteps(), 0);
        EXPECT_EQ(hitpoint->getEditState(), 0);
        EXPECT_EQ(loose.getEditState(), 0);
        EXPECT_EQ(otherClip->getChangeFlags(), 0u);
    }
}

TEST_F(EditHitPointTest, TwoQuickEditsAreTwoSteps) {
    CmRef<MEditHitPointCommand> first(new MEditHitPointCommand(hitpoint, clip.get(), 0x1));
    first->submit("Edit Hitpoint", nullptr);
    clock.advance(10);
    CmRef<MEditHitPointCommand> second(new MEditHitPointCommand(hitpoint, clip.get(), 0x2));
    second->submit("Edit Hitpoint", nullptr);
    EXPECT_EQ(undoSteps(), 2);
    EXPECT_FALSE(first->uniteWith(second.get()));
    processor.undo();
    EXPECT_EQ(hitpoint->getEditState(), 0x1);
    processor.undo();
    EXPECT_EQ(hitpoint->getEditState(), 0);
}

TEST_F(EditHitPointTest, AffectsTheClipAndTheHitpointAndClonesEveryMember) {
    CmRef<MEditHitPointCommand> command(new MEditHitPointCommand(hitpoint, clip.get(), 0x9));
    CmArray nodes(0, 4);
    CmArray events(0, 4);
    command->collectAffected(&nodes, &events);
    ASSERT_EQ(nodes.getCount(), 1);
    EXPECT_EQ(nodes.at(0), clip.get());
    ASSERT_EQ(events.getCount(), 1);
    EXPECT_EQ(events.at(0), hitpoint);

    CmRef<CmObject> cloned(command->clone());
    ASSERT_TRUE(cloned && cloned->isTypeOf("MEditHitPointCommand"));
    auto* copy = static_cast<MEditHitPointCommand*>(cloned.get());
    EXPECT_EQ(copy->getHitPoint(), hitpoint);
    EXPECT_EQ(copy->getClip(), clip.get());
    EXPECT_EQ(copy->getEditState(), 0x9);
    copy->executeWithoutUndo();
    EXPECT_EQ(hitpoint->getEditState(), 0x9);

    CmRef<CmObject> made(createObjectByName("MEditHitPointCommand"));
    ASSERT_TRUE(made && made->isA("MCommand"));
    auto* empty = static_cast<MEditHitPointCommand*>(made.get());
    EXPECT_EQ(empty->getHitPoint(), nullptr);
    EXPECT_EQ(empty->getClip(), nullptr);
    empty->executeWithoutUndo();  // nothing to act on
    EXPECT_FALSE(empty->isUndoable());
}
