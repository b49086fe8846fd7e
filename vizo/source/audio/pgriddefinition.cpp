#include "vizo/source/audio/pgriddefinition.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "frame/source/base/cmrational.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstoredcount.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/audio/prhythminfo.h"
#include "vizo/source/audiofile/audioattributes.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/media/attributes/attributeitemlist.h"
#include "vizo/source/media/attributes/iattributeitemlist.h"
#include "vizo/source/media/attributes/pattributes.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtempotrack.h"

using Krelthorn::int32;
using Krelthorn::int64;

CM_DEFINE_CLASS(PGridDefinition, CmObject);

namespace {

constexpr double kGridWholeNote = 1920.0;
// Ticks of a 1/128 note, the finest line.
constexpr double kGridFinestUnit = 15.0;
// Ticks within which a mark counts as lying on a line.
constexpr double kGridMarkTolerance = 1e-4;
// Beat offsets this close to 0 remove a mark.
constexpr double kGridZeroOffset = 1e-6;
// Difference of bar tempos that makes a new tempo mark when a grid follows a project.
constexpr double kGridTempoStep = 1e-4;

constexpr const char* kGridAttrTempo = "Tempo";
constexpr const char* kGridAttrNumerator = "SigNom";
constexpr const char* kGridAttrDenominator = "SigDenom";
constexpr const char* kGridAttrBeats = "Beats";
constexpr const char* kGridAttrOffset = "Offset";
constexpr const char* kGridAttrUpbeatTempo = "offsetTempo";
constexpr const char* kGridAttrVariations = "VariationMark";
constexpr const char* kGridAttrVariationPosition = "PPQ Source";
constexpr const char* kGridAttrVariationOffset = "Beat Offset";
constexpr const char* kGridAttrTempoMarks = "TempoMark";
constexpr const char* kGridAttrTempoMarkBar = "Bar";
constexpr const char* kGridAttrTempoMarkScaling = "Tempo-Scaling";

constexpr const char* kGridMediaSignature = "MusicalSignature";
constexpr const char* kGridMediaBeats = "MusicalBeats";
constexpr const char* kGridMediaTempo = "MusicalTempo";
constexpr const char* kGridMediaUpbeat = "MusicalUpbeat";
constexpr const char* kGridMediaUpbeatTempo = "MusicalUpTempo";
constexpr const char* kGridMediaBeatList = "AudioBeatList";
constexpr const char* kGridMediaTempoList = "AudioTempiList";
constexpr const char* kGridMediaMarkerPpq = "AudioMarkerPpq";
constexpr const char* kGridMediaMarkerValue = "AudioMarkerValue";
constexpr const char* kGridMediaMarkerPosition = "AudioMarkerPosition";

// Bytes of one stored mark of each list (binary form).
constexpr int64 kGridStoredVariationBytes = 16;
constexpr int64 kGridStoredTempoMarkBytes = 12;

int32 gridResolution(int32 resolution) noexcept {
    return std::clamp(resolution, 0, PGridDefinition::kMaxResolution);
}

// Truncation toward zero, saturated to 64 bits (NaN gives 0).
int64 gridToInt64(double value) noexcept {
    if (std::isnan(value)) return 0;
    if (value >= 9.2e18) return std::numeric_limits<int64>::max();
    if (value <= -9.2e18) return std::numeric_limits<int64>::min();
    return static_cast<int64>(value);
}

int32 gridToInt32(int64 value) noexcept {
    return static_cast<int32>(std::clamp<int64>(value, std::numeric_limits<int32>::min(),
                                                std::numeric_limits<int32>::max()));
}

// round(v) as the grid's frame arithmetic uses it: v + 0.5 truncated, at least one frame
// so that no division by a frame count can meet 0.
int64 gridFrames(double value) noexcept { return std::max<int64>(gridToInt64(value + 0.5), 1); }

// A tempo taken from outside: tempos below 1 become 1; anything not a finite number
// above 0 is refused.
bool gridAcceptTempo(double value, float& tempo) noexcept {
    if (!std::isfinite(value) || value <= 0.0) return false;
    const float narrowed = static_cast<float>(std::max(value, 1.0));
    if (!std::isfinite(narrowed)) return false;
    tempo = narrowed;
    return true;
}

bool gridUsableVariation(double position, double beatOffset) noexcept {
    return std::isfinite(position) && std::isfinite(beatOffset);
}

bool gridUsableTempoMark(int64 bar, double scaling) noexcept {
    return bar >= 0 && bar <= std::numeric_limits<int32>::max() && std::isfinite(scaling) &&
           scaling > 0.0;
}

// The item list under a media attribute, with a reference for the caller; null when the
// value is none.
KrMedia::IAttributeItemList* gridItemList(KrMedia::IAttributes& set, const char* name) {
    TaggedValue value;
    if (set.getAttribute(name, value) != Krelthorn::kResultOk) return nullptr;
    Krelthorn::FUnknown* unknown = value.getInterface();
    if (!unknown) return nullptr;
    KrMedia::IAttributeItemList* list = nullptr;
    if (unknown->queryInterface(KrMedia::IAttributeItemList::iid, reinterpret_cast<void**>(&list)) !=
        Krelthorn::kResultOk)
        return nullptr;
    return list;
}

// A number of an item (float or integer); 0 when missing.
double gridItemNumber(KrMedia::IAttributes* item, const char* name) {
    double number = 0.0;
    if (!item || !getAudioNumberAttribute(*item, name, number)) return 0.0;
    return number;
}

// One attribute set per mark, as a list under `key`. A list is written only with marks;
// an old list would otherwise bring back marks that were removed.
template <typename Mark, typename Fill>
void gridWriteMarkList(AudioFile& file, const char* key, const std::vector<Mark>& marks,
                       Fill fill) {
    if (marks.empty()) {
        if (file.hasAttribute(key)) file.removeAttribute(key);
        return;
    }
    CmRef<AttributeItemList> list(new AttributeItemList);
    for (const Mark& mark : marks) {
        CmRef<KrMedia::PAttributes> item(new KrMedia::PAttributes);
        fill(*item, mark);
        list->appendItem(item->getInterface());
    }
    file.setObjectAttribute(key, list.get(), false);
}

}  // namespace

