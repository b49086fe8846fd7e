#pragma once
// PRhythmInfo: the short musical description of an audio clip - tempo, time signature
// and length in whole bars plus further beats. A clip keeps it as an object attribute,
// reads it from its audio file's media attributes ("MusicalSignature",
// "MusicalBeats", "MusicalTempo"), derives it from the audio length when those say too
// little, and seeds its grid definition from it.
//
// Usable signatures: numerator at least 1 (and within 32 bits), denominator a power of
// two up to 64. Anything else coming from a file or an archive is treated as absent or
// left at the current value, so no later computation divides by zero.
//
// Threading: a plain value without locks; one thread at a time (not for the audio
// thread: fromMedium reads a file).

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"

class AudioFile;
class CmRational;

class PRhythmInfo : public CmObject {
    CM_DECLARE_CLASS(PRhythmInfo, CmObject)
public:
    // Unknown tempo (0), 4/4, one bar, no further beats.
    PRhythmInfo() noexcept = default;
    PRhythmInfo(const PRhythmInfo& other) noexcept = default;
    PRhythmInfo& operator=(const PRhythmInfo& other) noexcept = default;
    ~PRhythmInfo() override = default;

    // Quarter notes a minute; 0 means unknown.
    double getTempo() const noexcept { return tempo; }
    Krelthorn::int32 getNumerator() const noexcept { return numerator; }
    Krelthorn::int32 getDenominator() const noexcept { return denominator; }
    Krelthorn::int32 getBars() const noexcept { return bars; }
    Krelthorn::int32 getBeats() const noexcept { return beats; }
    // Bars × numerator + beats, in beats of the denominator (64-bit: cannot overflow).
    Krelthorn::int64 getTotalBeats() const noexcept {
        return static_cast<Krelthorn::int64>(bars) * numerator + beats;
    }

    void setTempo(double value) noexcept { tempo = value; }
    void setNumerator(Krelthorn::int32 value) noexcept { numerator = value; }
    void setDenominator(Krelthorn::int32 value) noexcept { denominator = value; }
    void setSignature(Krelthorn::int32 num, Krelthorn::int32 denom) noexcept {
        numerator = num;
        denominator = denom;
    }
    void setBars(Krelthorn::int32 value) noexcept { bars = value; }
    void setBeats(Krelthorn::int32 value) noexcept { beats = value; }

    // Whether a numerator and denominator make a signature the program can compute
    // with: numerator ≥ 1, denominator a power of two from 1 to 64.
    static bool isUsableSignature(Krelthorn::int64 num, Krelthorn::int64 denom) noexcept;
    // Whether a tempo is a finite number above 0.
    static bool isUsableTempo(double value) noexcept;

    // The tempo that makes `frames` at `rate` last the current bars and beats (rounded
    // to whole quarter notes); 120 when that cannot be computed.
    void tempoFromLength(double rate, Krelthorn::int64 frames);
    // Bars and beats that the current tempo gives `frames` at `rate`; 0 and 0 when that
    // cannot be computed.
    void lengthFromTempo(double rate, Krelthorn::int64 frames);
    // Picks a number of whole bars and the tempo that makes the audio last them, close
    // to the current tempo (120 assumed when unknown or not finite); beats become 0. A
    // numerator or denominator below 1 becomes 4 first. False, with the bars and tempo
    // unchanged, when no sensible choice exists (no rate or length, or a length that
    // gives 0 bars or one bar above 300 BPM).
    bool guessFromLength(double rate, Krelthorn::int64 frames);

    // A new rhythm information (reference for the caller) from the file's media
    // attributes, completed from the audio length; null when the file says nothing
    // and `force` is not set, or when nothing sensible can be derived.
    [[nodiscard]] static PRhythmInfo* fromMedium(AudioFile* file, bool force);

    // CmObject
    // Attributes: "Tempo" (float), "SigNom", "SigDenom", "Bars", "Beats" (integers). A
    // missing or unusable value keeps the current one; restoring always succeeds.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;
    // Binary form (older archives), in the stream's byte order: tempo (64-bit float),
    // numerator, denominator, bars, beats (32-bit integers). Reading stops at the first
    // missing value and always reports success; writing reports a failed stream.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;

private:
    double tempo = 0.0;
    Krelthorn::int32 numerator = 4;
    Krelthorn::int32 denominator = 4;
    Krelthorn::int32 bars = 1;
    Krelthorn::int32 beats = 0;
};
