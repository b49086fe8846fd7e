#pragma once
// AudioMemoryStream: a stream whose frames all live in one memory block, stored with the
// project as attributes, so that small audio needs no file. The block starts with a
// 32-bit header (always 0) followed by the frames in the stream's format.
//
// The stream is its own access stream: every openAccess hands out the same access part,
// which shares the stream's one position; closing and releasing it change nothing.
// Reads outside the frames give silence; writes at or after frame 0 grow the stream.
//
// Threading: one thread at a time (the stream and its access part alike); only the
// reference count may change elsewhere. Reads and writes do not lock; a write that grows
// the block allocates, so none of this is for the audio thread.

#include <cstdint>

#include "frame/source/base/cmbuffer.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/audiofile/audiostream.h"

class AudioMemoryStream : public AudioStream {
    CM_DECLARE_CLASS_COMMON(AudioMemoryStream, AudioStream)
public:
    // Bytes of the header in front of the frames.
    static constexpr Krelthorn::uint32 kHeaderBytes = 4;

    // Empty: no block, no frames, 44100 Hz, 16-bit signed integer samples, mono.
    AudioMemoryStream() noexcept;
    // A copy of the block (an empty one when memory runs out: reads then give silence)
    // and of frame count, position and format.
    AudioMemoryStream(const AudioMemoryStream& other);
    AudioMemoryStream& operator=(const AudioMemoryStream&) = delete;
    ~AudioMemoryStream() override = default;

    CmObject* clone() const override;
    // Another memory stream whose block has the same size and bytes.
    bool isEqual(const CmObject* other) const override;

    // --- stored forms ---
    // "Data" (the whole block; the bare header when the block is empty, so that the
    // stream restores), "FrameCount", "Sample Size", "Channels", "Format", "Rate".
    bool storeAttributes(FAttributes& attributes) override;
    // Takes "Data" (required, not empty), "Rate", "FrameCount", "Sample Size",
    // "Channels" and "Format" (each optional, the current value when absent). Refused,
    // with the stream unchanged, unless the rate is a finite positive number, sample
    // size and channels are positive 16-bit values giving a frame of 1 to 32767 bytes,
    // the format is 0, 1 or 2, the frame count is not negative and the block holds the
    // header and all frames (4 + frames × frame size ≤ its size).
    bool restoreAttributes(FAttributes& attributes) override;
    // The block's stored form (CmBuffer), frame count (int64), rate (float32), sample
    // size (int16), channels (int16), format (int32) and an int32 0, in the archive's
    // byte order. Reading checks as restoreAttributes does; a refused form leaves the
    // stream unchanged and sets the archive's error.
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;

    // --- AudioStream ---
    // The stream's own access part, whatever the flags.
    AudioAccessStream* openAccess(Krelthorn::int32 accessFlags) override;
    // None: a memory stream is written through openAccess.
    AudioAccessStream* createAccess(Krelthorn::int32 /*accessFlags*/) override { return nullptr; }

    Krelthorn::int32 getFrameFormat() override { return kFrameFormatInterleaved; }
    // channels × (sample size / 8).
    Krelthorn::int16 getFrameSize() override;
    Krelthorn::int16 getByteOrder() override { return 0; }
    Krelthorn::int16 getChannels() override { return channels; }
    float getSampleRate() override { return sampleRate; }
    Krelthorn::int64 getFrameCount() override { return frameCount; }
    Krelthorn::int32 getSampleFormat() override { return sampleFormat; }
    Krelthorn::int16 getSampleSize() override { return sampleSize; }

    // --- own operations ---
    // Sets the frame count and grows the block to hold it (never shrinks; new bytes are
    // zero). False, nothing changed, for a negative count, a block beyond 4 GB or when
    // memory runs out.
    bool setFrameCount(Krelthorn::int64 frames);
    // The block: header, then frames.
    const CmBuffer& getData() const noexcept { return data; }
    // The access part's position.
    Krelthorn::int64 getPosition() const noexcept { return position; }

private:
    // The access part: forwards to the stream; closing and releasing do nothing.
    class Access final : public AudioAccessStream {
    public:
        explicit Access(AudioMemoryStream& owner) noexcept : AudioAccessStream(&owner) {}
        Krelthorn::int32 read(Krelthorn::int32 frames, void* buffer) override;
        Krelthorn::int32 write(Krelthorn::int32 frames, const void* buffer) override;
        Krelthorn::int64 seek(Krelthorn::int64 frame) override;
        Krelthorn::int64 tell() override;
        bool close() override { return true; }
        void release() override {}

    private:
        AudioMemoryStream& owner() const noexcept {
            return *static_cast<AudioMemoryStream*>(getStream());
        }
    };

    // Format values checked together, as a restore takes them.
    struct Format {
        float rate;
        Krelthorn::int16 sampleSize;
        Krelthorn::int16 channels;
        Krelthorn::int32 sampleFormat;
    };

    Krelthorn::int32 readFrames(Krelthorn::int32 frames, void* buffer) noexcept;
    Krelthorn::int32 writeFrames(Krelthorn::int32 frames, const void* buffer) noexcept;
    // Frames the block really holds after its header (at most the frame count).
    Krelthorn::int64 heldFrames() const noexcept;
    // Grows the block to at least `bytes`, zeroing new bytes; the old block stays intact
    // when memory runs out (false).
    bool growBlock(Krelthorn::uint64 bytes);
    // Checks a restored form and, when it is sound, takes it over (the block's bytes
    // copied). False, nothing changed, otherwise.
    bool adopt(const Krelthorn::uint8* bytes, Krelthorn::uint32 size, Krelthorn::int64 frames,
               const Format& format);
    Format currentFormat() const noexcept {
        return Format{sampleRate, sampleSize, channels, sampleFormat};
    }

    CmBuffer data;
    Krelthorn::int64 frameCount = 0;
    Krelthorn::int64 position = 0;
    float sampleRate = 44100.0F;
    Krelthorn::int16 sampleSize = 16;
    Krelthorn::int32 sampleFormat = kSampleFormatInteger;
    Krelthorn::int16 channels = 1;
    Access access{*this};
};
