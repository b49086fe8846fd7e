#pragma once
// Processing streams: audio streams that read other streams through AudioAccessors as
// 32-bit float frames and change them block by block on their way to the reader (fades,
// crossfades, and the warp and consolidation streams of other modules).
//
// AudioProcessingStreamBase: the abstract root. A processing stream is its own access
// stream: openAccess hands out the stream's access part, which can be read but never
// written (0x80000001). Its format is always interleaved little-endian float.
// AudioProcessingStream: the abstract stream over one source, read from a start frame for
// a frame count; subclasses change each block read in processBlock.
// AudioSparseGain: a gain computed exactly every 100 frames and along straight lines in
// between, as the fades use it.
//
// Frames a source would give before its frame 0 are silence: no source is ever read at
// a negative position (a file would hand out its header as samples).
//
// Threading: one reader at a time (the playback collection's). The accessors borrow
// blocks from the conversion block pool, which locks on its own; reads are not for the
// audio thread itself.

#include <cstdint>

#include "frame/source/base/ftypes.h"
#include "vizo/source/audiofile/audiostream.h"

class AudioAccessor;

class AudioProcessingStreamBase : public AudioStream {
    CM_DECLARE_ABSTRACT_CLASS(AudioProcessingStreamBase, AudioStream)
public:
    // Seeks and reads refuse positions and starts beyond ±2^61 frames, so that no sum of
    // a position, a start and a block length can overflow.
    static constexpr Krelthorn::int64 kMaxPosition = Krelthorn::int64{1} << 61;

    static constexpr bool isSafePosition(Krelthorn::int64 frame) noexcept {
        return frame >= -kMaxPosition && frame <= kMaxPosition;
    }

    ~AudioProcessingStreamBase() override = default;

    // Interleaved little-endian 32-bit float frames of getChannels() channels.
    Krelthorn::int32 getFrameFormat() override { return kFrameFormatInterleaved; }
    Krelthorn::int16 getByteOrder() override { return 0; }
    Krelthorn::int32 getSampleFormat() override { return kSampleFormatFloat; }
    Krelthorn::int16 getSampleSize() override { return 32; }
    // getChannels() × 4; 0 when that does not fit 16 bits.
    Krelthorn::int16 getFrameSize() override;
    // Nothing is ever written to a processing stream.
    AudioAccessStream* createAccess(Krelthorn::int32 /*accessFlags*/) override { return nullptr; }

    // The stream read; none for the base.
    virtual AudioStream* getSource() { return nullptr; }

protected:
    AudioProcessingStreamBase() noexcept = default;
    AudioProcessingStreamBase(const AudioProcessingStreamBase& other) noexcept
        : AudioStream(other) {}

    // The access part, as openAccess hands it out.
    AudioAccessStream* getOwnAccess() noexcept { return &access; }

    // The access part's operations.
    virtual Krelthorn::int32 readAccess(Krelthorn::int32 frames, void* buffer) = 0;
    virtual Krelthorn::int64 seekAccess(Krelthorn::int64 frame) = 0;
    virtual Krelthorn::int64 tellAccess() = 0;
    virtual bool closeAccess() { return true; }

    // Reads `frames` frames of the accessor's format from source frame `sourceFrame` on;
    // frames before source frame 0 are zero bytes (float silence), the rest come from
    // the accessor, which ends at sourceFrame + frames. The frames delivered (those of
    // silence counted), or the accessor's 0 or negative answer when it gives nothing.
    static Krelthorn::int32 readFromSource(AudioAccessor& accessor, Krelthorn::int64 sourceFrame,
                                           Krelthorn::int32 frames, void* buffer) noexcept;

private:
    class Access final : public AudioAccessStream {
    public:
        explicit Access(AudioProcessingStreamBase& owner) noexcept : AudioAccessStream(&owner) {}
        Krelthorn::int32 read(Krelthorn::int32 frames, void* buffer) override {
            return owner().readAccess(frames, buffer);
        }
        // Changes nothing.
        Krelthorn::int32 write(Krelthorn::int32 /*frames*/, const void* /*buffer*/) override {
            return kAudioAccessLengthMismatch;
        }
        Krelthorn::int64 seek(Krelthorn::int64 frame) override { return owner().seekAccess(frame); }
        Krelthorn::int64 tell() override { return owner().tellAccess(); }
        bool close() override { return owner().closeAccess(); }
        // The part belongs to the stream: nothing to delete.
        void release() override {}

    private:
        AudioProcessingStreamBase& owner() const noexcept {
            return *static_cast<AudioProcessingStreamBase*>(getStream());
        }
    };

    Access access{*this};
};

