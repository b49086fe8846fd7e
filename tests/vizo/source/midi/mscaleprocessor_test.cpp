#include "vizo/source/midi/mscaleprocessor.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/source/base/fstring.h"

namespace {

constexpr int kSclMajor = 0;
constexpr int kSclHarmonicMinor = 1;
constexpr int kSclPentatonic = 4;
constexpr int kSclLydicDiminished = 6;
constexpr int kSclRagaTodi = 13;
constexpr int kSclChinese = 14;
constexpr int kSclPersian = 18;
constexpr int kSclDiminished = 19;
constexpr int kSclWholeTone = 20;
constexpr int kSclDorian = 21;

// Restores the program-wide compare default after a test changes it.
struct ScaleCaseDefaultGuard {
    bool saved = Krelthorn::isCaseSensitiveDefault();
    ~ScaleCaseDefaultGuard() { Krelthorn::setCaseSensitiveDefault(saved); }
};

TEST(MScaleProcessor, PatternsHoldTheirSemitones) {
    struct Row {
        int index;
        const char* name;
        std::vector<int> semitones;
    };
    const std::vector<Row> rows = {
        {0, "Major", {0, 2, 4, 5, 7, 9, 11}},
        {1, "Harmonic Minor", {0, 2, 3, 5, 7, 8, 11}},
        {2, "Melodic Minor", {0, 2, 3, 5, 7, 9, 11}},
        {3, "Blues 1", {0, 2, 3, 5, 6, 7, 9, 10}},
        {4, "Pentatonic", {0, 2, 4, 7, 9}},
        {5, "Myxolydic9/11", {0, 1, 4, 6, 7, 9, 10}},
        {6, "Lydic diminished", {0, 2, 3, 6, 7, 9, 11}},
        {7, "Blues2", {0, 2, 3, 4, 7, 9}},
        {8, "Major Augmented", {0, 3, 4, 7, 8, 11}},
        {9, "Arabian", {0, 2, 4, 5, 6, 8, 10}},
        {10, "Balinese", {0, 2, 3, 7, 8}},
        {11, "Hungarian", {0, 2, 3, 6, 7, 8, 11}},
        {12, "Oriental", {0, 1, 4, 5, 6, 8, 10}},
        {13, "RagaTodi", {0, 1, 3, 6, 7, 8, 10}},
        {14, "Chinese", {0, 4, 6, 7, 11}},
        {15, "Hungarian 2", {0, 3, 4, 6, 7, 9, 10}},
        {16, "Japanese 1", {0, 1, 5, 7, 8}},
        {17, "Japanese 2", {0, 2, 5, 7, 8}},
        {18, "Persian", {0, 1, 4, 5, 6, 8, 11}},
        {19, "Diminished", {0, 2, 3, 5, 6, 8, 9, 11}},
        {20, "Whole Tone", {0, 2, 4, 6, 8, 10}},
        {21, "Dorian", {0, 2, 3, 5, 7, 9, 10}},
        {22, "Phrygian", {0, 1, 3, 5, 7, 8, 10}},
        {23, "Lydian", {0, 2, 4, 6, 7, 9, 11}},
        {24, "Myxolydian", {0, 2, 4, 5, 7, 9, 10}},
        {25, "Aeolian (nat. minor)", {0, 2, 3, 5, 7, 8, 10}},
        {26, "Locrian", {0, 1, 3, 5, 6, 8, 10}},
        {27, "No Scale", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    ASSERT_EQ(rows.size(), static_cast<size_t>(MScaleProcessor::kScaleTableSize));
    MScaleProcessor processor;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(MScaleProcessor::getScaleKey(row.index), row.name);
        std::uint32_t low = 0;
        for (int s : row.semitones) low |= 1u << s;
        const std::uint32_t mask = MScaleProcessor::getScaleMask(row.index);
        EXPECT_EQ(mask & 0xFFFu, low);
        // The scale's own pitches stay, every other pitch moves (root 0, one octave).
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(processor.isInScale(row.index, 60 + k, 0), ((low >> k) & 1u) != 0) << k;
    }
    // The real scales repeat their twelve bits across the word; the modes are Major
    // shifted right with its sign bit repeated.
    for (int i = 0; i <= kSclWholeTone; ++i) {
        const std::uint32_t mask = MScaleProcessor::getScaleMask(i);
        EXPECT_EQ((mask >> 12) & 0xFFFu, mask & 0xFFFu) << i;
    }
    const int shifts[] = {2, 4, 5, 7, 9, 11};
    const auto major = static_cast<std::int32_t>(MScaleProcessor::getScaleMask(kSclMajor));
    for (int m = 0; m < 6; ++m)
        EXPECT_EQ(MScaleProcessor::getScaleMask(kSclDorian + m), static_cast<std::uint32_t>(major >> shifts[m]))
            << m;
}

TEST(MScaleProcessor, SnapGoesToTheNeighbourThePerIntervalOrderPicks) {
    struct Row {
        const char* label;
        int scale;
        int root;
        int pitch;
        int expected;
    };
    const Row rows[] = {
        {"major C sharp up", kSclMajor, 0, 61, 62},
        {"major E flat up", kSclMajor, 0, 63, 64},
        {"major F sharp up", kSclMajor, 0, 66, 67},
        {"major A flat up", kSclMajor, 0, 68, 69},
        {"major B flat down", kSclMajor, 0, 70, 69},
        {"major B stays", kSclMajor, 0, 71, 71},
        {"major other octave", kSclMajor, 0, 13, 14},
        {"pentatonic interval 5 down", kSclPentatonic, 0, 65, 64},
        {"pentatonic interval 11 two down", kSclPentatonic, 0, 71, 69},
        {"whole tone 1 up", kSclWholeTone, 0, 61, 62},
        {"whole tone 3 up", kSclWholeTone, 0, 63, 64},
        {"whole tone 5 down", kSclWholeTone, 0, 65, 64},
        {"whole tone 7 down", kSclWholeTone, 0, 67, 66},
        {"whole tone 9 up", kSclWholeTone, 0, 69, 70},
        {"whole tone 11 down", kSclWholeTone, 0, 71, 70},
        {"diminished 4 tie down", kSclDiminished, 0, 64, 63},
        {"diminished 7 tie down", kSclDiminished, 0, 67, 66},
        {"diminished 10 tie down", kSclDiminished, 0, 70, 69},
        {"raga 2 tie down", kSclRagaTodi, 0, 62, 61},
        {"raga 9 tie up", kSclRagaTodi, 0, 69, 70},
        {"raga 5 two below before one above", kSclRagaTodi, 0, 65, 63},
        {"lydic dim 5 two below before one above", kSclLydicDiminished, 0, 65, 63},
        {"persian 3 tie up", kSclPersian, 0, 63, 64},
        {"persian 9 down when above is missing", kSclPersian, 0, 69, 68},
        {"persian 10 up", kSclPersian, 0, 70, 71},
        {"chinese 2 two above", kSclChinese, 0, 62, 64},
        {"chinese 9 two above", kSclChinese, 0, 69, 71},
        {"chinese 1 down to root", kSclChinese, 0, 61, 60},
        {"D major: C goes to B", kSclMajor, 2, 60, 59},
        {"D major: F goes to F sharp", kSclMajor, 2, 65, 66},
        {"root far above the pitch: unchanged", kSclMajor, 14, 1, 1},
        {"scale index out of range: no scale", 99, 0, 61, 61},
        {"negative scale index: no scale", -1, 0, 63, 63},
    };
    MScaleProcessor processor;
    for (const Row& row : rows)
        EXPECT_EQ(processor.snapToScale(row.scale, row.pitch, row.root), row.expected) << row.label;
}

TEST(MScaleProcessor, SnapStaysInMidiRangeButMembershipDoesNotLie) {
    MScaleProcessor processor;
    // C sharp major: B (127) is outside and would snap up to 128; D major: C (0) would
    // snap down to -1.
    EXPECT_EQ(processor.snapToScale(kSclMajor, 127, 1), 127);
    EXPECT_FALSE(processor.isInScale(kSclMajor, 127, 1));
    EXPECT_EQ(processor.snapToScale(kSclMajor, 0, 2), 0);
    EXPECT_FALSE(processor.isInScale(kSclMajor, 0, 2));
    // Extreme arguments neither overflow nor leave the range.
    EXPECT_EQ(processor.snapToScale(kSclMajor, INT_MAX, INT_MIN), 127);
    EXPECT_EQ(processor.snapToScale(kSclMajor, INT_MIN, INT_MAX), 0);

    for (int scale = 0; scale < MScaleProcessor::kScaleTableSize; ++scale)
        for (int root = 0; root < 12; ++root)
            for (int pitch = 0; pitch < 128; ++pitch) {
                const int snapped = processor.snapToScale(scale, pitch, root);
                ASSERT_GE(snapped, 0) << scale << ' ' << root << ' ' << pitch;
                ASSERT_LE(snapped, 127) << scale << ' ' << root << ' ' << pitch;
                ASSERT_LE(std::abs(snapped - pitch), 3) << scale << ' ' << root << ' ' << pitch;
                // A pitch in the scale never moves; away from the ends (where a snap
                // may be cut back onto the pitch itself) the converse holds as well.
                if (processor.isInScale(scale, pitch, root)) {
                    ASSERT_EQ(snapped, pitch) << scale << ' ' << root << ' ' << pitch;
                } else if (snapped > 0 && snapped < 127) {
                    ASSERT_NE(snapped, pitch) << scale << ' ' << root << ' ' << pitch;
                }
                // Away from the ends a snapped pitch is in the scale and stays put.
                if (pitch > 3 && pitch < 124) {
                    ASSERT_TRUE(processor.isInScale(scale, snapped, root)) << scale << ' ' << pitch;
                    ASSERT_EQ(processor.snapToScale(scale, snapped, root), snapped);
                }
            }
}

TEST(MScaleProcessor, NoScaleKeepsEveryPitch) {
    MScaleProcessor processor;
    for (int root : {0, 5, 11})
        for (int pitch = 0; pitch < 128; ++pitch) {
            EXPECT_EQ(processor.snapToScale(MScaleProcessor::kNoScale, pitch, root), pitch);
            EXPECT_TRUE(processor.isInScale(MScaleProcessor::kNoScale, pitch, root));
        }
}

TEST(MScaleProcessor, NamesAndLookUp) {
    MScaleProcessor processor;
    EXPECT_EQ(processor.getScaleCount(), 27);
    struct Row {
        const char* name;
        int expected;
    };
    const Row rows[] = {{"Major", 0},           {"Pentatonic", 4},
                        {"Locrian", 26},        {"Aeolian (nat. minor)", 25},
                        {"No Scale", 27},       {"Mixolydian", -1},
                        {"", -1},               {"Major ", -1}};
    for (const Row& row : rows) EXPECT_EQ(processor.findScale(row.name), row.expected) << row.name;
    EXPECT_EQ(processor.findScale(nullptr), -1);

    {
        ScaleCaseDefaultGuard guard;
        Krelthorn::setCaseSensitiveDefault(true);
        EXPECT_EQ(processor.findScale("major"), -1);
        Krelthorn::setCaseSensitiveDefault(false);
        EXPECT_EQ(processor.findScale("major"), 0);
        EXPECT_EQ(processor.findScale("WHOLE TONE"), 20);
    }

    EXPECT_STREQ(processor.getScaleName(0), "Major");
    EXPECT_STREQ(processor.getScaleName(26), "Locrian");
    for (int index : {27, 28, -1, INT_MAX}) EXPECT_STREQ(processor.getScaleName(index), "No Scale") << index;

    EXPECT_EQ(MScaleProcessor::findScaleByMask(0xB5AB5AB5u), kSclMajor);
    EXPECT_EQ(MScaleProcessor::findScaleByMask(0xED6AD6ADu), kSclDorian);
    EXPECT_EQ(MScaleProcessor::findScaleByMask(0x6ADu), -1);  // Dorian's low bits only
    EXPECT_EQ(MScaleProcessor::findScaleByMask(0xFFFFFFFFu), -1);
    EXPECT_EQ(MScaleProcessor::findScaleByMask(0u), -1);
}

TEST(MScaleProcessor, TransposeMapSpreadsSourceClassesOntoTheTarget) {
    struct Row {
        const char* label;
        int targetScale, targetRoot, sourceRoot, sourceScale, amount;
        std::array<int, 12> classes;  // where each pitch class of an octave goes
    };
    const Row rows[] = {
        {"major to major", kSclMajor, 0, 0, kSclMajor, 0, {0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11}},
        {"harmonic minor to major", kSclMajor, 0, 0, kSclHarmonicMinor, 0, {0, 0, 2, 4, 4, 5, 5, 7, 9, 9, 9, 11}},
        // C major moved up a whole tone onto D major: C itself is not in D major and
        // goes to the B below (class -1).
        {"C major up two onto D major", kSclMajor, 2, 0, kSclMajor, 2, {-1, 1, 2, 2, 4, 4, 6, 7, 7, 9, 9, 11}},
        {"source no scale: plain snap", kSclMajor, 0, 0, MScaleProcessor::kNoScale, 0,
         {0, 2, 2, 4, 4, 5, 7, 7, 9, 9, 9, 11}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        MScaleProcessor processor;
        processor.buildTransposeMap(row.targetScale, row.targetRoot, row.sourceRoot, row.sourceScale, row.amount);
        for (int p = 0; p < 128; ++p) {
            int expected = 12 * (p / 12) + row.classes[p % 12];
            expected = expected < 0 ? 0 : (expected > 127 ? 127 : expected);
            ASSERT_EQ(processor.mapPitch(kSclPentatonic, p, 7), expected) << p;
        }
    }

    MScaleProcessor processor;
    processor.buildTransposeMap(kSclMajor, 0, 0, kSclMajor, 0);
    EXPECT_EQ(processor.mapPitch(0, 61, 0), 60);              // the map sends it down...
    EXPECT_EQ(processor.snapToScale(kSclMajor, 61, 0), 62);      // ...the snap up
    processor.buildTransposeMap(kSclMajor, 0, 0, kSclHarmonicMinor, 0);
    EXPECT_EQ(processor.mapPitch(0, 63, 0), 64);
    EXPECT_EQ(processor.mapPitch(0, 68, 0), 69);
}

TEST(MScaleProcessor, TransposeMapNeverLeavesMidiRange) {
    MScaleProcessor processor;
    // Before the clamp, C sharp major's snap of 127 filled the map with 128.
    processor.buildTransposeMap(kSclMajor, 1, 0, MScaleProcessor::kNoScale, 0);
    EXPECT_EQ(processor.mapPitch(0, 127, 0), 127);

    struct Setting {
        int targetRoot, sourceRoot, amount;
    };
    const Setting settings[] = {{0, 0, 0}, {1, 0, 0}, {11, 3, 0}, {5, 7, 12}, {0, 11, -13}, {2, 0, 2}};
    for (int target = 0; target < MScaleProcessor::kScaleTableSize; ++target)
        for (int source = 0; source < MScaleProcessor::kScaleTableSize; ++source)
            for (const Setting& s : settings) {
                processor.buildTransposeMap(target, s.targetRoot, s.sourceRoot, source, s.amount);
                for (int p = 0; p < 128; ++p) {
                    const int mapped = processor.mapPitch(0, p, 0);
                    ASSERT_TRUE(mapped >= 0 && mapped <= 127)
                        << target << ' ' << source << ' ' << s.targetRoot << ' ' << p << " -> " << mapped;
                }
            }
}

TEST(MScaleProcessor, MapLookUpOutsideRangeReadsTheNearestEnd) {
    MScaleProcessor processor;
    EXPECT_EQ(processor.mapPitch(0, 64, 0), 64);  // a fresh map keeps every pitch
    processor.buildTransposeMap(kSclMajor, 2, 0, kSclMajor, 2);
    const int low = processor.mapPitch(0, 0, 0);
    const int high = processor.mapPitch(0, 127, 0);
    for (int pitch : {-1, -200, INT_MIN}) EXPECT_EQ(processor.mapPitch(0, pitch, 0), low) << pitch;
    for (int pitch : {128, 129, 1000, INT_MAX}) EXPECT_EQ(processor.mapPitch(0, pitch, 0), high) << pitch;
}

}  // namespace
