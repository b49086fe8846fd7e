// The settings of an audio clip: extra attributes with their defaults, the musical
// objects, REX slices, loop range, numbered markers and the values written into the
// clip's first file.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "frame/source/base/cmrational.h"
#include "frame/source/base/fdependencies.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnpath.h"
#include "tests/support/objectroundtrip.h"
#include "tests/vizo/source/audiofile/aclustertestfiles.h"
#include "tests/vizo/source/project/nodewatcher.h"
#include "vizo/source/audio/aiffrexdata.h"
#include "vizo/source/audio/mhitpointevent.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audio/paudiowarpscale.h"
#include "vizo/source/audio/pgriddefinition.h"
#include "vizo/source/audio/prhythminfo.h"
#include "vizo/source/audio/stretchpresettable.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/marker/mmarkerevent.h"
#include "vizo/source/media/attributes/attributeitemlist.h"
#include "vizo/source/media/attributes/pattributes.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

constexpr int32 kClipFrames = 1000;

// A clip over a real 1000-frame Wave file in a private folder.
class ClipSettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        waves.write16("loop.wav", kClipFrames);
        CmRef<FNPath> path = waves.pathOf("loop.wav");
        clip = CmRef<PAudioClip>(new PAudioClip(path.get()));
        ASSERT_NE(clip->getFirstFile(), nullptr);
        ASSERT_EQ(clip->getLengthFrames(), kClipFrames);
        ASSERT_NE(clip->getFileAttributes(), nullptr);
    }

    AudioFile& file() { return *clip->getFirstFile(); }
    KrMedia::PAttributes& fileSet() { return *clip->getFileAttributes(); }

    // A clip restored from the attribute tree this clip stores.
    CmRef<PAudioClip> restoredCopy() {
        FAttributes tree;
        EXPECT_TRUE(clip->storeAttributes(tree));
        CmRef<PAudioClip> read(new PAudioClip);
        EXPECT_TRUE(read->restoreAttributes(tree));
        return read;
    }

    AclusTest::WaveFolder waves;
    CmRef<PAudioClip> clip;
};

// The value stored under a name of a media set, with its kind.
TaggedValue clipSetValue(KrMedia::IAttributes& set, const char* name) {
    TaggedValue value;
    set.getAttribute(name, value);
    return value;
}

// A REX slice list of three items whose start values are floats 0, 11025 and 22050
// (item `intItem` stores its start as an integer instead, when in range).
CmRef<AttributeItemList> clipSetSliceList(int32 intItem = -1) {
    CmRef<AttributeItemList> list(new AttributeItemList);
    const double starts[] = {0.0, 11025.0, 22050.0};
    for (int32 i = 0; i < 3; ++i) {
        CmRef<KrMedia::PAttributes> item(new KrMedia::PAttributes);
        if (i == intItem)
            setAudioIntAttribute(*item, "AudioMarkerStart", static_cast<int64>(starts[i]), 0);
        else
            setAudioFloatAttribute(*item, "AudioMarkerStart", starts[i], 0);
        setAudioFloatAttribute(*item, "AudioMarkerEnd", 11025.0, 0);
        setAudioFloatAttribute(*item, "AudioMarkerRefTime", 480.0 * i, 0);
        EXPECT_EQ(list->appendItem(item->getInterface()), Krelthorn::kResultOk);
    }
    return list;
}

// The change bits the clip reported to its dependents while `action` ran (0 when it
// told them nothing).
std::uint32_t clipSetToldBits(PAudioClip& clip, const std::function<void()>& action) {
    FDependencies::getInstance()->flushDeferred();
    NodeWatcher watcher;
    std::uint32_t bits = 0;
    {
        NodeWatching watching(&clip, watcher);
        action();
        FDependencies::getInstance()->flushDeferred();
    }
    for (const NodeSeen& seen : watcher.seen)
        if (seen.sender == &clip) bits |= seen.mask;
    return bits;
}

void clipSetPutSliceList(AudioFile& file, AttributeItemList& list) {
    TaggedValue value;
    value.setInterface(list.getInterface(), false);
    setAudioAttribute(file.getAttributeSet(), "AudioREXSliceList", value, 0);
}

}  // namespace

// ---------------------------------------------------------------- defaults