class AudioProcessingStream : public AudioProcessingStreamBase {
    CM_DECLARE_ABSTRACT_CLASS(AudioProcessingStream, AudioProcessingStreamBase)
public:
    // Deletes the accessor when it still exists, then releases the source.
    ~AudioProcessingStream() override;

    AudioStream* getSource() override { return source; }
    // A source exists and the start is not negative.
    bool isAccessible() override { return source && start >= 0; }
    // The source's (a stream without data's without source).
    Krelthorn::int16 getChannels() override;
    float getSampleRate() override;
    Krelthorn::int64 getFrameCount() override { return frameCount; }
    bool getSpeakerArrangement(ASpeakerArrangement& arrangement) override;

    // The access part; null for the write bit (0x2). The first open makes the accessor
    // (float, the source's channels, standing at this stream's frame 0; reads fail when
    // it could not open the source), every later one adds a reference to it that a close
    // gives back.
    AudioAccessStream* openAccess(Krelthorn::int32 accessFlags) override;

    // Called after every read with the interleaved float frames just read (in place),
    // their number, the channel count and the stream position of the first of them. A
    // false answer fails the read.
    virtual bool processBlock(float* buffer, Krelthorn::int32 frames, Krelthorn::int32 channels,
                              Krelthorn::int64 position) noexcept = 0;

    Krelthorn::int64 getStart() const noexcept { return start; }
    // Null until the first open and after the last close.
    AudioAccessor* getAccessor() const noexcept { return accessor; }

protected:
    // Takes a reference to the source (may be null).
    AudioProcessingStream(AudioStream* source, Krelthorn::int64 start, Krelthorn::int64 frameCount);
    // The same source with a reference of its own, the same start and length, no
    // accessor.
    AudioProcessingStream(const AudioProcessingStream& other);
    AudioProcessingStream& operator=(const AudioProcessingStream&) = delete;

    // kAudioAccessFailed without accessor; else the frames read and processed, the
    // accessor's 0 or negative answer, or kAudioAccessFailed when processBlock refuses.
    Krelthorn::int32 readAccess(Krelthorn::int32 frames, void* buffer) override;
    // The accessor moves to start + frame; its position minus start, or -1 without
    // accessor (or for a position or start beyond kMaxPosition).
    Krelthorn::int64 seekAccess(Krelthorn::int64 frame) override;
    // The accessor's position minus start; 0 without accessor.
    Krelthorn::int64 tellAccess() override;
    // Gives back one reference of the accessor, forgetting it with the last. True.
    bool closeAccess() override;

    // Whether the last openAccess made the accessor (rather than counting another open).
    bool madeAccessor() const noexcept { return accessorMade; }

private:
    AudioStream* source;  // one reference
    Krelthorn::int64 start;
    Krelthorn::int64 frameCount;
    AudioAccessor* accessor = nullptr;  // owned; its reference count counts the opens
    bool accessorMade = false;
};

// A gain evaluated exactly at the ends of segments of at most kStep frames and along a
// straight line in between, in double precision relative to the segment's start (so a
// position of hours stays exact). A segment also ends just before a breakpoint (where
// the gain switches from one rule to another), so that no line spans a jump. Frames must
// be asked for one after another, from begin on. `Exact` is a callable double(int64).
template <typename Exact>
class AudioSparseGain {
public:
    static constexpr Krelthorn::int64 kStep = 100;

    AudioSparseGain(Exact exactGain, Krelthorn::int64 breakA, Krelthorn::int64 breakB) noexcept
        : exact(exactGain), breakpointA(breakA), breakpointB(breakB) {}

    void begin(Krelthorn::int64 index) noexcept {
        from = index;
        startValue = exact(index);
        plan();
    }
    // The gain at `index`, the frame after the one asked for last (or begin's).
    double next(Krelthorn::int64 index) noexcept {
        if (index >= to) {
            from = to;
            startValue = endsAtBreak ? exact(from) : endValue;
            plan();
        }
        if (span == 0) return startValue;
        return startValue + (endValue - startValue) * static_cast<double>(index - from) /
                                static_cast<double>(span);
    }

private:
    void plan() noexcept {
        to = from + kStep;
        endsAtBreak = false;
        for (const Krelthorn::int64 point : {breakpointA, breakpointB}) {
            if (point > from && point <= to) {
                to = point;
                endsAtBreak = true;
            }
        }
        // Toward a breakpoint the line ends on the last frame of the old rule.
        span = endsAtBreak ? to - 1 - from : to - from;
        endValue = exact(from + span);
    }

    Exact exact;
    Krelthorn::int64 breakpointA;
    Krelthorn::int64 breakpointB;
    Krelthorn::int64 from = 0;
    Krelthorn::int64 to = 0;
    Krelthorn::int64 span = 0;
    double startValue = 0.0;
    double endValue = 0.0;
    bool endsAtBreak = false;
};
