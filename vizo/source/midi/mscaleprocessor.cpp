#include "vizo/source/midi/mscaleprocessor.h"

#include <algorithm>
#include <cstdint>

#include "frame/source/base/fstring.h"
#include "frame/source/base/translationtable.h"

using Krelthorn::int32;
using Krelthorn::uint32;

namespace {

struct ScaleTableEntry {
    const char* name;
    uint32 mask;
};

// Entries 21-26 are the Major pattern rotated onto its modes (arithmetic shift right),
// which is why their upper bits do not repeat the low twelve.
constexpr ScaleTableEntry kScaleTable[MScaleProcessor::kScaleTableSize] = {
    {"Major", 0xB5AB5AB5u},
    {"Harmonic Minor", 0xAD9AD9ADu},
    {"Melodic Minor", 0xADAADAADu},
    {"Blues 1", 0xED6ED6EDu},
    {"Pentatonic", 0x95295295u},
    {"Myxolydic9/11", 0xD36D36D3u},
    {"Lydic diminished", 0xCDACDACDu},
    {"Blues2", 0x9D29D29Du},
    {"Major Augmented", 0x99999999u},
    {"Arabian", 0x75575575u},
    {"Balinese", 0x8D18D18Du},
    {"Hungarian", 0xCD9CD9CDu},
    {"Oriental", 0x73573573u},
    {"RagaTodi", 0xCB5CB5CBu},
    {"Chinese", 0xD18D18D1u},
    {"Hungarian 2", 0xD96D96D9u},
    {"Japanese 1", 0xA31A31A3u},
    {"Japanese 2", 0xA51A51A5u},
    {"Persian", 0x73973973u},
    {"Diminished", 0x6DB6DB6Du},
    {"Whole Tone", 0x55555555u},
    {"Dorian", 0xED6AD6ADu},
    {"Phrygian", 0xFB5AB5ABu},
    {"Lydian", 0xFDAD5AD5u},
    {"Myxolydian", 0xFF6B56B5u},
    {"Aeolian (nat. minor)", 0xFFDAD5ADu},
    {"Locrian", 0xFFF6B56Bu},
    {"No Scale", 0xFFFFFFFFu},
};

// The offsets tried for each interval above the root, nearest first; 99 ends a row.
// Ties between an upper and a lower neighbour go up for intervals 1, 3, 6, 8 and 9.
constexpr int kSnapEnd = 99;
constexpr int kSnapCandidates[12][14] = {
    {0, -1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, kSnapEnd},
    {0, 1, -1, 2, 3, 4, 5, 6, 7, 8, 9, 10, kSnapEnd},
    {0, -1, 1, 2, 3, 4, 5, 6, 7, 8, 9, kSnapEnd},
    {0, 1, -1, 2, 3, 4, 5, 6, 7, 8, kSnapEnd},
    {0, -1, 1, 2, 3, 4, 5, 6, 7, kSnapEnd},
    {0, -1, -2, 1, 2, 3, 4, 5, 6, kSnapEnd},
    {0, 1, -1, 2, 3, 4, 5, kSnapEnd},
    {0, -1, 1, 2, 3, 4, kSnapEnd},
    {0, 1, -1, 2, 3, kSnapEnd},
    {0, 1, -1, 2, kSnapEnd},
    {0, -1, 1, kSnapEnd},
    {0, -1, -2, kSnapEnd},
};

int scalePitchClass(std::int64_t value) noexcept {
    const std::int64_t r = value % 12;
    return static_cast<int>(r < 0 ? r + 12 : r);
}

bool scaleHasClass(uint32 mask, std::int64_t semitone) noexcept {
    return (mask >> scalePitchClass(semitone)) & 1u;
}

int clampScalePitch(std::int64_t pitch) noexcept {
    return static_cast<int>(std::clamp<std::int64_t>(pitch, 0, MScaleProcessor::kPitchCount - 1));
}

const char* scaleText(const char* text) {
    return gTranslator ? gTranslator->translate(text) : text;
}

// The nearest-neighbour rule without any range limit; 64-bit so that no argument
// overflows.
std::int64_t snapUnclamped(uint32 mask, int pitch, int root) noexcept {
    const std::int64_t x = std::int64_t{pitch} - root + 12;
    if (x < 0) return pitch;  // root far above the pitch: left alone
    const int interval = static_cast<int>(x % 12);
    for (int offset : kSnapCandidates[interval]) {
        if (offset == kSnapEnd) break;
        if (scaleHasClass(mask, interval + offset)) return std::int64_t{pitch} + offset;
    }
    return std::int64_t{pitch} + (12 - interval);  // empty pattern: the root above
}

// The pitch-class plan of a transpose map; -1 marks an unassigned class.
class ScaleClassPlan {
public:
    explicit ScaleClassPlan(uint32 targetClasses) noexcept : targets(targetClasses) {
        std::fill(std::begin(entries), std::end(entries), -1);
    }