TEST(PAudioClipSettings, AbsentSettingsGiveTheirDefaults) {
    CmRef<PAudioClip> clip(new PAudioClip);
    EXPECT_FLOAT_EQ(clip->getHitpointThreshold(), -1.0f);
    EXPECT_EQ(clip->getStretchPreset(), -1);
    EXPECT_EQ(clip->getGrainSize(), 1740);
    EXPECT_EQ(clip->getWarpPrecision(), 3);
    EXPECT_EQ(clip->getWarpOverlap(), 0.2f);
    EXPECT_FLOAT_EQ(clip->getWarpVariance(), 1.0f);
    int32 grid = 0;
    float swing = 1.0f;
    clip->getQuantize(grid, swing);
    EXPECT_EQ(grid, 8);
    EXPECT_EQ(swing, 0.0f);
    EXPECT_FALSE(clip->isTransposeLocked());
    EXPECT_FALSE(clip->needsMusicalCheck());
    EXPECT_EQ(clip->getWarpScale(), nullptr);
    EXPECT_EQ(clip->getGridDefinition(false), nullptr);
    EXPECT_EQ(clip->getRhythmInfo(false), nullptr);
    // Nothing is written by merely asking.
    EXPECT_EQ(clip->getAttributeCount(), 0);
}

TEST(PAudioClipSettings, PlainSettersStoreUnderTheirKeys) {
    CmRef<PAudioClip> clip(new PAudioClip);
    clip->setHitpointThreshold(0.25f);
    clip->setGrainSize(2222);
    clip->setWarpOverlap(0.3f);
    clip->setWarpVariance(0.6f);
    EXPECT_FLOAT_EQ(clip->getHitpointThreshold(), 0.25f);
    EXPECT_EQ(clip->getGrainSize(), 2222);
    EXPECT_FLOAT_EQ(clip->getWarpOverlap(), 0.3f);
    EXPECT_FLOAT_EQ(clip->getWarpVariance(), 0.6f);
    EXPECT_EQ(clip->intAttribute("Grain Size"), 2222);
    double value = 0.0;
    EXPECT_TRUE(clip->getFloatAttribute("HPThreshold", value));
    EXPECT_TRUE(clip->getFloatAttribute("Warp Overlap", value));
    EXPECT_TRUE(clip->getFloatAttribute("Warp Variance", value));
}

// ---------------------------------------------------------------- quantize

TEST(PAudioClipSettings, QuantizeDefaultsStoreNoKeys) {
    struct Case {
        int32 grid;
        float swing;
        bool gridKey;
        bool swingKey;
    };
    const Case cases[] = {
        {8, 0.0f, false, false},
        {4, 0.0f, true, false},
        {8, 0.5f, false, true},
        {3, 0.25f, true, true},
    };
    for (const Case& c : cases) {
        CmRef<PAudioClip> clip(new PAudioClip);
        clip->setQuantize(5, 0.75f);  // both keys present first
        clip->setQuantize(c.grid, c.swing);
        EXPECT_EQ(clip->PMediaAttributeList::hasAttribute("Quantization Grid"), c.gridKey) << c.grid;
        EXPECT_EQ(clip->PMediaAttributeList::hasAttribute("Quantization Swing"), c.swingKey) << c.swing;
        int32 grid = 0;
        float swing = -1.0f;
        clip->getQuantize(grid, swing);
        EXPECT_EQ(grid, c.grid);
        EXPECT_FLOAT_EQ(swing, c.swing);
    }
    CmRef<PAudioClip> clip(new PAudioClip);
    clip->setQuantize(8, 0.0f);
    EXPECT_EQ(clip->getAttributeCount(), 0);
}

// ---------------------------------------------------------------- flags

TEST(PAudioClipSettings, TransposeLockIsPresenceAndFlagsTheChange) {
    CmRef<PAudioClip> clip(new PAudioClip);
    EXPECT_NE(clipSetToldBits(*clip, [&] { clip->setTransposeLock(true); }) &
                  PAudioClip::kChangeTransposeLock,
              0u);
    EXPECT_TRUE(clip->isTransposeLocked());
    EXPECT_EQ(clip->intAttribute("TransposeLock"), 1);
    EXPECT_NE(clipSetToldBits(*clip, [&] { clip->setTransposeLock(false); }) &
                  PAudioClip::kChangeTransposeLock,
              0u);
    EXPECT_FALSE(clip->isTransposeLocked());
    EXPECT_FALSE(clip->PMediaAttributeList::hasAttribute("TransposeLock"));
}