// ---------------------------------------------------------------- construction

PGridDefinition::PGridDefinition(const PRhythmInfo* rhythm) {
    if (rhythm) takeRhythm(*rhythm);
}

void PGridDefinition::takeRhythm(const PRhythmInfo& rhythm) {
    float taken = tempo;
    if (gridAcceptTempo(rhythm.getTempo(), taken)) tempo = taken;
    if (isUsableSignature(rhythm.getNumerator(), rhythm.getDenominator())) {
        numerator = rhythm.getNumerator();
        denominator = rhythm.getDenominator();
        ratio = static_cast<double>(numerator) / denominator;
    }
    const int64 total = rhythm.getTotalBeats();
    if (total > 0 && total <= std::numeric_limits<int32>::max()) beats = static_cast<int32>(total);
}

PGridDefinition::PGridDefinition(const PGridDefinition& other)
    : CmObject(other),
      Krelthorn::ITempoTrack(other),
      Krelthorn::SignatureTrackNarrowSlots(other),
      tempo(other.tempo),
      beats(other.beats),
      upbeatTempo(other.upbeatTempo),
      variations(other.variations),
      tempoMarks(other.tempoMarks),
      offset(other.offset),
      timeOrigin(other.timeOrigin),
      tickOrigin(other.tickOrigin),
      ratio(other.ratio),
      cursor(other.cursor),
      numerator(other.numerator),
      denominator(other.denominator),
      changes(other.changes),
      dirty(other.dirty) {}

PGridDefinition::~PGridDefinition() = default;

