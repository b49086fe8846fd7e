#pragma once
// AudioAccessor: reads and writes one access stream in a format of the caller's choosing.
// It keeps a position (in frames of the source) and converts sample format, frame
// layout, byte order, gain and sample rate on the fly through an owned AudioConverter
// that is made on first need. Equal formats at gain 1.0 go straight to the access stream.
//
// Across a rate change a read converts into a staging block of the accessor's own,
// sized for the converter's largest possible output, and keeps the frames beyond the
// caller's request for the next read; a write converts into a block sized the same way.
// The caller's buffer is never handed to the converter as a target it could overrun,
// and a written buffer is only read.
//
// Threading: one thread at a time (the prefetch thread, a worker or the UI thread); no
// lock. Temporary blocks come from the program-wide conversion block pool, which locks
// on its own; none of this is for the audio thread.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/audiofile/audiobuffer.h"
#include "vizo/source/audiofile/audiostream.h"

class AudioConverter;

class AudioAccessor : public CmObject, public Krelthorn::IAudioStreamAccessor {
    CM_DECLARE_CLASS_COMMON(AudioAccessor, CmObject)
public:
    // Over a stream: opens its access with `accessFlags` unless the stream is not
    // accessible, or is read-only and the flags ask for writing (0x2); then the accessor
    // has no access stream (isOpen false). `mode` is the converter quality (0 linear,
    // other values band-limited) and selects the rate-length rule. A null source gives
    // an accessor without access.
    AudioAccessor(AudioStream* source, Krelthorn::int32 accessFlags, std::uint8_t mode);
    // Over an access stream the caller opened; with `closeOnRelease` the accessor closes
    // and releases it at its end. Adds a reference to the access stream's stream and
    // takes its format.
    AudioAccessor(AudioAccessStream* access, std::uint8_t mode, bool closeOnRelease);
    AudioAccessor(const AudioAccessor&) = delete;
    AudioAccessor& operator=(const AudioAccessor&) = delete;
    ~AudioAccessor() override;

    // An accessor is never copied: it would share the access stream, the converter and
    // the reference on the source. Null.
    CmObject* clone() const override { return nullptr; }

    // --- CmObject / FUnknown ---
    // IAudioStreamAccessor for its id; everything else as CmObject.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // --- Krelthorn::IAudioStreamAccessor ---
    bool isOpen() noexcept override { return access != nullptr; }
    // Rate, frame size, sample size, sample format, frame format and channels of the
    // source stream; byte order 0, gain 1.0. Nothing without an access stream.
    void resetFormat() noexcept override;
    // The other accessor's format without its gain; nothing unless it is an AudioAccessor
    // of the program.
    void copyFormat(Krelthorn::FUnknown* accessor) noexcept override;
    // The stream's format, its byte order only with `withByteOrder` (else 0); nothing
    // unless it is an AudioStream of the program.
    void setFormatFrom(Krelthorn::FUnknown* stream, bool withByteOrder) noexcept override;
    // The source frame count at equal rates, else the rate converter's output estimate
    // for it; 0 without an access stream.
    Krelthorn::int64 getLength() noexcept override;
    float getSampleRate() noexcept override { return sampleRate; }
    // A rate that is not a finite positive number is refused (false, nothing changes).
    bool setSampleRate(float rate) noexcept override;
    Krelthorn::int32 getFrameFormat() noexcept override { return frameFormat; }
    // Refused unless 0, 1 or 2.
    bool setFrameFormat(Krelthorn::int32 format) noexcept override;
    Krelthorn::int16 getFrameSize() noexcept override { return frameSize; }
    // Then fits the sample size to it (fitSizes 1). Refused unless positive.
    bool setFrameSize(Krelthorn::int16 bytes) noexcept override;
    Krelthorn::int16 getSampleSize() noexcept override { return sampleSize; }
    // Then fits the frame size to it (fitSizes 0). Refused unless positive and the
    // fitted frame size fits 16 bits.
    bool setSampleSize(Krelthorn::int16 bits) noexcept override;
    Krelthorn::int32 getSampleFormat() noexcept override { return sampleFormat; }
    // Refused unless 0, 1 or 2.
    bool setSampleFormat(Krelthorn::int32 format) noexcept override;
    Krelthorn::int16 getChannels() noexcept override { return channels; }
    // Then fits the frame size to it (fitSizes 0). Refused unless positive and the
    // fitted frame size fits 16 bits.
    bool setChannels(Krelthorn::int16 count) noexcept override;
    Krelthorn::int16 getByteOrder() noexcept override { return byteOrder; }
    void setByteOrder(Krelthorn::int16 order) noexcept override;
    float getGain() noexcept override { return gain; }
    void setGain(float value) noexcept override;
    // Up to `frames` frames of the accessor's format into `buffer`; the frames read, or
    // kAudioAccessFailed (no access stream, failed seek, no converter, failed
    // conversion), or the access stream's own negative result.
    Krelthorn::int32 read(Krelthorn::int32 frames, void* buffer) noexcept override;
    // `frames` frames of the accessor's format from `buffer` (only read); `last` ends a
    // rate conversion (its history is flushed). Without a buffer, `last` flushes only;
    // without a buffer and without `last` the unconverted length must equal `frames`,
    // else kAudioAccessLengthMismatch. The source frames written, or an error as read.
    Krelthorn::int32 write(Krelthorn::int32 frames, const void* buffer,
                           bool last) noexcept override;
    // At equal rates the position itself; else stored as trunc(frame × r) source frames
    // (r = source rate / accessor rate in single precision) and answered as
    // trunc(stored / r). Without an access stream the position is taken as it is.
    Krelthorn::int64 setPosition(Krelthorn::int64 frame) noexcept override;
    Krelthorn::int64 getPosition() noexcept override;
    // False only when rate, sample size, frame size, sample format, frame format,
    // channels and byte order equal the source's and the gain is exactly 1.0. False
    // without an access stream (there is nothing to convert).
    bool needsConversion() noexcept override;