TEST_F(ClipSettingsFile, CheckMusicalModeIsNeverStored) {
    clip->setMusicalCheck(true);
    clip->setGrainSize(3000);  // a stored neighbour shows the round trip carries settings
    EXPECT_TRUE(clip->needsMusicalCheck());

    CmRef<PAudioClip> fromTree = restoredCopy();
    EXPECT_FALSE(fromTree->needsMusicalCheck());
    EXPECT_EQ(fromTree->getGrainSize(), 3000);

    CmRef<CmObject> fromBinary = TestSupport::objectRoundTrip(clip.get(), 0, "PAudioClip");
    ASSERT_TRUE(fromBinary);
    auto& binaryClip = static_cast<PAudioClip&>(*fromBinary);
    EXPECT_FALSE(binaryClip.needsMusicalCheck());
    EXPECT_EQ(binaryClip.getGrainSize(), 3000);

    clip->setMusicalCheck(false);
    EXPECT_FALSE(clip->needsMusicalCheck());
}

TEST_F(ClipSettingsFile, CheckMusicalModeCellWithoutMarksBecomesTransient) {
    // A cell that arrived without the transient marks (as a plain integer).
    clip->setIntAttribute("CheckMusicalMode", 1);
    clip->setMusicalCheck(true);
    EXPECT_FALSE(restoredCopy()->needsMusicalCheck());
}

// ---------------------------------------------------------------- root key

TEST_F(ClipSettingsFile, RootKeyFallsBackFromFileToClipToNone) {
    EXPECT_EQ(clip->getRootKey(), -1);
    clip->setIntAttribute("RootKey", 7);
    EXPECT_EQ(clip->getRootKey(), 7);
    setAudioIntAttribute(fileSet(), "MusicalRootKey", 60, 0);
    EXPECT_EQ(clip->getRootKey(), 60);
    // Present but not an integer: 0, and the clip's own key is not asked.
    setAudioFloatAttribute(fileSet(), "MusicalRootKey", 61.0, 0);
    EXPECT_EQ(clip->getRootKey(), 0);
    fileSet().removeAttribute("MusicalRootKey");
    EXPECT_EQ(clip->getRootKey(), 7);
}

TEST_F(ClipSettingsFile, SetRootKeyWritesClipAndFile) {
    file().setFileFlags(AudioFile::kModified, false);
    clip->setRootKey(62);
    EXPECT_EQ(clip->intAttribute("RootKey"), 62);
    const TaggedValue stored = clipSetValue(fileSet(), "MusicalRootKey");
    EXPECT_EQ(stored.getType(), TaggedValue::kInteger);
    EXPECT_EQ(stored.getIntValue(), 62);
    EXPECT_TRUE(file().hasFileFlag(AudioFile::kModified));
    EXPECT_EQ(clip->getRootKey(), 62);
}

TEST(PAudioClipSettings, RootKeyWithoutFileIsNone) {
    CmRef<PAudioClip> clip(new PAudioClip);
    clip->setRootKey(5);
    EXPECT_EQ(clip->intAttribute("RootKey"), 5);
    EXPECT_EQ(clip->getRootKey(), -1);
}

// ---------------------------------------------------------------- stretch preset

TEST(PAudioClipSettings, StretchPresetCopiesTheTableValues) {
    for (int32 preset = 0; preset < 5; ++preset) {
        CmRef<PAudioClip> clip(new PAudioClip);
        bool accepted = false;
        const std::uint32_t told =
            clipSetToldBits(*clip, [&] { accepted = clip->setStretchPreset(preset); });
        ASSERT_TRUE(accepted) << preset;
        EXPECT_NE(told & PAudioClip::kChangeStretchPreset, 0u) << preset;
        const RealtimeStretchPreset& row = kRealtimeStretchPresets[static_cast<std::size_t>(preset)];
        EXPECT_EQ(clip->getStretchPreset(), preset);
        EXPECT_EQ(clip->getGrainSize(), row.grainSize) << preset;
        EXPECT_FLOAT_EQ(clip->getWarpOverlap(), static_cast<float>(row.overlap)) << preset;
        EXPECT_FLOAT_EQ(clip->getWarpVariance(), static_cast<float>(row.variance)) << preset;
    }
}

TEST(PAudioClipSettings, RefusedStretchPresetChangesNothing) {
    for (int32 preset : {5, 6, -1, 100}) {
        CmRef<PAudioClip> clip(new PAudioClip);
        ASSERT_TRUE(clip->setStretchPreset(2));
        clip->setGrainSize(5000);
        bool accepted = true;
        EXPECT_EQ(clipSetToldBits(*clip, [&] { accepted = clip->setStretchPreset(preset); }), 0u);
        EXPECT_FALSE(accepted) << preset;
        EXPECT_EQ(clip->getStretchPreset(), 2) << preset;
        EXPECT_EQ(clip->getGrainSize(), 5000) << preset;
        EXPECT_FLOAT_EQ(clip->getWarpOverlap(), 0.05f) << preset;
    }
}

