#include "vizo/source/audiofile/audioattributes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "frame/source/base/fattributevalue.h"
#include "vizo/source/media/attributes/pattributes.h"

namespace {

using Krelthorn::int64;
using Krelthorn::uint32;

void attrTestSetInt(KrMedia::PAttributes& set, const char* key, int64 value, uint32 flags) {
    TaggedValue v;
    v.setInt(value);
    set.setAttribute(key, v, flags);
}

void attrTestSetFloat(KrMedia::PAttributes& set, const char* key, double value, uint32 flags) {
    TaggedValue v;
    v.setFloat(value);
    set.setAttribute(key, v, flags);
}

void attrTestSetText(KrMedia::PAttributes& set, const char* key, const char* text, uint32 flags) {
    TaggedValue v;
    v.setText(text);
    set.setAttribute(key, v, flags);
}

bool attrTestHas(KrMedia::PAttributes& set, const char* key) {
    TaggedValue v;
    return set.getAttribute(key, v) == Krelthorn::kResultOk;
}

double attrTestFloat(KrMedia::PAttributes& set, const char* key) {
    TaggedValue v;
    EXPECT_EQ(set.getAttribute(key, v), Krelthorn::kResultOk) << key;
    EXPECT_EQ(v.getType(), TaggedValue::kFloat) << key;
    return v.getFloatValue();
}

int64 attrTestInt(KrMedia::PAttributes& set, const char* key) {
    TaggedValue v;
    EXPECT_EQ(set.getAttribute(key, v), Krelthorn::kResultOk) << key;
    EXPECT_EQ(v.getType(), TaggedValue::kInteger) << key;
    return v.getIntValue();
}

std::string attrTestText(KrMedia::PAttributes& set, const char* key) {
    TaggedValue v;
    if (set.getAttribute(key, v) != Krelthorn::kResultOk || !v.getText()) return "<absent>";
    return v.getText();
}

uint32 attrTestFlags(KrMedia::PAttributes& set, const char* key) {
    uint32 flags = 0xDEAD;
    set.getAttributeFlags(key, flags);
    return flags;
}

}  // namespace

TEST(AudioAttributes, ReadHeaderCleanupTurnsSamplesIntoSecondsAndDerivesDuration) {
    KrMedia::PAttributes set;
    attrTestSetFloat(set, kAttrAudioSampleRate, 48000.0, 2);
    attrTestSetInt(set, kAttrTempOriginTimeSamples, 96000, 0);
    attrTestSetInt(set, kAttrMediaFrameCount, 24000, 2);

    EXPECT_TRUE(normalizeReadAttributes(set));
    EXPECT_FALSE(attrTestHas(set, kAttrTempOriginTimeSamples));
    EXPECT_DOUBLE_EQ(attrTestFloat(set, kAttrAudioOriginTime), 2.0);
    EXPECT_EQ(attrTestFlags(set, kAttrAudioOriginTime), 2u);
    EXPECT_DOUBLE_EQ(attrTestFloat(set, kAttrMediaDuration), 0.5);
    EXPECT_EQ(attrTestFlags(set, kAttrMediaDuration), 2u);
}

TEST(AudioAttributes, CleanupWithoutOriginOrFrameCountDerivesOnlyWhatIsThere) {
    KrMedia::PAttributes set;
    attrTestSetFloat(set, kAttrAudioSampleRate, 44100.0, 2);
    attrTestSetInt(set, kAttrMediaFrameCount, 441000, 2);
    EXPECT_TRUE(normalizeReadAttributes(set));
    EXPECT_FALSE(attrTestHas(set, kAttrAudioOriginTime));
    EXPECT_DOUBLE_EQ(attrTestFloat(set, kAttrMediaDuration), 10.0);
}

