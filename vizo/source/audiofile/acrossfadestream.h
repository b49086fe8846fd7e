#pragma once
// ACrossfadeStream: mixes the end of one stream into the start of another. The first
// (outgoing) stream plays under a fade-out curve, the second (incoming) one under a
// fade-in curve scaled by the second volume; `shift` frames after the first starts the
// second one does (a negative shift: the first starts later). Both are read as float
// frames of the crossfade's channel count (the larger of the two).
//
// The gains follow their curves exactly every 100 frames and in the last 100 frames
// before the end, along straight lines in between; a line never spans a frame where a
// gain changes its rule (before a fade, inside it, after it). Frames a source would give
// before its frame 0 are silence.
//
// Threading: one reader at a time. The scratch block for the first stream is borrowed
// from the conversion block pool on every read (the pool locks on its own), so a read is
// not for the audio thread itself.

#include "vizo/source/audiofile/audiobuffer.h"
#include "vizo/source/audiofile/audioprocessingstream.h"

class AudioAccessor;
class MInterpolator;

class ACrossfadeStream : public AudioProcessingStreamBase {
    CM_DECLARE_CLASS_COMMON(ACrossfadeStream, AudioProcessingStreamBase)
public:
    // Reads without accessors, and seeks before the first open, answer this.
    static constexpr Krelthorn::int32 kNotOpen = -1;

    // Takes a reference to each stream given and a clone of each curve given. A
    // negative fade length counts as 0.
    ACrossfadeStream(AudioStream* first, Krelthorn::int64 firstStart, const MInterpolator* fadeOut,
                     Krelthorn::int32 fadeOutLength, AudioStream* second,
                     Krelthorn::int64 secondStart, const MInterpolator* fadeIn,
                     Krelthorn::int32 fadeInLength, Krelthorn::int32 shift, float secondVolume);
    // The same streams (references of its own), copies of the curves, the same starts,
    // lengths, shift, volume and position; no accessors, an empty mix buffer.
    ACrossfadeStream(const ACrossfadeStream& other);
    ACrossfadeStream& operator=(const ACrossfadeStream&) = delete;
    // Deletes the accessors that still exist, releases streams and curves.
    ~ACrossfadeStream() override;

    CmObject* clone() const override;

    // --- AudioStream ---
    // The larger channel count of the two streams (a missing one counts 0).
    Krelthorn::int16 getChannels() override;
    // The first stream's (a stream without data's without it).
    float getSampleRate() override;
    // max(fade-out length + max(-shift, 0), fade-in length + max(shift, 0)) + 1.
    Krelthorn::int64 getFrameCount() override;
    bool isAccessible() override { return true; }
    // The stream with more channels answers (the first on a tie); without streams the
    // default arrangement of the channel count.
    bool getSpeakerArrangement(ASpeakerArrangement& arrangement) override;
    // The access part; null for the write bit (0x2). The first open makes both accessors
    // (float, the crossfade's channel count) and fits each curve to its fade's length;
    // every later one adds a reference to the first accessor.
    AudioAccessStream* openAccess(Krelthorn::int32 accessFlags) override;
    // The first stream.
    AudioStream* getSource() override { return first; }

    // --- own ---
    // The first-stream frame that plays at crossfade frame 0: first start + min(shift, 0).
    Krelthorn::int64 getFirstStreamStart() const noexcept;
    // The second-stream frame that plays at the last crossfade frame: second start +
    // max(fade-out length - shift, fade-in length).
    Krelthorn::int64 getSecondStreamEnd() const noexcept;

    AudioStream* getSecondStream() const noexcept { return second; }
    MInterpolator* getFadeOut() const noexcept { return fadeOut; }
    MInterpolator* getFadeIn() const noexcept { return fadeIn; }
    AudioAccessor* getFirstAccessor() const noexcept { return firstAccessor; }
    AudioAccessor* getSecondAccessor() const noexcept { return secondAccessor; }
    Krelthorn::int64 getPosition() const noexcept { return position; }

    // The exact gains: g1 of the first stream at its fade-out frame i (1.0 before the
    // fade and without a curve, 0 from its length on), g2 of the second stream at its
    // fade-in frame v (0 before the fade, the second volume from its length on and
    // without a curve).
    double firstGain(Krelthorn::int64 i) noexcept;
    double secondGain(Krelthorn::int64 v) noexcept;

protected:
    // Algorithm of the crossfade: both streams read at the position, mixed under their
    // gains into the caller's buffer. kNotOpen without accessors; a stream's negative
    // answer, or kAudioAccessFailed for a short read.
    Krelthorn::int32 readAccess(Krelthorn::int32 frames, void* buffer) override;
    // Sets the position when both accessors exist and answers it; kNotOpen otherwise
    // (and for a position beyond kMaxPosition), the position unchanged.
    Krelthorn::int64 seekAccess(Krelthorn::int64 frame) override;
    Krelthorn::int64 tellAccess() override { return position; }
    // False without the first accessor; else one reference of it is given back, and the
    // last one ends both accessors.
    bool closeAccess() override;

private:
    void mix(float* out, const float* firstFrames, Krelthorn::int32 frames,
             Krelthorn::int32 channels) noexcept;
    void dropAccessors() noexcept;

    AudioStream* first;  // one reference
    Krelthorn::int64 firstStart;
    MInterpolator* fadeOut;  // owned clone
    Krelthorn::int32 fadeOutLength;
    AudioAccessor* firstAccessor = nullptr;  // owned; its reference count counts the opens
    AudioStream* second;                     // one reference
    Krelthorn::int64 secondStart;
    MInterpolator* fadeIn;  // owned clone
    Krelthorn::int32 fadeInLength;
    AudioAccessor* secondAccessor = nullptr;  // owned
    Krelthorn::int32 shift;
    float secondVolume;
    Krelthorn::int64 position = 0;
    AudioBuffer mixBuffer;  // empty between reads
};