TEST_F(ClipSettingsFile, StoredStretchPresetSixIsReplacedOnRestore) {
    clip->setIntAttribute("Stretch Preset", 6);
    clip->setGrainSize(9999);
    CmRef<PAudioClip> read = restoredCopy();
    const int32 preset = read->getStretchPreset();
    EXPECT_EQ(preset, read->stretchPresetFromCategory());
    ASSERT_GE(preset, 0);
    ASSERT_LT(preset, 5);
    EXPECT_EQ(read->getGrainSize(), kRealtimeStretchPresets[static_cast<std::size_t>(preset)].grainSize);

    // A valid stored preset stays as it is.
    clip->setStretchPreset(1);
    clip->setGrainSize(2000);
    CmRef<PAudioClip> kept = restoredCopy();
    EXPECT_EQ(kept->getStretchPreset(), 1);
    EXPECT_EQ(kept->getGrainSize(), 2000);
}

// ---------------------------------------------------------------- loop range

TEST_F(ClipSettingsFile, LoopLengthFollowsTheRange) {
    struct Case {
        int64 left;
        int64 right;
        int64 length;
    };
    const Case cases[] = {
        {100, 400, 300},
        {600, 200, kClipFrames - 600},  // left above right: clip length - left
        {1200, 100, kClipFrames},       // and that not positive: the clip length
        {-50, 300, 300},                // left limited to 0
        {100, 5000, kClipFrames - 100}, // right limited to the clip length
        {0, 0, kClipFrames},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(clip->setLoopRange(c.left, c.right));
        int64 left = -7;
        int64 right = -7;
        clip->getLoopRange(left, right);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
        EXPECT_EQ(clip->getLoopLength(), c.length) << c.left << ".." << c.right;
    }
}

TEST_F(ClipSettingsFile, LoopRangeDefaultsToTheWholeClipAndFlagsChanges) {
    int64 left = -1;
    int64 right = -1;
    clip->getLoopRange(left, right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, kClipFrames);
    EXPECT_EQ(clip->getLoopLength(), kClipFrames);
    bool accepted = false;
    EXPECT_NE(clipSetToldBits(*clip, [&] { accepted = clip->setLoopRange(10, 20); }) &
                  PAudioClip::kChangeLoopRange,
              0u);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(clip->intAttribute("LoopLeft"), 10);
    EXPECT_EQ(clip->intAttribute("LoopRight"), 20);
}

TEST_F(ClipSettingsFile, FileLoopsTakePrecedence) {
    clip->setIntAttribute("LoopLeft", 5);
    clip->setIntAttribute("LoopRight", 15);
    file().setMaxLoops(1);
    int64 left = -1;
    int64 right = -1;
    // No loop 0 yet: the whole clip.
    clip->getLoopRange(left, right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, kClipFrames);
    ASSERT_TRUE(file().addLoop(0, 0));
    clip->getLoopRange(left, right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, kClipFrames);  // both ends 0: to the clip's end
    ASSERT_TRUE(file().setLoop(0, 200, 700));
    clip->getLoopRange(left, right);
    EXPECT_EQ(left, 200);
    EXPECT_EQ(right, 700);
    EXPECT_EQ(clip->getLoopLength(), 500);
}

TEST_F(ClipSettingsFile, SetLoopRangeWritesTheFileLoop) {
    file().setMaxLoops(1);
    ASSERT_TRUE(clip->setLoopRange(100, 300));
    int64 start = -1;
    int64 end = -1;
    ASSERT_TRUE(file().getLoop(0, start, end));
    EXPECT_EQ(start, 100);
    EXPECT_EQ(end, 300);
    EXPECT_FALSE(clip->PMediaAttributeList::hasAttribute("LoopLeft"));
    EXPECT_FALSE(clip->PMediaAttributeList::hasAttribute("LoopRight"));
    ASSERT_TRUE(clip->setLoopRange(150, 250));  // loop 0 changed, not a second one added
    EXPECT_EQ(file().countLoops(), 1);
    EXPECT_EQ(clip->getLoopLength(), 100);
}