TEST(AudioAttributes, UnusableRateDerivesNothingAndKeepsTheSampleOrigin) {
    struct Case {
        const char* label;
        bool present;
        bool asInteger;
        double rate;
    };
    const Case cases[] = {
        {"absent", false, false, 0.0},
        {"zero", true, false, 0.0},
        {"integer typed", true, true, 48000.0},
        {"negative", true, false, -44100.0},
        {"not a number", true, false, std::numeric_limits<double>::quiet_NaN()},
        {"infinite", true, false, std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) {
        KrMedia::PAttributes set;
        if (c.present) {
            if (c.asInteger) {
                attrTestSetInt(set, kAttrAudioSampleRate, static_cast<int64>(c.rate), 2);
            } else {
                attrTestSetFloat(set, kAttrAudioSampleRate, c.rate, 2);
            }
        }
        attrTestSetInt(set, kAttrTempOriginTimeSamples, 1000, 0);
        attrTestSetInt(set, kAttrMediaFrameCount, 5000, 2);
        EXPECT_FALSE(normalizeReadAttributes(set)) << c.label;
        EXPECT_EQ(attrTestInt(set, kAttrTempOriginTimeSamples), 1000) << c.label;
        EXPECT_FALSE(attrTestHas(set, kAttrAudioOriginTime)) << c.label;
        EXPECT_FALSE(attrTestHas(set, kAttrMediaDuration)) << c.label;
    }
}

TEST(AudioAttributes, MetadataCopyTakesListedKeysWithSourceFlagsAndLeavesOthers) {
    KrMedia::PAttributes source;
    attrTestSetText(source, kAttrMediaAuthor, "Author A", 0);
    attrTestSetFloat(source, kAttrAudioSampleRate, 96000.0, 2);
    attrTestSetInt(source, kAttrChunkBroadcast, 1, 1);
    attrTestSetText(source, "MusicalTempo", "not copied", 0);
    attrTestSetText(source, kAttrAudioMUID, "not copied either", 2);

    KrMedia::PAttributes target;
    attrTestSetText(target, kAttrMediaAuthor, "Old author", 7);
    attrTestSetText(target, kAttrAudioNotes, "kept notes", 0);  // absent in the source
    attrTestSetFloat(target, kAttrAudioSampleRate, 44100.0, 0);

    copyAudioMetadataAttributes(target, source);

    EXPECT_EQ(attrTestText(target, kAttrMediaAuthor), "Author A");
    EXPECT_EQ(attrTestFlags(target, kAttrMediaAuthor), 0u);  // the source's flags, not 7
    EXPECT_DOUBLE_EQ(attrTestFloat(target, kAttrAudioSampleRate), 96000.0);
    EXPECT_EQ(attrTestFlags(target, kAttrAudioSampleRate), 2u);
    EXPECT_EQ(attrTestInt(target, kAttrChunkBroadcast), 1);
    EXPECT_EQ(attrTestText(target, kAttrAudioNotes), "kept notes");
    EXPECT_FALSE(attrTestHas(target, "MusicalTempo"));
    EXPECT_FALSE(attrTestHas(target, kAttrAudioMUID));
}

TEST(AudioAttributes, MetadataCopySkipsKeysRemovedInTheSource) {
    KrMedia::PAttributes source;
    attrTestSetText(source, kAttrMediaAuthor, "gone", 0);
    source.removeAttribute(kAttrMediaAuthor);
    KrMedia::PAttributes target;
    attrTestSetText(target, kAttrMediaAuthor, "stays", 0);
    copyAudioMetadataAttributes(target, source);
    EXPECT_EQ(attrTestText(target, kAttrMediaAuthor), "stays");
}

TEST(AudioAttributes, DefaultsAfterResetHaveTheirValuesAndEntryFlags) {
    KrMedia::PAttributes set;
    attrTestSetInt(set, kAttrAudioFrameSize, 9, 0);  // an old value is replaced, flags too
    setDefaultAudioFormatAttributes(set);
    struct Row {
        const char* key;
        double value;
        uint32 flags;
    };
    const Row rows[] = {
        {kAttrAudioByteOrder, 0, 1},    {kAttrMediaFrameCount, 0, 2},
        {kAttrAudioSampleRate, 44100, 2}, {kAttrAudioFrameFormat, 0, 1},
        {kAttrAudioFrameSize, 2, 1},    {kAttrAudioSampleFormat, 1, 1},
        {kAttrAudioSampleSize, 16, 2},  {kAttrAudioChannels, 1, 2},
    };
    for (const Row& row : rows) {
        if (std::string(row.key) == kAttrAudioSampleRate) {
            EXPECT_DOUBLE_EQ(attrTestFloat(set, row.key), row.value);
        } else {
            EXPECT_EQ(attrTestInt(set, row.key), static_cast<int64>(row.value)) << row.key;
        }
        EXPECT_EQ(attrTestFlags(set, row.key), row.flags) << row.key;
    }
    EXPECT_EQ(set.countAttributes(), 8);
}

TEST(AudioAttributes, CodecReadLocksTheFiveFormatKeys) {
    KrMedia::PAttributes set;
    setDefaultAudioFormatAttributes(set);
    lockAudioFormatAttributeFlags(set);
    for (const char* key : {kAttrAudioByteOrder, kAttrAudioFrameFormat, kAttrAudioFrameSize,
                            kAttrAudioSampleFormat, kAttrAudioSampleSize}) {
        EXPECT_EQ(attrTestFlags(set, key), 1u) << key;
    }
    EXPECT_EQ(attrTestFlags(set, kAttrAudioChannels), 2u);
    EXPECT_FALSE(set.contains(kAttrAudioBitRate));  // locking makes no key
}

TEST(AudioAttributes, ChunkSwitchKnowsOnlyTheTwoChunkNames) {
    struct Case {
        const char* name;
        const char* key;  // null: refused
    };
    const Case cases[] = {
        {"BWF", kAttrChunkBroadcast}, {"IXML", kAttrChunkIXML}, {"bwf", nullptr},
        {"iXML", nullptr},            {"", nullptr},            {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const std::string label = c.name ? c.name : "<null>";
        KrMedia::PAttributes set;
        EXPECT_EQ(switchAudioChunk(set, c.name, true), c.key != nullptr) << label;
        if (!c.key) {
            EXPECT_EQ(set.countAttributes(), 0) << label;
            continue;
        }
        EXPECT_EQ(attrTestInt(set, c.key), 1) << label;
        EXPECT_EQ(attrTestFlags(set, c.key), 1u) << label;
        EXPECT_TRUE(switchAudioChunk(set, c.name, false)) << label;
        EXPECT_FALSE(attrTestHas(set, c.key)) << label;
    }
    EXPECT_STREQ(kAttrChunkBroadcast, "ChunkBroadast");
}