    bool isTarget(int value) const noexcept { return (targets >> scalePitchClass(value)) & 1u; }

    int useCount(int value) const noexcept {
        const int pitchClass = scalePitchClass(value);
        int count = 0;
        for (int entry : entries)
            if (entry != -1 && scalePitchClass(entry) == pitchClass) ++count;
        return count;
    }

    // The nearest target class nobody uses yet, else the nearest target class at or
    // below c within a fifth, else c itself. The answer may lie outside 0-11.
    int nearestFreeTarget(int c) const noexcept {
        for (int value : {c, c - 1, c + 1, c + 2, c - 2})
            if (isTarget(value) && useCount(value) == 0) return value;
        for (int value = c; value >= c - 7; --value)
            if (isTarget(value)) return value;
        return c;
    }

    uint32 targets;  // bit per pitch class 0-11
    int entries[12];
};

}  // namespace

MScaleProcessor::MScaleProcessor() noexcept {
    for (int32 p = 0; p < kPitchCount; ++p) pitchMap[p] = p;
}

uint32 MScaleProcessor::getScaleMask(int index) noexcept {
    if (index < 0 || index >= kScaleTableSize) return kScaleTable[kNoScale].mask;
    return kScaleTable[index].mask;
}

const char* MScaleProcessor::getScaleKey(int index) noexcept {
    if (index < 0 || index >= kScaleTableSize) return nullptr;
    return kScaleTable[index].name;
}

int MScaleProcessor::findScaleByMask(uint32 mask) noexcept {
    for (int i = 0; i < kNoScale; ++i)
        if (kScaleTable[i].mask == mask) return i;
    return -1;
}

int MScaleProcessor::snapToScale(int scaleIndex, int pitch, int root) {
    // Kept within the MIDI range: near the top a snap upwards would otherwise give 128
    // or 129, which no note can hold and no transpose map has room for.
    return clampScalePitch(snapUnclamped(getScaleMask(scaleIndex), pitch, root));
}

int MScaleProcessor::mapPitch(int /*scaleIndex*/, int pitch, int /*root*/) {
    return pitchMap[clampScalePitch(pitch)];
}

bool MScaleProcessor::isInScale(int scaleIndex, int pitch, int root) {
    // Asks the unlimited rule, so that a pitch near the top is not called in the scale
    // merely because its snap was cut back to 127.
    return snapUnclamped(getScaleMask(scaleIndex), pitch, root) == pitch;
}

int MScaleProcessor::getScaleCount() {
    const int index = findScale(scaleText(kScaleTable[kNoScale].name));
    return index >= 0 ? index : kNoScale;
}

int MScaleProcessor::findScale(const char* name) {
    if (!name) return -1;
    const Krelthorn::String wanted(name);
    for (int i = 0; i < kScaleTableSize; ++i)
        if (wanted.compareChars(scaleText(kScaleTable[i].name), Krelthorn::kCompareDefault) == 0)
            return i;
    return -1;
}

const char* MScaleProcessor::getScaleName(int index) {
    if (index < 0 || index >= kNoScale) return scaleText(kScaleTable[kNoScale].name);
    return scaleText(kScaleTable[index].name);
}

void MScaleProcessor::buildTransposeMap(int targetScale, int targetRoot, int sourceRoot,
                                        int sourceScale, int transposeAmount) noexcept {
    const uint32 targetMask = getScaleMask(targetScale);
    for (int32 p = 0; p < kPitchCount; ++p)
        pitchMap[p] = clampScalePitch(snapUnclamped(targetMask, p, targetRoot));
    if (sourceScale == kNoScale) return;

    const uint32 sourceMask = getScaleMask(sourceScale);
    uint32 sourceClasses = 0;
    uint32 targetClasses = 0;
    for (int k = 0; k < 12; ++k) {
        if ((sourceMask >> k) & 1u)
            sourceClasses |= 1u << scalePitchClass(std::int64_t{sourceRoot} + transposeAmount + k);
        if ((targetMask >> k) & 1u)
            targetClasses |= 1u << scalePitchClass(std::int64_t{targetRoot} + k);
    }

    ScaleClassPlan plan(targetClasses);
    for (int c = 0; c < 12; ++c)
        if ((sourceClasses >> c) & 1u && (targetClasses >> c) & 1u) plan.entries[c] = c;
    for (int l = 0; l < 12; ++l)
        if ((sourceClasses >> l) & 1u && plan.entries[l] == -1) plan.entries[l] = plan.nearestFreeTarget(l);
    for (int m = 0; m < 12; ++m)
        if (plan.entries[m] == -1) plan.entries[m] = plan.nearestFreeTarget(m);
    std::sort(std::begin(plan.entries), std::end(plan.entries));

    for (int32 p = 0; p < kPitchCount; ++p)
        pitchMap[p] = clampScalePitch(12 * (p / 12) + plan.entries[p % 12]);
}