TEST_F(ClipSettingsFile, LoopRangeRecomputesTheRhythm) {
    PRhythmInfo* rhythm = clip->getRhythmInfo(true);
    ASSERT_NE(rhythm, nullptr);
    rhythm->setSignature(4, 4);
    // A quarter note lasts 250 frames at 44100 Hz (the clip's rate, outside a project).
    rhythm->setTempo(44100.0 * 60.0 / 250.0);
    rhythm->setBars(9);
    rhythm->setBeats(9);
    ASSERT_TRUE(clip->setLoopRange(0, kClipFrames));
    EXPECT_EQ(rhythm->getBars(), 1);
    EXPECT_EQ(rhythm->getBeats(), 0);
    ASSERT_TRUE(clip->setLoopRange(250, 750));
    EXPECT_EQ(rhythm->getBars(), 0);
    EXPECT_EQ(rhythm->getBeats(), 2);
}

// ---------------------------------------------------------------- REX slices

TEST_F(ClipSettingsFile, RexSliceListReadsBackFromFloats) {
    CmRef<AttributeItemList> list = clipSetSliceList();
    clipSetPutSliceList(file(), *list);
    setAudioFloatAttribute(fileSet(), "MusicalTempo", 126.0, 0);
    setAudioIntAttribute(fileSet(), "MusicalPPQBase", 480, 0);
    AiffRexData* data = clip->getRexData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->getTempo(), 126.0);
    EXPECT_EQ(data->getPpqBase(), 480);
    ASSERT_EQ(data->getSliceCount(), 3);
    EXPECT_EQ(data->getSlice(0), (AiffRexSlice{0, 11025, 0.0}));
    EXPECT_EQ(data->getSlice(1), (AiffRexSlice{11025, 11025, 480.0}));
    EXPECT_EQ(data->getSlice(2), (AiffRexSlice{22050, 11025, 960.0}));
    // Kept as the clip's attribute: the same object again.
    EXPECT_EQ(clip->getRexData(), data);
    EXPECT_EQ(clip->getObjectAttribute("RexAttribute", "AiffRexData"), data);
}

TEST_F(ClipSettingsFile, RexValuesOfAnotherKindReadZero) {
    CmRef<AttributeItemList> list = clipSetSliceList(1);
    clipSetPutSliceList(file(), *list);
    setAudioIntAttribute(fileSet(), "MusicalTempo", 126, 0);
    setAudioFloatAttribute(fileSet(), "MusicalPPQBase", 480.0, 0);
    AiffRexData* data = clip->getRexData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->getTempo(), 0.0);
    EXPECT_EQ(data->getPpqBase(), 0);
    ASSERT_EQ(data->getSliceCount(), 3);
    EXPECT_EQ(data->getSlice(0).position, 0);
    EXPECT_EQ(data->getSlice(1).position, 0);  // stored as an integer
    EXPECT_EQ(data->getSlice(2).position, 22050);
}

TEST_F(ClipSettingsFile, NoSliceListNoRexData) {
    EXPECT_EQ(clip->getRexData(), nullptr);
    CmRef<AttributeItemList> empty(new AttributeItemList);
    clipSetPutSliceList(file(), *empty);
    EXPECT_EQ(clip->getRexData(), nullptr);
    EXPECT_FALSE(clip->PMediaAttributeList::hasAttribute("RexAttribute"));

    CmRef<PAudioClip> noFile(new PAudioClip);
    EXPECT_EQ(noFile->getRexData(), nullptr);
}

TEST_F(ClipSettingsFile, SetRexDataWritesFloatsIntoTheFile) {
    CmRef<AiffRexData> data(new AiffRexData);
    data->setTempo(100.0);
    data->setPpqBase(960);
    data->addSlice({0, 11025, 0.0});
    data->addSlice({11025, 11025, 480.0});
    data->addSlice({22050, 5000, 960.0});
    EXPECT_NE(clipSetToldBits(*clip, [&] { clip->setRexData(data.get()); }) &
                  PAudioClip::kChangeRexSlices,
              0u);
    EXPECT_EQ(clip->getObjectAttribute("RexAttribute"), data.get());

    const TaggedValue tempo = clipSetValue(fileSet(), "MusicalTempo");
    EXPECT_EQ(tempo.getType(), TaggedValue::kFloat);
    EXPECT_EQ(tempo.getFloatValue(), 100.0);
    const TaggedValue ppq = clipSetValue(fileSet(), "MusicalPPQBase");
    EXPECT_EQ(ppq.getType(), TaggedValue::kInteger);
    EXPECT_EQ(ppq.getIntValue(), 960);
    KrMedia::IAttributeItemList* list = audioFileItemList(file(), "AudioREXSliceList");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getItemCount(), 3);
    for (int32 i = 0; i < 3; ++i) {
        const AiffRexSlice slice = data->getSlice(i);
        KrMedia::IAttributes* item = list->getItemAt(i);
        ASSERT_NE(item, nullptr);
        const TaggedValue start = clipSetValue(*item, "AudioMarkerStart");
        const TaggedValue end = clipSetValue(*item, "AudioMarkerEnd");
        const TaggedValue ref = clipSetValue(*item, "AudioMarkerRefTime");
        EXPECT_EQ(start.getType(), TaggedValue::kFloat);
        EXPECT_EQ(end.getType(), TaggedValue::kFloat);
        EXPECT_EQ(ref.getType(), TaggedValue::kFloat);
        EXPECT_EQ(start.getFloatValue(), slice.position);
        EXPECT_EQ(end.getFloatValue(), slice.length);
        EXPECT_EQ(ref.getFloatValue(), slice.referenceTime);
    }

    // What was written reads back as equal data in a clip that has no stored copy.
    clip->removeAttribute("RexAttribute");
    AiffRexData* reread = clip->getRexData();
    ASSERT_NE(reread, nullptr);
    EXPECT_TRUE(reread->isEqual(data.get()));
}