Krelthorn::tresult PGridDefinition::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (Krelthorn::uidEquals(iid, Krelthorn::ITempoTrack::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::ITempoTrack*>(this);
        return Krelthorn::kResultOk;
    }
    if (Krelthorn::uidEquals(iid, Krelthorn::ISignatureTrack::iid) ||
        Krelthorn::uidEquals(iid, Krelthorn::ISignatureTrackObsolete::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::ISignatureTrack*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

bool PGridDefinition::isUsableSignature(int64 num, int64 denom) noexcept {
    return PRhythmInfo::isUsableSignature(num, denom);
}

bool PGridDefinition::isUsableTempo(double value) noexcept {
    return std::isfinite(value) && value >= 1.0 && std::isfinite(static_cast<float>(value));
}

// ---------------------------------------------------------------- values

void PGridDefinition::setTempo(float value) {
    if (!std::isfinite(value)) return;
    tempo = std::max(value, 1.0f);
    markChanged(kChangedTempo);
}

void PGridDefinition::setSignature(int32 newNumerator, int32 newDenominator) {
    if (!isUsableSignature(newNumerator, newDenominator)) return;
    numerator = newNumerator;
    denominator = newDenominator;
    ratio = static_cast<double>(numerator) / denominator;
    markChanged(kChangedSignature);
}

int32 PGridDefinition::getDenominatorShift() const noexcept {
    int32 shift = 0;
    for (int32 d = denominator; d > 1; d >>= 1)
        ++shift;
    return shift;
}

void PGridDefinition::setBeats(int32 value) {
    if (value <= 0) return;
    beats = value;
    markChanged(kChangedBeats);
}

void PGridDefinition::setOffset(double seconds) {
    if (!std::isfinite(seconds)) return;
    offset = seconds;
    markChanged(kChangedOffset);
}

// ---------------------------------------------------------------- tempo marks

double PGridDefinition::barTempo(int64 bar) const noexcept {
    // The last mark at or before the bar rules it.
    auto after = std::upper_bound(tempoMarks.begin(), tempoMarks.end(), bar,
                                  [](int64 b, const TempoMark& mark) { return b < mark.bar; });
    if (after == tempoMarks.begin()) return tempo;
    return static_cast<double>(tempo) * std::prev(after)->scaling;
}

bool PGridDefinition::getTempoAt(int64 bar, float& outTempo) const noexcept {
    outTempo = static_cast<float>(barTempo(bar));
    if (bar == 0) return true;
    return std::any_of(tempoMarks.begin(), tempoMarks.end(),
                       [bar](const TempoMark& mark) { return mark.bar == bar; });
}

void PGridDefinition::setTempoAt(int64 bar, float value) {
    if (bar < 0 || !std::isfinite(value)) return;
    // beats < numerator x bar, without a product that could overflow.
    if (bar > beats / numerator) return;
    value = std::max(value, 1.0f);
    if (bar == 0) {
        setTempo(value);
        return;
    }
    const double scaling = static_cast<double>(value) / tempo;
    auto at = std::find_if(tempoMarks.begin(), tempoMarks.end(),
                           [bar](const TempoMark& mark) { return mark.bar == bar; });
    if (at != tempoMarks.end()) {
        if (value == tempo)
            tempoMarks.erase(at);
        else
            at->scaling = scaling;
    } else {
        auto later = std::find_if(tempoMarks.begin(), tempoMarks.end(),
                                  [bar](const TempoMark& mark) { return mark.bar > bar; });
        tempoMarks.insert(later, TempoMark{static_cast<int32>(bar), scaling});
    }
    markChanged(kChangedTempoMarks);
    changed();
}

void PGridDefinition::scaleTempo(float value, int64 fromBar) {
    if (!std::isfinite(value)) return;
    value = std::max(value, 1.0f);
    const double old = tempo;
    for (TempoMark& mark : tempoMarks)
        if (mark.bar >= fromBar) mark.scaling = mark.scaling * old / value;
    changes |= kChangedTempoMarks;
    setTempo(value);
}

void PGridDefinition::clear() {
    offset = 0.0;
    variations.clear();
    tempoMarks.clear();
    markChanged(kChangedOffset | kChangedVariations | kChangedTempoMarks);
    cursor = 0;
    changed();
}

// ---------------------------------------------------------------- lines

double PGridDefinition::unitLength(int32 resolution) const noexcept {
    resolution = gridResolution(resolution);
    if (resolution >= 1) return std::ldexp(kGridWholeNote, -resolution);
    if (denominator <= 0) return kGridWholeNote;
    return static_cast<double>((1920 / denominator) * static_cast<int64>(numerator));
}

int64 PGridDefinition::countUnits(int32 resolution) const noexcept {
    resolution = gridResolution(resolution);
    if (resolution == 0) return numerator > 0 ? beats / numerator : 0;
    if (denominator <= 0) return 0;
    return gridToInt64(std::ldexp(1.0, resolution) / denominator * beats);
}

int64 PGridDefinition::lineIndex(double ticks, int32 resolution) const noexcept {
    return gridToInt64(ticks / unitLength(resolution));
}

int32 PGridDefinition::findVariation(int64 line, int32 resolution) const noexcept {
    const double target = static_cast<double>(line) * unitLength(resolution);
    auto at = std::lower_bound(variations.begin(), variations.end(), target - kGridMarkTolerance,
                               [](const VariationMark& mark, double p) { return mark.position < p; });
    if (at == variations.end() || at->position > target + kGridMarkTolerance) return -1;
    cursor = static_cast<int32>(at - variations.begin());
    return cursor;
}

bool PGridDefinition::setVariation(int64 line, int32 resolution, double beatOffset) {
    if (!std::isfinite(beatOffset)) return false;
    const int32 index = findVariation(line, resolution);
    if (index < 0) {
        if (countUnits(resolution) < 1) return false;
        const double position =
            static_cast<double>(line) * std::trunc(unitLength(resolution));
        auto later = std::upper_bound(
            variations.begin(), variations.end(), position,
            [](double p, const VariationMark& mark) { return p < mark.position; });
        cursor = static_cast<int32>(later - variations.begin());
        variations.insert(later, VariationMark{position, beatOffset});
    } else if (std::fabs(beatOffset) <= kGridZeroOffset) {
        variations.erase(variations.begin() + index);
        cursor = 0;
    } else {
        variations[static_cast<std::size_t>(index)].beatOffset = beatOffset;
    }
    markChanged(kChangedVariations);
    return true;
}

bool PGridDefinition::removeVariation(int64 line, int32 resolution) {
    const int32 index = findVariation(line, resolution);
    if (index < 0) return false;
    variations.erase(variations.begin() + index);
    cursor = 0;
    // The media attributes carry the marks, so a removal needs writing as well.
    markChanged(kChangedVariations);
    return true;
}

bool PGridDefinition::hasVariationAt(double ticks) const noexcept {
    return findVariation(lineIndex(ticks, 6), 6) >= 0;
}

double PGridDefinition::secondsOfBars(double bars) const noexcept {
    if (!(bars > 0.0)) return 0.0;
    // Runs of bars at one tempo, from mark to mark, rather than bar by bar: a grid may
    // be very long.
    const double barQuarters = 4.0 * ratio;
    double sum = 0.0;
    double current = 0.0;
    double bpm = tempo;
    for (const TempoMark& mark : tempoMarks) {
        if (mark.bar >= bars) break;
        if (mark.bar > current) {
            sum += (mark.bar - current) * barQuarters * 60.0 / bpm;
            current = mark.bar;
        }
        bpm = static_cast<double>(tempo) * mark.scaling;
    }
    return sum + (bars - current) * barQuarters * 60.0 / bpm;
}

PGridDefinition::NominalTime PGridDefinition::nominalPosition(int64 line, int32 resolution) const noexcept {
    resolution = gridResolution(resolution);
    const double wholeNotes = std::ldexp(static_cast<double>(line), -resolution);
    const double bars = std::trunc(wholeNotes / ratio);
    const double bpm = barTempo(gridToInt64(bars));
    NominalTime result;
    result.secondsPerQuarter = 60.0 / bpm;
    result.seconds = secondsOfBars(bars) + (wholeNotes - bars * ratio) * 4.0 * result.secondsPerQuarter;
    return result;
}

int32 PGridDefinition::markBetween(double from, double to, bool nearestLast) const noexcept {
    auto first = std::lower_bound(variations.begin(), variations.end(), from,
                                  [](const VariationMark& mark, double p) { return mark.position < p; });
    auto end = std::upper_bound(variations.begin(), variations.end(), to,
                                [](double p, const VariationMark& mark) { return p < mark.position; });
    if (first >= end) return -1;
    return static_cast<int32>((nearestLast ? std::prev(end) : first) - variations.begin());
}

bool PGridDefinition::markTime(const VariationMark& mark, int32 resolution, double& seconds) const noexcept {
    for (int32 r = gridResolution(resolution); r <= kMaxResolution; ++r) {
        const double unit = unitLength(r);
        const double line = std::round(mark.position / unit);
        if (std::fabs(mark.position - line * unit) > kGridMarkTolerance) continue;
        const NominalTime nominal = nominalPosition(gridToInt64(line), r);
        seconds = nominal.seconds + nominal.secondsPerQuarter * mark.beatOffset;
        return true;
    }
    return false;
}

double PGridDefinition::linePosition(int64 line, int32 resolution) const noexcept {
    resolution = gridResolution(resolution);
    const int32 index = findVariation(line, resolution);
    if (index >= 0) {
        const NominalTime nominal = nominalPosition(line, resolution);
        return nominal.seconds +
               nominal.secondsPerQuarter * variations[static_cast<std::size_t>(index)].beatOffset;
    }
    if (resolution <= 2) return nominalPosition(line, resolution).seconds;
    if (line % 2 == 0) return linePosition(line / 2, resolution - 1);

    // An odd line between two lines of the coarser resolution: interpolated between
    // them, or between nearer marked lines of finer resolutions that lie beyond them.
    const int64 coarse = (line - 1) / 2;
    const double unit = unitLength(resolution);
    const double coarseUnit = unitLength(resolution - 1);
    const double here = static_cast<double>(line) * unit;
    double earlyTime = linePosition(coarse, resolution - 1);
    double earlyTicks = static_cast<double>(coarse) * coarseUnit;
    double lateTime = linePosition(coarse + 1, resolution - 1);
    double lateTicks = static_cast<double>(coarse + 1) * coarseUnit;
    double seconds = 0.0;
    int32 mark = markBetween(here - unit - kGridMarkTolerance, here, true);
    if (mark >= 0) {
        const VariationMark& found = variations[static_cast<std::size_t>(mark)];
        if (markTime(found, resolution, seconds) && seconds > earlyTime) {
            earlyTime = seconds;
            earlyTicks = found.position;
        }
    }
    mark = markBetween(here, here + unit + kGridMarkTolerance, false);
    if (mark >= 0) {
        const VariationMark& found = variations[static_cast<std::size_t>(mark)];
        if (markTime(found, resolution, seconds) && seconds < lateTime) {
            lateTime = seconds;
            lateTicks = found.position;
        }
    }
    if (lateTicks > earlyTicks)
        return earlyTime + (lateTime - earlyTime) * (here - earlyTicks) / (lateTicks - earlyTicks);
    return (earlyTime + lateTime) * 0.5;
}

void PGridDefinition::pinLine(int64 line, int32 resolution) {
    const NominalTime nominal = nominalPosition(line, resolution);
    const double current = linePosition(line, resolution);
    setVariation(line, resolution, (current - nominal.seconds) / nominal.secondsPerQuarter);
}

void PGridDefinition::lineLimits(int64 line, int32 resolution, double& lower, double& upper,
                                 bool& hasLower, bool& hasUpper) const noexcept {
    const double unit = unitLength(resolution);
    const double here = static_cast<double>(line) * unit;
    double seconds = 0.0;
    hasLower = line >= 1;
    if (hasLower) {
        lower = linePosition(line - 1, resolution);
        const int32 mark =
            markBetween(here - unit + kGridMarkTolerance, here - kGridMarkTolerance, true);
        if (mark >= 0 && markTime(variations[static_cast<std::size_t>(mark)], resolution, seconds) &&
            seconds > lower)
            lower = seconds;
    }
    hasUpper = line < countUnits(resolution);
    if (hasUpper) {
        upper = linePosition(line + 1, resolution);
        const int32 mark =
            markBetween(here + kGridMarkTolerance, here + unit - kGridMarkTolerance, false);
        if (mark >= 0 && markTime(variations[static_cast<std::size_t>(mark)], resolution, seconds) &&
            seconds < upper)
            upper = seconds;
    }
}

int32 PGridDefinition::moveLineTo(int64 line, int32 resolution, double seconds, bool keepOrder) {
    if (!std::isfinite(seconds)) return 0;
    resolution = gridResolution(resolution);
    const double unit = unitLength(resolution);
    const double here = static_cast<double>(line) * unit;
    int32 pinned = 0;
    // A neighbour that no mark between it and the line holds in place would move with
    // the line: it keeps its time as a mark of its own.
    if (line >= 1 && markBetween(here - unit - kGridMarkTolerance, here - kGridMarkTolerance, true) < 0) {
        pinLine(line - 1, resolution);
        pinned |= kPinnedPrevious;
    }
    if (line < countUnits(resolution) &&
        markBetween(here + kGridMarkTolerance, here + unit + kGridMarkTolerance, false) < 0) {
        pinLine(line + 1, resolution);
        pinned |= kPinnedNext;
    }
    if (keepOrder) {
        double lower = 0.0;
        double upper = 0.0;
        bool hasLower = false;
        bool hasUpper = false;
        lineLimits(line, resolution, lower, upper, hasLower, hasUpper);
        if (hasLower) seconds = std::max(seconds, lower);
        if (hasUpper) seconds = std::min(seconds, upper);
    }
    const NominalTime nominal = nominalPosition(line, resolution);
    setVariation(line, resolution, (seconds - nominal.seconds) / nominal.secondsPerQuarter);
    return pinned;
}

int32 PGridDefinition::moveLine(int64 line, int32 resolution, double seconds) {
    return moveLineTo(line, resolution, seconds, true);
}

void PGridDefinition::moveLineWithFollowing(int64 line, int32 resolution, double seconds) {
    if (!std::isfinite(seconds)) return;
    resolution = gridResolution(resolution);
    moveLine(line, resolution, seconds);
    const int32 index = findVariation(line, resolution);
    const double beatOffset = index >= 0 ? variations[static_cast<std::size_t>(index)].beatOffset : 0.0;
    const int64 step = int64{1} << resolution;
    const int64 units = countUnits(resolution);
    if (line >= units) return;
    // Lines before the grid's start are not followed.
    int64 next = line + step;
    if (next < 0) next += (-next + step - 1) / step * step;
    for (; next < units; next += step) {
        const NominalTime nominal = nominalPosition(next, resolution);
        moveLine(next, resolution, nominal.seconds + beatOffset * nominal.secondsPerQuarter);
    }
}

double PGridDefinition::getEffectiveTempo() const noexcept {
    if (variations.empty() && tempoMarks.empty() && offset == 0.0) return tempo;
    const int32 shift = getDenominatorShift();
    const double duration = linePosition(beats, shift) - linePosition(0, shift);
    if (!(duration > 0.0) || !std::isfinite(duration)) return tempo;
    return unitLength(shift) * beats * 60.0 / (duration * 480.0);
}

void PGridDefinition::measureLength(double rate, int64 frames, int32& outBars, int32& outBeats) const noexcept {
    outBars = 0;
    outBeats = 0;
    if (!(rate > 0.0) || !std::isfinite(rate) || frames <= 0 || numerator <= 0) return;
    if (tempoMarks.empty()) {
        const int64 quarters =
            gridToInt64(static_cast<double>(frames) / rate * tempo / 60.0 + 0.5);
        const int64 bars =
            gridToInt64(denominator * static_cast<double>(quarters) / (numerator * 4.0));
        outBars = gridToInt32(bars);
        outBeats = gridToInt32(gridToInt64(static_cast<double>(quarters) * denominator * 0.25 -
                                           static_cast<double>(bars) * numerator));
        return;
    }
    double beatFrames = rate * 60.0 / tempo;
    double barFrames = numerator * beatFrames;
    int64 left = frames;
    int64 bars = 0;
    int64 previousBar = 0;
    for (const TempoMark& mark : tempoMarks) {
        const double upTo = static_cast<double>(mark.bar - previousBar) * barFrames;
        if (upTo >= static_cast<double>(left)) {
            const int64 bar = gridFrames(barFrames);
            outBars = gridToInt32(bars + left / bar);
            outBeats = gridToInt32((left % bar) / gridFrames(beatFrames));
            return;
        }
        bars += mark.bar - previousBar;
        left -= gridToInt64(upTo + 0.5);
        previousBar = mark.bar;
        beatFrames = rate * 60.0 / (tempo * mark.scaling);
        barFrames = numerator * beatFrames;
    }
    const int64 bar = gridFrames(barFrames);
    outBars = gridToInt32(bars + left / bar);
    outBeats = gridToInt32((left % bar) / gridFrames(beatFrames));
}

// ---------------------------------------------------------------- conversions

double PGridDefinition::secondsToTicks(double seconds) {
    if (std::isnan(seconds)) return seconds;
    const double x = seconds - timeOrigin;
    if (x <= 0.0) return upbeatTempo * x * 480.0 / 60.0 + tickOrigin;

    const int64 lines = countUnits(kMaxResolution);
    const double end = linePosition(lines, kMaxResolution);
    if (x >= end) {
        const double bpm = barTempo(countUnits(0));
        return kGridFinestUnit * static_cast<double>(lines) + (x - end) * bpm * 480.0 / 60.0 +
               tickOrigin;
    }

    // The bar that holds x by tempo alone gives the lines to search; the lines' own
    // times (moved by variations) decide. Should x lie outside the bar's lines, all the
    // grid's lines are searched. Either way by halving, so the search ends after a few
    // dozen steps whatever the input.
    double bar = 0.0;
    {
        const double barQuarters = 4.0 * ratio;
        double current = 0.0;
        double elapsed = 0.0;
        double bpm = tempo;
        bool found = false;
        for (const TempoMark& mark : tempoMarks) {
            if (mark.bar > current) {
                const double barSeconds = barQuarters * 60.0 / bpm;
                const double run = (mark.bar - current) * barSeconds;
                if (x < elapsed + run) {
                    bar = std::min(current + std::floor((x - elapsed) / barSeconds), mark.bar - 1.0);
                    found = true;
                    break;
                }
                elapsed += run;
                current = mark.bar;
            }
            bpm = static_cast<double>(tempo) * mark.scaling;
        }
        if (!found) bar = current + std::floor((x - elapsed) / (barQuarters * 60.0 / bpm));
    }
    const double linesPerBar = unitLength(0) / kGridFinestUnit;
    int64 low = 0;
    int64 high = lines;
    const double first = bar * linesPerBar;
    if (first >= 0.0 && first < static_cast<double>(lines)) {
        const int64 barLow = gridToInt64(first);
        const int64 barHigh = std::min(lines, barLow + gridToInt64(linesPerBar));
        if (barHigh > barLow && linePosition(barLow, kMaxResolution) <= x &&
            x < linePosition(barHigh, kMaxResolution)) {
            low = barLow;
            high = barHigh;
        }
    }
    double lowTime = linePosition(low, kMaxResolution);
    if (lowTime > x) {
        // The first line was moved after x: the first line's step carries on backwards.
        const double nextTime = linePosition(low + 1, kMaxResolution);
        if (!(nextTime > lowTime)) return kGridFinestUnit * static_cast<double>(low) + tickOrigin;
        return (static_cast<double>(low) + (x - lowTime) / (nextTime - lowTime)) * kGridFinestUnit +
               tickOrigin;
    }
    while (high - low > 1) {
        const int64 middle = low + (high - low) / 2;
        if (linePosition(middle, kMaxResolution) <= x)
            low = middle;
        else
            high = middle;
    }
    lowTime = linePosition(low, kMaxResolution);
    if (x == lowTime) return kGridFinestUnit * static_cast<double>(low) + tickOrigin;
    const double highTime = linePosition(high, kMaxResolution);
    return (static_cast<double>(low) + (x - lowTime) / (highTime - lowTime)) * kGridFinestUnit +
           tickOrigin;
}

double PGridDefinition::ticksToSeconds(double ticks) {
    if (std::isnan(ticks)) return ticks;
    const double t = ticks - tickOrigin;
    if (t <= 0.0) return t * 60.0 / (upbeatTempo * 480.0) + timeOrigin;
    const int64 lines = countUnits(kMaxResolution);
    const double finest = t / kGridFinestUnit;
    // From the last line on, the last bar's tempo carries on (as secondsToTicks counts).
    if (finest >= static_cast<double>(lines)) {
        const double bpm = barTempo(countUnits(0));
        return linePosition(lines, kMaxResolution) +
               (t - kGridFinestUnit * static_cast<double>(lines)) * 60.0 / (480.0 * bpm) + timeOrigin;
    }
    const int64 line = gridToInt64(finest);
    const double fraction = finest - static_cast<double>(line);
    const double at = linePosition(line, kMaxResolution);
    if (fraction == 0.0) return at + timeOrigin;
    return at + (linePosition(line + 1, kMaxResolution) - at) * fraction + timeOrigin;
}

bool PGridDefinition::getBarInfo(double ticks, Krelthorn::BarInfo& info) {
    if (std::isnan(ticks)) return false;
    const double beatLength = denominator > 0 ? 1920 / denominator : 480;
    const double barLength = unitLength(0);
    const double bar = std::floor(ticks / barLength);
    const double start = bar * barLength;
    const double rest = ticks - start;
    const double beat = std::clamp(std::floor(rest / beatLength), 0.0, static_cast<double>(numerator - 1));
    info.bar = gridToInt64(bar);
    info.barStart = gridToInt64(start);
    info.barEnd = gridToInt64(start + barLength);
    info.beat = static_cast<int32>(beat);
    info.tick = rest - beat * beatLength;
    info.signaturePosition = 0;
    info.nextSignaturePosition = std::numeric_limits<int64>::max();
    info.numerator = static_cast<Krelthorn::int16>(std::min<int32>(numerator, INT16_MAX));
    info.denominator = static_cast<Krelthorn::int16>(denominator);
    return true;
}

double PGridDefinition::barToPpq(int64 bar, int32 beat, double tick) {
    const double beatLength = denominator > 0 ? 1920 / denominator : 480;
    return beat * beatLength + static_cast<double>(bar) * unitLength(0) + tick;
}

// ---------------------------------------------------------------- the project

int32 PGridDefinition::defineFromProject(MRoot* project, double start, double length) {
    if (!project || !std::isfinite(start) || !std::isfinite(length)) return -1;
    // No range reaches beyond the longest project.
    length = std::clamp(length, 0.0, MRoot::kMaxLength);
    MTempoTrackEvent* tempoEvents = project->getTempoTrack();
    Krelthorn::ITempoTrack* tempoTrack = project->getTempoTrackInterface();
    Krelthorn::ISignatureTrack* signatureTrack = project->getSignatureTrackInterface();
    if (!tempoEvents || !tempoTrack || !signatureTrack) return -1;

    // 1. The signature at the start; a start inside a bar makes the rest of that bar
    // the upbeat.
    const double startTicks = tempoTrack->secondsToTicks(start);
    Krelthorn::BarInfo bar;
    if (!signatureTrack->getBarInfo(std::max(startTicks, 0.0), bar)) return -1;
    setSignature(bar.numerator, bar.denominator);
    double upbeat = 0.0;
    if (startTicks > static_cast<double>(bar.barStart)) {
        upbeat = tempoTrack->ticksToSeconds(static_cast<double>(bar.barEnd)) - start;
        setOffset(upbeat);
    }

    // 2. The length in beats from the first bar line on.
    const double gridStart = start + upbeat;
    const double first = tempoTrack->secondsToTicks(gridStart);
    const double last = tempoTrack->secondsToTicks(gridStart + length);
    const int64 beatLength = 1920 / denominator;
    const double barTicks = static_cast<double>(beatLength * numerator);
    const int64 wholeBeats = gridToInt64(std::floor((last - first) / static_cast<double>(beatLength)));
    if (wholeBeats > 0 && wholeBeats <= std::numeric_limits<int32>::max())
        setBeats(static_cast<int32>(wholeBeats));

    // 3. Tempo changes inside the range.
    bool changesInside = false;
    bool ramp = false;
    bool offBar = false;
    if (!tempoTrack->isFixed()) {
        if (MTempoTrackNode* node = tempoEvents->getTempoNode()) {
            const MEventArray& events = node->getEvents();
            for (int32 i = 0; i < events.getCount(); ++i) {
                MEvent* event = events.eventAt(i);
                if (!event || !event->isA("MTempoEvent")) continue;
                const double at = event->getStart();
                if (!(at > first && at < last)) continue;
                changesInside = true;
                if (static_cast<MTempoEvent*>(event)->getTempoType() == MTempoEvent::kRamp) ramp = true;
                const double inBar = std::fmod(at - first, barTicks);
                if (std::fabs(inBar) > kGridMarkTolerance &&
                    std::fabs(inBar - barTicks) > kGridMarkTolerance)
                    offBar = true;
            }
        }
    }
    if (!changesInside) {
        setTempo(tempoTrack->getTempoAtSeconds(gridStart));
        return 0;
    }

    int32 resolution = (ramp || offBar) ? getDenominatorShift() : 0;
    if (ramp) resolution = std::max(resolution, 4);
    const double upbeatBpm = upbeat > 0.0 ? (first - startTicks) * 60.0 / (upbeat * 480.0)
                                          : tempoTrack->getTempoAtSeconds(gridStart);
    float taken = 0.0f;
    if (gridAcceptTempo(upbeatBpm, taken)) {
        upbeatTempo = taken;
        setTempo(taken);
    }
    const int64 bars = gridToInt64(static_cast<double>(beats) / numerator + 0.99);
    double previous = tempo;
    const double lineUnit = unitLength(resolution);
    const int64 linesPerBar = gridToInt64(unitLength(0) / lineUnit);
    const int64 lastLine = countUnits(resolution);
    for (int64 i = 0; i < bars; ++i) {
        const double barStartTicks = first + static_cast<double>(i) * barTicks;
        const double barSeconds = tempoTrack->ticksToSeconds(barStartTicks + barTicks) -
                                  tempoTrack->ticksToSeconds(barStartTicks);
        if (barSeconds > 0.0) {
            const double bpm = barTicks * 60.0 / 480.0 / barSeconds;
            if (std::fabs(bpm - previous) >= kGridTempoStep) {
                setTempoAt(i, static_cast<float>(bpm));
                previous = bpm;
            }
        }
        if (resolution == 0) continue;
        // The lines inside the bar go where the project's tempo puts them; together they
        // are in order, so none is held back by a neighbour not yet moved.
        for (int64 k = 1; k < linesPerBar; ++k) {
            const int64 line = i * linesPerBar + k;
            if (line > lastLine) break;
            const double at =
                tempoTrack->ticksToSeconds(first + static_cast<double>(line) * lineUnit) - gridStart;
            moveLineTo(line, resolution, at, false);
        }
    }
    return resolution;
}

// ---------------------------------------------------------------- media attributes

bool PGridDefinition::writeToMedium(AudioFile* file, bool commit) {
    if (!file || file->isReadOnly() || !file->isWritable()) return false;
    if (!dirty) return true;
    KrMedia::IAttributes* set = file->getAttributes();
    if (!set) return false;

    CmRef<CmRational> signature(new CmRational(numerator, denominator));
    file->setObjectAttribute(kGridMediaSignature, signature.get(), false);
    setAudioIntAttribute(*set, kGridMediaBeats, beats, 0);
    file->setFloatAttribute(kGridMediaTempo, tempo, false);
    file->setFloatAttribute(kGridMediaUpbeat, offset, false);
    file->setFloatAttribute(kGridMediaUpbeatTempo, upbeatTempo, false);

    gridWriteMarkList(*file, kGridMediaBeatList, variations,
                      [](KrMedia::PAttributes& item, const VariationMark& mark) {
                          setAudioFloatAttribute(item, kGridMediaMarkerPpq, mark.position, 0);
                          setAudioFloatAttribute(item, kGridMediaMarkerValue, mark.beatOffset, 0);
                      });
    gridWriteMarkList(*file, kGridMediaTempoList, tempoMarks,
                      [](KrMedia::PAttributes& item, const TempoMark& mark) {
                          setAudioIntAttribute(item, kGridMediaMarkerPosition, mark.bar, 0);
                          setAudioFloatAttribute(item, kGridMediaMarkerValue, mark.scaling, 0);
                      });
    file->setFileFlags(AudioFile::kModified, true);

    if (!commit) return true;
    if (!file->saveMetadata()) return false;
    dirty = false;
    return true;
}

bool PGridDefinition::readFromMedium(AudioFile* file, bool force) {
    if (!file) return false;
    CmRef<PRhythmInfo> rhythm(PRhythmInfo::fromMedium(file, force));
    if (rhythm) takeRhythm(*rhythm);
    KrMedia::IAttributes* set = file->getAttributes();
    if (!set) return false;

    double number = 0.0;
    offset = getAudioNumberAttribute(*set, kGridMediaUpbeat, number) && std::isfinite(number) ? number : 0.0;
    upbeatTempo = tempo;
    if (getAudioNumberAttribute(*set, kGridMediaUpbeatTempo, number)) {
        float taken = tempo;
        if (gridAcceptTempo(number, taken)) upbeatTempo = taken;
    }

    variations.clear();
    tempoMarks.clear();
    cursor = 0;
    if (KrMedia::IAttributeItemList* list = gridItemList(*set, kGridMediaBeatList)) {
        for (int32 i = 0; i < list->getItemCount(); ++i) {
            KrMedia::IAttributes* item = list->getItemAt(i);
            const VariationMark mark{gridItemNumber(item, kGridMediaMarkerPpq),
                                     gridItemNumber(item, kGridMediaMarkerValue)};
            if (gridUsableVariation(mark.position, mark.beatOffset)) variations.push_back(mark);
        }
        list->release();
    }
    if (KrMedia::IAttributeItemList* list = gridItemList(*set, kGridMediaTempoList)) {
        for (int32 i = 0; i < list->getItemCount(); ++i) {
            KrMedia::IAttributes* item = list->getItemAt(i);
            const double bar = gridItemNumber(item, kGridMediaMarkerPosition);
            const double scaling = gridItemNumber(item, kGridMediaMarkerValue);
            if (std::isfinite(bar) && gridUsableTempoMark(gridToInt64(bar), scaling))
                tempoMarks.push_back(TempoMark{static_cast<int32>(gridToInt64(bar)), scaling});
        }
        list->release();
    }
    orderMarks();
    dirty = false;
    return true;
}

// ---------------------------------------------------------------- stored forms

void PGridDefinition::orderMarks() {
    std::stable_sort(variations.begin(), variations.end(),
                     [](const VariationMark& a, const VariationMark& b) { return a.position < b.position; });
    std::vector<VariationMark> kept;
    kept.reserve(variations.size());
    for (const VariationMark& mark : variations) {
        if (!kept.empty() && mark.position - kept.back().position <= kGridMarkTolerance)
            kept.back() = mark;
        else
            kept.push_back(mark);
    }
    variations.swap(kept);
    std::stable_sort(tempoMarks.begin(), tempoMarks.end(),
                     [](const TempoMark& a, const TempoMark& b) { return a.bar < b.bar; });
    auto last = std::unique(tempoMarks.rbegin(), tempoMarks.rend(),
                            [](const TempoMark& a, const TempoMark& b) { return a.bar == b.bar; });
    tempoMarks.erase(tempoMarks.begin(), last.base());
    cursor = 0;
}

bool PGridDefinition::storeAttributes(FAttributes& attributes) {
    attributes.setFloat(kGridAttrTempo, tempo);
    attributes.setInt(kGridAttrNumerator, numerator);
    attributes.setInt(kGridAttrDenominator, denominator);
    attributes.setInt(kGridAttrBeats, beats);
    attributes.setFloat(kGridAttrOffset, offset);
    attributes.setFloat(kGridAttrUpbeatTempo, upbeatTempo);
    for (const VariationMark& mark : variations) {
        CmRef<FAttributes> node(new FAttributes);
        node->setFloat(kGridAttrVariationPosition, mark.position);
        node->setFloat(kGridAttrVariationOffset, mark.beatOffset);
        if (!attributes.queueSubAttributes(kGridAttrVariations, node.get())) return false;
        (void)node.detach();
    }
    for (const TempoMark& mark : tempoMarks) {
        CmRef<FAttributes> node(new FAttributes);
        node->setInt(kGridAttrTempoMarkBar, mark.bar);
        node->setFloat(kGridAttrTempoMarkScaling, mark.scaling);
        if (!attributes.queueSubAttributes(kGridAttrTempoMarks, node.get())) return false;
        (void)node.detach();
    }
    return true;
}

bool PGridDefinition::restoreAttributes(FAttributes& attributes) {
    variations.clear();
    tempoMarks.clear();
    cursor = 0;
    double storedTempo = 0.0;
    double storedOffset = 0.0;
    double storedUpbeatTempo = 0.0;
    int64 storedNumerator = 0;
    int64 storedDenominator = 0;
    int64 storedBeats = 0;
    if (!attributes.getDouble(kGridAttrTempo, storedTempo) ||
        !attributes.getInt64(kGridAttrNumerator, storedNumerator) ||
        !attributes.getInt64(kGridAttrDenominator, storedDenominator) ||
        !attributes.getInt64(kGridAttrBeats, storedBeats) ||
        !attributes.getDouble(kGridAttrOffset, storedOffset) ||
        !attributes.getDouble(kGridAttrUpbeatTempo, storedUpbeatTempo))
        return false;
    float takenTempo = 0.0f;
    float takenUpbeatTempo = 0.0f;
    if (!gridAcceptTempo(storedTempo, takenTempo) || !gridAcceptTempo(storedUpbeatTempo, takenUpbeatTempo) ||
        !isUsableSignature(storedNumerator, storedDenominator) || storedBeats <= 0 ||
        storedBeats > std::numeric_limits<int32>::max() || !std::isfinite(storedOffset))
        return false;
    tempo = takenTempo;
    upbeatTempo = takenUpbeatTempo;
    numerator = static_cast<int32>(storedNumerator);
    denominator = static_cast<int32>(storedDenominator);
    ratio = static_cast<double>(numerator) / denominator;
    beats = static_cast<int32>(storedBeats);
    offset = storedOffset;

    attributes.resetQueue(kGridAttrVariations);
    while (FAttributes* node = attributes.unqueueSubAttributes(kGridAttrVariations)) {
        CmRef<FAttributes> held(node);
        VariationMark mark;
        if (node->getDouble(kGridAttrVariationPosition, mark.position) &&
            node->getDouble(kGridAttrVariationOffset, mark.beatOffset) &&
            gridUsableVariation(mark.position, mark.beatOffset))
            variations.push_back(mark);
    }
    attributes.resetQueue(kGridAttrTempoMarks);
    while (FAttributes* node = attributes.unqueueSubAttributes(kGridAttrTempoMarks)) {
        CmRef<FAttributes> held(node);
        int64 bar = 0;
        double scaling = 0.0;
        if (node->getInt64(kGridAttrTempoMarkBar, bar) && node->getDouble(kGridAttrTempoMarkScaling, scaling) &&
            gridUsableTempoMark(bar, scaling))
            tempoMarks.push_back(TempoMark{static_cast<int32>(bar), scaling});
    }
    orderMarks();
    return true;
}

bool PGridDefinition::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    bool ok = stream->writeInt32(numerator) && stream->writeInt32(denominator) &&
              stream->writeInt32(beats) && stream->writeFloat(tempo) && stream->writeFloat(upbeatTempo) &&
              stream->writeInt32(static_cast<int32>(variations.size()));
    for (std::size_t i = 0; ok && i < variations.size(); ++i)
        ok = stream->writeDouble(variations[i].position) && stream->writeDouble(variations[i].beatOffset);
    ok = ok && stream->writeInt32(static_cast<int32>(tempoMarks.size()));
    for (std::size_t i = 0; ok && i < tempoMarks.size(); ++i)
        ok = stream->writeInt32(tempoMarks[i].bar) && stream->writeDouble(tempoMarks[i].scaling);
    // The form keeps the upbeat in 32 bits: beyond their range it is kept at the largest
    // value, which reads back, rather than as an infinity, which would not.
    constexpr double kLargest = std::numeric_limits<float>::max();
    ok = ok && stream->writeFloat(static_cast<float>(std::clamp(offset, -kLargest, kLargest)));
    return ok ? true : archive.failed();
}

bool PGridDefinition::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    int32 storedNumerator = 0;
    int32 storedDenominator = 0;
    int32 storedBeats = 0;
    float storedTempo = 0.0f;
    float storedUpbeatTempo = 0.0f;
    int32 count = 0;
    if (!stream->readInt32(storedNumerator) || !stream->readInt32(storedDenominator) ||
        !stream->readInt32(storedBeats) || !stream->readFloat(storedTempo) ||
        !stream->readFloat(storedUpbeatTempo) || !stream->readInt32(count))
        return archive.failed();
    float takenTempo = 0.0f;
    float takenUpbeatTempo = 0.0f;
    if (!isUsableSignature(storedNumerator, storedDenominator) || storedBeats <= 0 ||
        !gridAcceptTempo(storedTempo, takenTempo) || !gridAcceptTempo(storedUpbeatTempo, takenUpbeatTempo))
        return archive.failed();

    // A negative variation count stores no marks. A count beyond what the stream holds
    // ends at the first mark that cannot be read; nothing is made ahead for it.
    std::vector<VariationMark> readVariations;
    if (count > 0) {
        FStoredCount stored(*stream, count, kGridStoredVariationBytes);
        if (!stored.fits()) return archive.failed();
        for (int32 i = 0; i < count; ++i) {
            VariationMark mark;
            if (!stored.next() || !stream->readDouble(mark.position) || !stream->readDouble(mark.beatOffset))
                return archive.failed();
            if (gridUsableVariation(mark.position, mark.beatOffset)) readVariations.push_back(mark);
        }
    }
    if (!stream->readInt32(count) || count < 0) return archive.failed();
    std::vector<TempoMark> readTempoMarks;
    if (count > 0) {
        FStoredCount stored(*stream, count, kGridStoredTempoMarkBytes);
        if (!stored.fits()) return archive.failed();
        for (int32 i = 0; i < count; ++i) {
            int32 bar = 0;
            double scaling = 0.0;
            if (!stored.next() || !stream->readInt32(bar) || !stream->readDouble(scaling))
                return archive.failed();
            if (gridUsableTempoMark(bar, scaling)) readTempoMarks.push_back(TempoMark{bar, scaling});
        }
    }
    float storedOffset = 0.0f;
    if (!stream->readFloat(storedOffset) || !std::isfinite(storedOffset)) return archive.failed();

    numerator = storedNumerator;
    denominator = storedDenominator;
    ratio = static_cast<double>(numerator) / denominator;
    beats = storedBeats;
    tempo = takenTempo;
    upbeatTempo = takenUpbeatTempo;
    variations.swap(readVariations);
    tempoMarks.swap(readTempoMarks);
    offset = storedOffset;
    orderMarks();
    return true;
}
