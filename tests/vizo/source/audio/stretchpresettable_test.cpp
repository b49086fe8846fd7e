#include "vizo/source/audio/stretchpresettable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "frame/source/base/cmobject.h"
#include "vizo/source/audio/audiowarpstream.h"

using Krelthorn::int32;

namespace {

// Numbers that no preset produces, so a lookup that leaves them alone shows.
RealtimeStretchRecord sptDirtyRecord() {
    RealtimeStretchRecord record;
    record.preset = 3;
    record.grainSize = 5000;
    record.overlap = 0.33;
    record.variance = 0.55;
    return record;
}

CmRef<AudioWarpStream> sptStream() {
    return CmRef<AudioWarpStream>(new AudioWarpStream(static_cast<AudioStream*>(nullptr)));
}

struct SptPresetCase {
    int32 preset;
    const char* name;
    int32 grainSize;
    double overlap;
    double variance;
};

const SptPresetCase kSptPresetCases[] = {
    {0, "Drums", 300, 0.2, 0.8},
    {1, "Plucked", 2740, 0.2, 1.0},
    {2, "Pads", 7400, 0.05, 1.0},
    {3, "Vocals", 4250, 0.4, 0.3},
    {4, "Mix", 1740, 0.14, 1.0},
};

TEST(StretchPresetTable, EachPresetGivesItsValuesAndIndex) {
    for (const SptPresetCase& c : kSptPresetCases) {
        SCOPED_TRACE(c.name);
        for (auto lookup : {&applyRealtimePreset, &stretchPresetTable}) {
            RealtimeStretchRecord record = sptDirtyRecord();
            record.preset = c.preset == 0 ? 1 : 0;
            ASSERT_TRUE(lookup(record, c.preset));
            EXPECT_EQ(record.preset, c.preset);
            EXPECT_EQ(record.grainSize, c.grainSize);
            EXPECT_EQ(record.overlap, c.overlap);
            EXPECT_EQ(record.variance, c.variance);
        }
        EXPECT_STREQ(kRealtimeStretchPresets[static_cast<std::size_t>(c.preset)].name, c.name);
    }
}

TEST(StretchPresetTable, NewRecordHoldsMix) {
    RealtimeStretchRecord fresh;
    RealtimeStretchRecord applied = sptDirtyRecord();
    ASSERT_TRUE(applyRealtimePreset(applied, kRealtimePresetMix));
    EXPECT_EQ(fresh, applied);
}

TEST(StretchPresetTable, AdvancedWithoutDialogAnswersFalseAndKeepsRecord) {
    for (auto lookup : {&applyRealtimePreset, &stretchPresetTable}) {
        RealtimeStretchRecord record = sptDirtyRecord();
        EXPECT_FALSE(lookup(record, kRealtimePresetAdvanced));
        EXPECT_EQ(record, sptDirtyRecord());
    }
}

const int32 kSptOutOfRange[] = {-1, 6, 7, 1000, std::numeric_limits<int32>::min(),
                                std::numeric_limits<int32>::max()};

TEST(StretchPresetTable, ClipLookupRefusesPresetsOutsideRange) {
    for (int32 preset : kSptOutOfRange) {
        SCOPED_TRACE(preset);
        RealtimeStretchRecord record = sptDirtyRecord();
        EXPECT_FALSE(stretchPresetTable(record, preset));
        EXPECT_EQ(record, sptDirtyRecord());
    }
}

TEST(StretchPresetTable, PresetRuleGivesDefaultsForOtherIndexes) {
    for (int32 preset : kSptOutOfRange) {
        SCOPED_TRACE(preset);
        RealtimeStretchRecord record = sptDirtyRecord();
        ASSERT_TRUE(applyRealtimePreset(record, preset));
        EXPECT_EQ(record.preset, preset);
        EXPECT_EQ(record.grainSize, 1740);
        // The widened single-precision 0.2, not the double 0.2.
        EXPECT_EQ(record.overlap, static_cast<double>(0.2F));
        EXPECT_NE(record.overlap, 0.2);
        EXPECT_EQ(record.variance, 1.0);
    }
}

// What a fresh stream's stretcher holds after a preset: grain and block in frames,
// overlap = block x share, variance = grain x share (both truncated).
struct SptStreamCase {
    int32 preset;
    int32 grain;
    int32 block;
    int32 overlap;
    int32 variance;
};

const SptStreamCase kSptStreamCases[] = {
    {0, 300, 600, 120, 240},
    {1, 2740, 5480, 1096, 2740},
    {2, 7400, 14800, 740, 7400},
    {3, 4250, 8500, 3400, 1275},
    {4, 1740, 3480, 487, 1740},
};

TEST(StretchPresetStream, PresetSetsTheStretcherAndKeepsPrecision) {
    for (const SptStreamCase& c : kSptStreamCases) {
        SCOPED_TRACE(c.preset);
        CmRef<AudioWarpStream> stream = sptStream();
        stream->setWarpPrecision(7);
        ASSERT_TRUE(applyStretchPreset(*stream, c.preset));
        EXPECT_EQ(stream->getGrainSize(), c.grain);
        EXPECT_EQ(stream->getBlockSize(), c.block);
        EXPECT_EQ(stream->getOverlap(), c.overlap);
        EXPECT_EQ(stream->getVariance(), c.variance);
        EXPECT_EQ(stream->getPrecision(), 7);
    }
}

TEST(StretchPresetStream, RefusedPresetLeavesStreamUnchanged) {
    for (int32 preset : {kRealtimePresetAdvanced, int32{-1}, int32{6}}) {
        SCOPED_TRACE(preset);
        CmRef<AudioWarpStream> stream = sptStream();
        ASSERT_TRUE(applyStretchPreset(*stream, 3));
        stream->setWarpPrecision(9);
        EXPECT_FALSE(applyStretchPreset(*stream, preset));
        EXPECT_EQ(stream->getGrainSize(), 4250);
        EXPECT_EQ(stream->getBlockSize(), 8500);
        EXPECT_EQ(stream->getOverlap(), 3400);
        EXPECT_EQ(stream->getVariance(), 1275);
        EXPECT_EQ(stream->getPrecision(), 9);
    }
}

// Variance is a share of the grain that is current when it is set; coming from a
// large grain to a small one, setting it before the grain would leave it above the
// new grain.
TEST(StretchPresetStream, SettingsFollowGrainFromLargerGrain) {
    CmRef<AudioWarpStream> stream = sptStream();
    ASSERT_TRUE(applyStretchPreset(*stream, 2));
    RealtimeStretchRecord drums;
    ASSERT_TRUE(stretchPresetTable(drums, 0));
    applyStretchSettings(*stream, drums, 12);
    EXPECT_EQ(stream->getGrainSize(), 300);
    EXPECT_EQ(stream->getBlockSize(), 600);
    EXPECT_EQ(stream->getOverlap(), 120);
    EXPECT_EQ(stream->getVariance(), 240);
    EXPECT_EQ(stream->getPrecision(), 12);
}

TEST(StretchPresetStream, SettingsOutsideStreamLimitsAreKeptInRange) {
    CmRef<AudioWarpStream> stream = sptStream();
    RealtimeStretchRecord record;
    record.grainSize = 100000;
    record.overlap = std::numeric_limits<double>::quiet_NaN();
    record.variance = -2.0;
    applyStretchSettings(*stream, record, 0);
    EXPECT_EQ(stream->getGrainSize(), AudioWarpStream::kMaxGrainSize);
    EXPECT_EQ(stream->getBlockSize(), 2 * AudioWarpStream::kMaxGrainSize);
    EXPECT_EQ(stream->getOverlap(), 3000);  // 0.2 of the block
    EXPECT_EQ(stream->getVariance(), AudioWarpStream::kMaxGrainSize);
    EXPECT_EQ(stream->getPrecision(), AudioWarpStream::kDefaultPrecision);
}

}  // namespace