TEST_F(ClipSettingsFile, SetRexDataWithTheStoredObjectOrNullIsSafe) {
    CmRef<AttributeItemList> list = clipSetSliceList();
    clipSetPutSliceList(file(), *list);
    AiffRexData* stored = clip->getRexData();
    ASSERT_NE(stored, nullptr);
    clip->setRexData(stored);  // the list's own object handed back in
    AiffRexData* again = clip->getRexData();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getSliceCount(), 3);

    clip->setRexData(nullptr);
    EXPECT_FALSE(clip->PMediaAttributeList::hasAttribute("RexAttribute"));
    EXPECT_EQ(audioFileItemList(file(), "AudioREXSliceList"), nullptr);
    EXPECT_EQ(clip->getRexData(), nullptr);

    // Data without slices clears as null does.
    CmRef<AiffRexData> empty(new AiffRexData);
    clip->setRexData(empty.get());
    EXPECT_FALSE(clip->PMediaAttributeList::hasAttribute("RexAttribute"));
}

TEST(PAudioClipSettings, SetRexDataWithoutFileOnlyRemoves) {
    CmRef<PAudioClip> clip(new PAudioClip);
    CmRef<AiffRexData> data(new AiffRexData);
    data->addSlice({1, 2, 3.0});
    clip->setObjectAttribute("RexAttribute", data.get(), 2);
    clip->setRexData(data.get());
    EXPECT_FALSE(clip->PMediaAttributeList::hasAttribute("RexAttribute"));
}

// ---------------------------------------------------------------- markers

TEST(PAudioClipSettings, MarkerPositionsCreateAndMoveOneMarkerPerId) {
    CmRef<PAudioClip> clip(new PAudioClip);
    EXPECT_EQ(clip->getMarkerPosition(1), 0);
    EXPECT_EQ(clip->getSyncPoint(), 0);
    ASSERT_TRUE(clip->setMarkerPosition(1, 100));
    ASSERT_TRUE(clip->setMarkerPosition(2, 900));
    ASSERT_TRUE(clip->setSyncPoint(300));
    EXPECT_EQ(clip->getEventCount(), 3);
    EXPECT_EQ(clip->getMarkerPosition(1), 100);
    EXPECT_EQ(clip->getMarkerPosition(2), 900);
    EXPECT_EQ(clip->getSyncPoint(), 300);

    ASSERT_TRUE(clip->setSyncPoint(50));
    ASSERT_TRUE(clip->setSyncPoint(50));  // unchanged: nothing to move
    EXPECT_EQ(clip->getEventCount(), 3);
    EXPECT_EQ(clip->getSyncPoint(), 50);
    int32 markers = 0;
    for (int32 i = 0; i < clip->getEventCount(); ++i) {
        auto* marker = dynamic_cast<MMarkerEvent*>(clip->getEvent(i));
        ASSERT_NE(marker, nullptr);
        // The clip's own markers can be moved but not deleted.
        EXPECT_FALSE(marker->canDelete());
        if (marker->getIdValue() == PAudioClip::kMarkerSyncPoint) {
            ++markers;
            EXPECT_EQ(marker->getStart(), 50.0);
        }
    }
    EXPECT_EQ(markers, 1);
}

