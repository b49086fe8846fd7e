#pragma once
// PGridDefinition: the musical grid of one audio clip. It holds the tempo and time
// signature of the recorded material, its length in beats, an upbeat (seconds of audio
// before the first bar line, where the grid starts), tempo changes at bars (tempo marks)
// and single grid lines moved to where the beats really lie in the audio (variation
// marks). From these it places every grid line (bars, beats and subdivisions down to
// 1/128 notes) in seconds from the grid start, and converts between those seconds and
// ticks of the clip's own musical time (480 to the quarter note) through
// Krelthorn::ITempoTrack and Krelthorn::ISignatureTrack.
//
// Resolutions: r = 0 selects bar lines, r >= 1 lines every 1/2^r note (2 quarter notes,
// 7 1/128 notes); arguments outside 0..7 are taken as the nearest of them. Line n of
// resolution r lies at n x unitLength(r) ticks.
//
// Invariants kept on every entry path (setters, restore, binary read, media read, the
// constructor): numerator >= 1, denominator a power of two up to 64, tempo >= 1 and
// finite, beats >= 1; variation marks in ascending position with finite values, tempo
// marks in ascending bar (>= 0) with a finite scaling above 0. Nothing therefore divides
// by zero, and every search is bounded by the grid's lines.
//
// The setters do not notify; setTempoAt and clear notify the dependents (the clip)
// through CmObject::changed. The change flags tell the clip what to synchronise; the
// dirty flag that the media attributes need writing.
//
// Threading: no lock. The grid belongs to the thread of its clip's model (the UI
// thread); the conversions allocate nothing, but must not run while that thread edits
// the grid. The clip owner is not referenced (the grid does not need it).

#include <cstdint>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/transport/imusicaltracks.h"

class AudioFile;
class FAttributes;
class FBinaryArchive;
class MRoot;
class PRhythmInfo;