    // --- non-virtual ---
    // Makes frame size and sample size agree. b = sample size / 8, c = channels: they
    // disagree when frame size < c × b, or when sample size < (frame size / c) × 8 and
    // the sample size is not 24 (24-bit samples in 4-byte containers are kept). Mode 0
    // then sets frame size = c × b, mode 1 sample size = frame size × 8 / c. Answers
    // false (and changes nothing) when the result would not fit 16 bits.
    bool fitSizes(int mode) noexcept;

    AudioAccessStream* getAccess() const noexcept { return access; }
    std::uint8_t getMode() const noexcept { return mode; }
    // The position in source frames, as kept.
    Krelthorn::int64 getSourcePosition() const noexcept { return position; }

private:
    void takeAccess(AudioAccessStream* newAccess);
    // Forgets staged frames of an earlier read (position or format changed, or a write).
    void dropStaged() noexcept { stagedFrames = 0; }
    // Takes the stream's format with the given byte order (the gain is kept).
    void takeStreamFormat(AudioStream& source, Krelthorn::int16 order) noexcept;
    // Sets one of frame size, sample size or channels (refused unless positive), then
    // fits the other size with `fitMode`; on a failed fit the old value is restored.
    bool setFitted(Krelthorn::int16& field, Krelthorn::int16 value, int fitMode) noexcept;
    AudioConverter* getConverter() noexcept;
    // Sets the converter up for one direction: stream to accessor when reading.
    void prepareConverter(AudioConverter& converter, bool reading) noexcept;
    bool ratesEqual(const AudioStream& source) const noexcept;
    // Source rate / accessor rate in single precision.
    float rateRatio(const AudioStream& source) const noexcept;

    Krelthorn::int32 readBody(Krelthorn::int32 frames, void* buffer);
    Krelthorn::int32 readConverted(AudioStream& source, Krelthorn::int32 frames, void* buffer);
    Krelthorn::int32 readResampled(AudioStream& source, Krelthorn::int32 frames, void* buffer);
    Krelthorn::int32 writeBody(Krelthorn::int32 frames, const void* buffer, bool last);
    // Copies `count` interleaved frames of the accessor's format from the staging block
    // into the caller's buffer in the accessor's frame layout (blocks `count` long).
    void deliverStaged(void* buffer, Krelthorn::int32 count) const noexcept;

    AudioConverter* converter = nullptr;  // owned
    AudioAccessStream* access = nullptr;
    Krelthorn::int64 position = 0;
    bool closeOnRelease = true;
    std::uint8_t mode = 0;
    float sampleRate = 44100.0F;
    Krelthorn::int16 sampleSize = 1;
    Krelthorn::int16 frameSize = 1;
    Krelthorn::int32 sampleFormat = kSampleFormatInteger;
    Krelthorn::int32 frameFormat = kFrameFormatInterleaved;
    Krelthorn::int16 channels = 1;
    Krelthorn::int16 byteOrder = 0;
    float gain = 1.0F;

    // Converted frames (interleaved, accessor format) at the start of the block that an
    // earlier read produced beyond its request; delivered first by the next read.
    AudioBuffer staging;
    Krelthorn::int32 stagedFrames = 0;
};