TEST_F(ClipSettingsFile, SyncPointZeroRemovesTheFileValue) {
    ASSERT_TRUE(clip->setSyncPoint(500));
    ASSERT_TRUE(clip->writeSyncPointToFile(false));
    TaggedValue stored = clipSetValue(fileSet(), "AudioSyncpoint");
    EXPECT_EQ(stored.getType(), TaggedValue::kInteger);
    EXPECT_EQ(stored.getIntValue(), 500);

    ASSERT_TRUE(clip->setSyncPoint(0));
    ASSERT_TRUE(clip->writeSyncPointToFile(true));
    TaggedValue none;
    EXPECT_NE(fileSet().getAttribute("AudioSyncpoint", none), Krelthorn::kResultOk);
}

TEST(PAudioClipSettings, SyncPointNeedsAFile) {
    CmRef<PAudioClip> clip(new PAudioClip);
    clip->setSyncPoint(10);
    EXPECT_FALSE(clip->writeSyncPointToFile(false));
}

TEST_F(ClipSettingsFile, SyncPointNeedsAWritableFile) {
    waves.write16("locked.wav", 10);
    std::filesystem::permissions(waves.disk("locked.wav"), std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::replace);
    CmRef<FNPath> path = waves.pathOf("locked.wav");
    CmRef<PAudioClip> locked(new PAudioClip(path.get()));
    ASSERT_NE(locked->getFileAttributes(), nullptr);
    ASSERT_TRUE(locked->setSyncPoint(5));
    EXPECT_FALSE(locked->writeSyncPointToFile(false));
    TaggedValue none;
    EXPECT_NE(locked->getFileAttributes()->getAttribute("AudioSyncpoint", none), Krelthorn::kResultOk);
    std::filesystem::permissions(waves.disk("locked.wav"), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
}

// ---------------------------------------------------------------- grid, rhythm, warp

TEST_F(ClipSettingsFile, GridDefinitionIsMadeFromTheFileOnRequest) {
    // The import gave the new clip a grid of its own; start without one.
    clip->setGridDefinition(nullptr);
    clip->clearChangeFlags(0xFFFFFFFFu);
    // Without musical values and without force the file gives no grid.
    EXPECT_EQ(clip->gridFromFile(false), nullptr);
    EXPECT_EQ(clip->getGridDefinition(false), nullptr);
    PGridDefinition* grid = clip->getGridDefinition(true);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(clip->getGridDefinition(false), grid);
    EXPECT_NE(clip->getChangeFlags() & PAudioClip::kChangeGrid, 0u);
}

TEST_F(ClipSettingsFile, GridFromFileWithTempoNeedsNoForce) {
    setAudioFloatAttribute(fileSet(), "MusicalTempo", 96.0, 0);
    PGridDefinition* grid = clip->gridFromFile(false);
    ASSERT_NE(grid, nullptr);
    EXPECT_FLOAT_EQ(grid->getTempo(), 96.0f);
    EXPECT_EQ(clip->getGridDefinition(false), grid);
}

TEST(PAudioClipSettings, GridWithoutFileIsNone) {
    CmRef<PAudioClip> clip(new PAudioClip);
    EXPECT_EQ(clip->getGridDefinition(true), nullptr);
    EXPECT_EQ(clip->gridFromFile(true), nullptr);
}

TEST(PAudioClipSettings, SetGridDefinitionTakesItsOwnReferenceAndNullRemoves) {
    CmRef<PAudioClip> clip(new PAudioClip);
    CmRef<PGridDefinition> grid(new PGridDefinition);
    clip->setGridDefinition(grid.get());
    EXPECT_EQ(clip->getGridDefinition(false), grid.get());
    clip->setGridDefinition(grid.get());  // again: still one cell, still held
    EXPECT_EQ(clip->getGridDefinition(false), grid.get());
    CmRef<PGridDefinition> other(new PGridDefinition);
    clip->setGridDefinition(other.get());
    EXPECT_EQ(clip->getGridDefinition(false), other.get());
    clip->setGridDefinition(nullptr);
    EXPECT_EQ(clip->getGridDefinition(false), nullptr);
    EXPECT_FALSE(clip->PMediaAttributeList::hasAttribute("GridDef"));
}

TEST(PAudioClipSettings, RhythmInfoTakesTheGrid) {
    CmRef<PAudioClip> clip(new PAudioClip);
    CmRef<PGridDefinition> grid(new PGridDefinition);
    grid->setSignature(3, 8);
    grid->setBeats(11);
    grid->setTempo(140.0f);
    clip->setGridDefinition(grid.get());
    PRhythmInfo* rhythm = clip->getRhythmInfo(true);
    ASSERT_NE(rhythm, nullptr);
    EXPECT_EQ(rhythm->getNumerator(), 3);
    EXPECT_EQ(rhythm->getDenominator(), 8);
    EXPECT_EQ(rhythm->getBars(), 3);
    EXPECT_EQ(rhythm->getBeats(), 2);
    EXPECT_DOUBLE_EQ(rhythm->getTempo(), 140.0);
    EXPECT_EQ(clip->getRhythmInfo(false), rhythm);

    clip->setRhythmInfo(nullptr);
    EXPECT_EQ(clip->getRhythmInfo(false), nullptr);
    CmRef<PAudioClip> bare(new PAudioClip);
    PRhythmInfo* empty = bare->getRhythmInfo(true);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getTempo(), 0.0);
}