class PGridDefinition : public CmObject,
                        public Krelthorn::ITempoTrack,
                        public Krelthorn::SignatureTrackNarrowSlots {
    CM_DECLARE_CLASS(PGridDefinition, CmObject)
public:
    // Change flags (getChanges).
    static constexpr std::uint32_t kChangedTempo = 0x1;
    static constexpr std::uint32_t kChangedTempoMarks = 0x2;
    static constexpr std::uint32_t kChangedSignature = 0x4;
    static constexpr std::uint32_t kChangedBeats = 0x8;
    static constexpr std::uint32_t kChangedVariations = 0x10;
    static constexpr std::uint32_t kChangedOffset = 0x20;

    // Bits of moveLine's answer: which neighbour lines it pinned.
    static constexpr Krelthorn::int32 kPinnedPrevious = 0x1;
    static constexpr Krelthorn::int32 kPinnedNext = 0x2;

    static constexpr Krelthorn::int32 kMaxResolution = 7;
    static constexpr float kDefaultTempo = 120.0f;

    // A grid line moved away from its nominal time.
    struct VariationMark {
        double position = 0.0;    // ticks from the grid start, 480 to the quarter note
        double beatOffset = 0.0;  // quarter notes from the nominal time
    };
    // A tempo change from a bar on.
    struct TempoMark {
        Krelthorn::int32 bar = 0;  // from 0
        double scaling = 1.0;      // the bar's tempo / the base tempo
    };

    // Defaults (120 BPM, 4/4, 4 beats, no upbeat, no marks); with rhythm information its
    // tempo, signature and length (bars x numerator + beats), each only when usable (a
    // tempo of 0 means unknown and keeps 120).
    explicit PGridDefinition(const PRhythmInfo* rhythm = nullptr);
    // Every member, both mark lists and the origins included; a fresh reference count.
    PGridDefinition(const PGridDefinition& other);
    PGridDefinition& operator=(const PGridDefinition&) = delete;
    ~PGridDefinition() override;

    // --- CmObject / FUnknown ---
    // ITempoTrack and ISignatureTrack (the older signature interface as well), then
    // CmObject's.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }
    // "Tempo", "SigNom", "SigDenom", "Beats", "Offset", "offsetTempo", then one node per
    // mark queued under "VariationMark" ("PPQ Source", "Beat Offset") and "TempoMark"
    // ("Bar", "Tempo-Scaling").
    bool storeAttributes(FAttributes& attributes) override;
    // Empties both mark lists first. False, with the six values unchanged and the lists
    // empty, when one of the six is missing or breaks the invariants above. A mark that
    // breaks them is left out; the others are put in order.
    bool restoreAttributes(FAttributes& attributes) override;
    // In the stream's byte order: numerator, denominator, beats (int32), tempo, upbeat
    // tempo (float32), variation count (int32) with position and beat offset (float64)
    // per mark, tempo mark count (int32) with bar (int32) and scaling (float64) per mark,
    // the offset (float32).
    bool writeBinary(FBinaryArchive& archive) override;
    // Stops at the first value that cannot be read and fails; fails as well on a
    // negative tempo mark count and on values that break the invariants. The grid
    // changes only when everything was read. Counts are bounded by the stream's bytes.
    bool readBinary(FBinaryArchive& archive) override;

    // --- values ---
    float getTempo() const noexcept { return tempo; }
    // At least 1; a tempo that is not a finite number is ignored. Changes 1, dirty.
    void setTempo(float value);
    Krelthorn::int32 getNumerator() const noexcept { return numerator; }
    Krelthorn::int32 getDenominator() const noexcept { return denominator; }
    void getSignature(Krelthorn::int32& outNumerator, Krelthorn::int32& outDenominator) const noexcept {
        outNumerator = numerator;
        outDenominator = denominator;
    }
    // Ignored unless numerator >= 1 and the denominator is a power of two up to 64.
    // Changes 4, dirty.
    void setSignature(Krelthorn::int32 newNumerator, Krelthorn::int32 newDenominator);
    double getRatio() const noexcept { return ratio; }
    // Halvings of the denominator down to 1 (log2 of it).
    Krelthorn::int32 getDenominatorShift() const noexcept;
    Krelthorn::int32 getBeats() const noexcept { return beats; }
    // Ignored unless above 0. Changes 8, dirty.
    void setBeats(Krelthorn::int32 value);
    double getOffset() const noexcept { return offset; }
    // Seconds of audio before the first bar line; ignored when not finite. Changes 0x20,
    // dirty.
    void setOffset(double seconds);
    float getUpbeatTempo() const noexcept { return upbeatTempo; }
    // Added to seconds and ticks by the conversions; copied with the grid, not stored.
    double getTimeOrigin() const noexcept { return timeOrigin; }
    void setTimeOrigin(double seconds) noexcept { timeOrigin = seconds; }
    double getTickOrigin() const noexcept { return tickOrigin; }
    void setTickOrigin(double ticks) noexcept { tickOrigin = ticks; }

    std::uint32_t getChanges() const noexcept { return changes; }
    void clearChanges() noexcept { changes = 0; }
    // Marks what changed (and that the media attributes need writing), for a change made
    // around the setters, such as replacing the whole state.
    void addChanges(std::uint32_t what) noexcept { markChanged(what); }
    bool isDirty() const noexcept { return dirty; }

    const std::vector<VariationMark>& getVariations() const noexcept { return variations; }
    const std::vector<TempoMark>& getTempoMarks() const noexcept { return tempoMarks; }
    Krelthorn::int32 getCursor() const noexcept { return cursor; }

    // --- tempo marks ---
    // The tempo of a bar: the base tempo, or base x scaling of the last mark at or
    // before it. True when the bar is 0 or a mark lies exactly at it.
    bool getTempoAt(Krelthorn::int64 bar, float& outTempo) const noexcept;
    // Nothing for a negative bar, a bar beyond the grid (beats < numerator x bar) or a
    // tempo that is not finite. t = max(t, 1); bar 0 sets the base tempo (setTempo)
    // and ends there. Otherwise the mark at the bar takes t / base (removed when that
    // is exactly 1), or a new mark goes in before the first mark of a later bar. Then
    // changes 2, dirty, and the dependents are told.
    void setTempoAt(Krelthorn::int64 bar, float value);
    // t = max(t, 1) (ignored when not finite); every mark at or after the bar keeps its
    // tempo under the new base; changes 2; then setTempo (t).
    void scaleTempo(float value, Krelthorn::int64 fromBar);
    // No upbeat, no marks, cursor 0; changes 0x20, 0x10 and 2; dirty; the dependents are
    // told.
    void clear();

    // --- lines ---
    // 1920 / 2^r ticks for r >= 1; a bar, (1920 div denominator) x numerator, for r = 0.
    double unitLength(Krelthorn::int32 resolution) const noexcept;
    // Bars (beats div numerator) for r = 0, else the lines of the grid's length.
    Krelthorn::int64 countUnits(Krelthorn::int32 resolution) const noexcept;
    // int(ticks / unitLength(r)), saturated to 64 bits.
    Krelthorn::int64 lineIndex(double ticks, Krelthorn::int32 resolution) const noexcept;
    // Index of the mark of the line (within 1e-4 ticks), or -1; the cursor keeps it.
    Krelthorn::int32 findVariation(Krelthorn::int64 line, Krelthorn::int32 resolution) const noexcept;
    // A line without a mark: false when countUnits(r) < 1, else a mark with the offset
    // goes in at its place. A line with one: an offset within 1e-6 of 0 removes it,
    // else it takes the offset. Changes 0x10, dirty; true. False, nothing changed, for
    // an offset that is not finite.
    bool setVariation(Krelthorn::int64 line, Krelthorn::int32 resolution, double beatOffset);
    // Removes the line's mark; changes 0x10, dirty. False when there is none.
    bool removeVariation(Krelthorn::int64 line, Krelthorn::int32 resolution);
    // Whether the line of resolution 6 at those ticks has a mark.
    bool hasVariationAt(double ticks) const noexcept;

    struct NominalTime {
        double seconds = 0.0;            // from the grid start
        double secondsPerQuarter = 0.5;  // at the line's bar
    };
    // The time of a line from tempo and tempo marks alone.
    NominalTime nominalPosition(Krelthorn::int64 line, Krelthorn::int32 resolution) const noexcept;
    // The time of a line with the variation marks applied (seconds from the grid start).
    double linePosition(Krelthorn::int64 line, Krelthorn::int32 resolution) const noexcept;
    // Makes the line's current time an explicit variation mark.
    void pinLine(Krelthorn::int64 line, Krelthorn::int32 resolution);
    // Pins the neighbour lines that no mark between them and the line holds, then marks
    // the line so that it lies at `seconds`. The line stays between its neighbours (and
    // the nearest marked lines between them): a time beyond them is taken as theirs.
    // Answers kPinnedPrevious / kPinnedNext for the neighbours it pinned. Nothing
    // (0) for a time that is not finite.
    Krelthorn::int32 moveLine(Krelthorn::int64 line, Krelthorn::int32 resolution, double seconds);
    // moveLine, then every line a whole note (2^r lines) further on, from the grid's
    // start up to its end, moved to its nominal time + the same beat offset.
    void moveLineWithFollowing(Krelthorn::int64 line, Krelthorn::int32 resolution, double seconds);

    // The base tempo without marks and upbeat; otherwise the tempo that makes the grid's
    // beats last as long as its lines say (the base tempo when they last no time).
    double getEffectiveTempo() const noexcept;
    // Bars and further beats that `frames` at `rate` last under the grid's tempos; both
    // 0 when rate or frames are not above 0.
    void measureLength(double rate, Krelthorn::int64 frames, Krelthorn::int32& outBars,
                       Krelthorn::int32& outBeats) const noexcept;

    // Sets the grid from a project range of `length` seconds from `start` seconds:
    // signature, upbeat to the next bar line, beats, tempo and (for tempo changes off
    // the bar lines or ramps) moved lines. Answers the resolution of the moved lines (0
    // when none were moved); -1, with nothing changed, for a project without tempo or
    // signature track. A length beyond the longest project is taken as that.
    Krelthorn::int32 defineFromProject(MRoot* project, double start, double length);

    // Writes the grid into the file's media attributes ("MusicalSignature",
    // "MusicalBeats", "MusicalTempo", "MusicalUpbeat", "MusicalUpTempo", "AudioBeatList",
    // "AudioTempiList"; a list without marks is removed). False without a file or when
    // the file takes no attribute changes; true at once when nothing is dirty. With
    // `commit` the file saves its metadata and dirty is cleared when that succeeds (the
    // answer).
    bool writeToMedium(AudioFile* file, bool commit);
    // Takes tempo, signature and beats from the file's rhythm information (none read
    // when there is none), the upbeat and its tempo, and replaces both mark lists from
    // the file's lists. Values that break the invariants are left out. False without a
    // file. The grid is then clean (not dirty).
    bool readFromMedium(AudioFile* file, bool force);

    // --- Krelthorn::ITempoTrack ---
    // The grid has no tempo of its own at a position for callers: both queries answer 1.
    float getTempoAt(double /*ticks*/) override { return 1.0f; }
    float getTempoAtSeconds(double /*seconds*/) override { return 1.0f; }
    // Seconds from the grid start (plus the time origin) to ticks (plus the tick
    // origin), through the lines; up to the first bar line at the upbeat tempo, after
    // the last line at the last bar's tempo. A NaN gives NaN.
    double secondsToTicks(double seconds) override;
    // The inverse of secondsToTicks.
    double ticksToSeconds(double ticks) override;
    void setFixedTempo(float value) override { setTempo(value); }
    float getFixedTempo() override { return tempo; }
    void setFixed(bool /*on*/) override {}
    bool isFixed() override { return false; }
    bool hasTempoEvents() override { return changes != 0; }

    // --- Krelthorn::ISignatureTrackObsolete: through the 64-bit slots ---

    // --- Krelthorn::ISignatureTrack ---
    // The same signature everywhere; bars of unitLength(0) ticks from tick 0 (bars
    // before it, in the upbeat, count negative). False only for a NaN.
    bool getBarInfo(double ticks, Krelthorn::BarInfo& info) override;
    // beat x beat length + bar x bar length + tick.
    double barToPpq(Krelthorn::int64 bar, Krelthorn::int32 beat, double tick) override;
    Krelthorn::tresult setSignature(Krelthorn::int64, Krelthorn::int32, Krelthorn::int32) override {
        return Krelthorn::kResultFalse;
    }
    Krelthorn::int64 snapToBar(Krelthorn::int64, Krelthorn::int32, Krelthorn::int32) override { return 0; }
    bool hasSignatureEvents() override { return changes != 0; }

    // Whether a value would be accepted as the grid's (the invariants above).
    static bool isUsableSignature(Krelthorn::int64 num, Krelthorn::int64 denom) noexcept;
    static bool isUsableTempo(double value) noexcept;

private:
    // Tempo, signature and beats of the rhythm information, each only when usable (an
    // unusable one keeps the current value).
    void takeRhythm(const PRhythmInfo& rhythm);
    // The tempo of a bar in full precision.
    double barTempo(Krelthorn::int64 bar) const noexcept;
    // Seconds of the bars before `bars` (from bar 0), by runs of equal tempo.
    double secondsOfBars(double bars) const noexcept;
    // A variation mark in [from, to] ticks (the nearest to `to` when `nearestLast`, else
    // to `from`); -1 when none.
    std::int32_t markBetween(double from, double to, bool nearestLast) const noexcept;
    // The time of a mark, addressed at the coarsest resolution from `resolution` to 7
    // that hits its position; false when none does.
    bool markTime(const VariationMark& mark, Krelthorn::int32 resolution, double& seconds) const noexcept;
    // Where a line may go without passing its neighbours; false for a side without one.
    void lineLimits(Krelthorn::int64 line, Krelthorn::int32 resolution, double& lower,
                    double& upper, bool& hasLower, bool& hasUpper) const noexcept;
    Krelthorn::int32 moveLineTo(Krelthorn::int64 line, Krelthorn::int32 resolution, double seconds,
                                bool keepOrder);
    // Puts both lists in order and drops repeated positions (the later one wins).
    void orderMarks();
    void markChanged(std::uint32_t what) noexcept {
        changes |= what;
        dirty = true;
    }

    float tempo = kDefaultTempo;
    Krelthorn::int32 beats = 4;
    float upbeatTempo = kDefaultTempo;
    std::vector<VariationMark> variations;
    std::vector<TempoMark> tempoMarks;
    double offset = 0.0;
    double timeOrigin = 0.0;
    double tickOrigin = 0.0;
    double ratio = 1.0;
    mutable Krelthorn::int32 cursor = 0;  // search hint only
    Krelthorn::int32 numerator = 4;
    Krelthorn::int32 denominator = 4;
    std::uint32_t changes = 0;
    bool dirty = false;
};