TEST(PAudioClipSettings, WarpScaleSetAndRemove) {
    CmRef<PAudioClip> clip(new PAudioClip);
    CmRef<PAudioWarpScale> scale(new PAudioWarpScale(clip.get()));
    clip->setWarpScale(scale.get());
    EXPECT_EQ(clip->getWarpScale(), scale.get());
    clip->setWarpScale(nullptr);
    EXPECT_EQ(clip->getWarpScale(), nullptr);
    EXPECT_FALSE(clip->PMediaAttributeList::hasAttribute("Warpscale"));
    // An object of another class under the key is not a warp scale.
    CmRef<PRhythmInfo> wrong(new PRhythmInfo);
    clip->setObjectAttribute("Warpscale", wrong.get(), 2);
    EXPECT_EQ(clip->getWarpScale(), nullptr);
}

// ---------------------------------------------------------------- bars and beats

TEST_F(ClipSettingsFile, BarsAndBeatsFromGridElseFile) {
    // Without the grid the import made, the answer comes from the file.
    clip->setGridDefinition(nullptr);
    int32 bars = -1;
    int32 beats = -1;
    EXPECT_FALSE(clip->getBarsAndBeats(bars, beats));
    EXPECT_EQ(bars, 0);
    EXPECT_EQ(beats, 0);

    CmRef<CmRational> signature(new CmRational(3, 4));
    file().setObjectAttribute("MusicalSignature", signature.get(), false);
    setAudioIntAttribute(fileSet(), "MusicalBeats", 10, 0);
    EXPECT_TRUE(clip->getBarsAndBeats(bars, beats));
    EXPECT_EQ(bars, 3);
    EXPECT_EQ(beats, 1);

    // A file signature with numerator 0 cannot split beats.
    CmRef<CmRational> broken(new CmRational(0, 4));
    file().setObjectAttribute("MusicalSignature", broken.get(), false);
    EXPECT_FALSE(clip->getBarsAndBeats(bars, beats));

    CmRef<PGridDefinition> grid(new PGridDefinition);
    grid->setSignature(5, 4);
    grid->setBeats(12);
    clip->setGridDefinition(grid.get());
    EXPECT_TRUE(clip->getBarsAndBeats(bars, beats));
    EXPECT_EQ(bars, 2);
    EXPECT_EQ(beats, 2);
}

TEST_F(ClipSettingsFile, SetBarsAndBeatsWritesTotalBeats) {
    clip->setBarsAndBeats(2, 1);
    PGridDefinition* grid = clip->getGridDefinition(false);
    ASSERT_NE(grid, nullptr);  // made when missing
    EXPECT_EQ(grid->getBeats(), 2 * grid->getNumerator() + 1);
    clip->setBarsAndBeats(0, 0);
    EXPECT_EQ(grid->getBeats(), 1);
}

// ---------------------------------------------------------------- hitpoints

TEST(PAudioClipSettings, HasHitpointsAnyOrValidOnly) {
    CmRef<PAudioClip> clip(new PAudioClip);
    EXPECT_FALSE(clip->hasHitpoints(false));
    EXPECT_FALSE(clip->hasHitpoints(true));
    auto* marker = new MMarkerEvent;
    ASSERT_TRUE(clip->addEvent(marker));
    EXPECT_FALSE(clip->hasHitpoints(false));

    ASSERT_TRUE(clip->addEvent(new MHitPointEvent(100.0, 0.5f, 10)));
    EXPECT_TRUE(clip->hasHitpoints(false));
    clip->setHitpointThreshold(0.8f);
    EXPECT_FALSE(clip->hasHitpoints(true));
    clip->setHitpointThreshold(0.3f);
    EXPECT_TRUE(clip->hasHitpoints(true));
}
