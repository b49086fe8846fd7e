#pragma once
// AudioConverter: turns a block of frames in one audio format into the same frames in
// another one: sample size and kind, byte order, channel count, frame layout, sample
// rate and gain.
//
// Conversions between integer and float samples go through the program-wide
// integer/float module, rate changes through an owned ALSampleRateConverter; the rest
// (integer widths, byte swapping, channel mixing, interleaving, integer gain) is done
// here. The general path runs through scratch buffers taken once from the conversion
// block pool and kept between calls; they go back to the pool when the converter ends.
//
// The caller's source block is never written to (big-endian sources are swapped into
// scratch), and nothing is written past the target capacity the caller states: output
// that a rate change computes beyond it stays in the rate converter for the next call.
//
// Threading: one thread at a time (the owning accessor's). `convert` allocates only
// when a scratch buffer must grow and is safe on a prefetch or worker thread.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "vizo/source/audiofile/audiobuffer.h"

class ALSampleRateConverter;

class AudioConverter : public CmObject {
    CM_DECLARE_CLASS(AudioConverter, CmObject)
public:
    // Sample kinds.
    enum SampleFormat : std::int32_t {
        kUnsigned8 = 0,  // 8-bit samples with offset 128
        kSignedInt = 1,
        kFloat32 = 2,
    };
    // Frame layouts.
    enum FrameFormat : std::int32_t {
        kInterleaved = 0,
        kChannelBlocks = 1,   // one block per channel, each as long as the frame count
        kChannelBuffers = 2,  // the block is an array of one pointer per channel
    };
    enum ByteOrder : std::int16_t { kLittleEndian = 0, kBigEndian = 1 };

    // One side of a conversion, in the field order the stream and accessor describe it.
    struct Format {
        float sampleRate = 0.0f;
        std::int16_t frameSize = 0;   // bytes per frame: channels x bytes per sample
        std::int16_t sampleSize = 0;  // bits per sample: 8, 16, 24 or 32
        std::int32_t sampleFormat = 0;
        std::int16_t byteOrder = 0;
        std::int16_t channels = 0;
        std::int32_t frameFormat = 0;

        bool operator==(const Format&) const = default;
    };

    // `quality` goes to the rate converter: 0 linear interpolation, positive band-limited.
    explicit AudioConverter(std::int8_t quality);
    // Copies the formats, the gain and the quality; the copy starts with no rate
    // converter and with empty scratch buffers.
    AudioConverter(const AudioConverter& other);
    AudioConverter& operator=(const AudioConverter&) = delete;
    ~AudioConverter() override;

    // The seven format values from anything with the stream getters (`getSampleRate`,
    // `getFrameSize`, `getSampleSize`, `getSampleFormat`, `getByteOrder`,
    // `getChannels`, `getFrameFormat`): audio streams and accessors alike. A null
    // pointer leaves the format as it is.
    template <typename Stream>
    void setSourceFromStream(Stream* stream) {
        if (stream) sourceFormat = formatOf(*stream);
    }
    template <typename Stream>
    void setTargetFromStream(Stream* stream) {
        if (stream) targetFormat = formatOf(*stream);
    }
    template <typename Accessor>
    void setSourceFromAccessor(Accessor* accessor) {
        setSourceFromStream(accessor);
    }
    template <typename Accessor>
    void setTargetFromAccessor(Accessor* accessor) {
        setTargetFromStream(accessor);
    }

    void setSourceFormat(const Format& format) noexcept { sourceFormat = format; }
    void setTargetFormat(const Format& format) noexcept { targetFormat = format; }
    const Format& getSourceFormat() const noexcept { return sourceFormat; }
    const Format& getTargetFormat() const noexcept { return targetFormat; }
    void setGain(float value) noexcept { gain = value; }
    float getGain() const noexcept { return gain; }
    std::int8_t getQuality() const noexcept { return quality; }

    // Converts `frames` frames from `source` (source format) into `target` (target
    // format). On return `frames` holds the number of target frames written; it differs
    // from the input only across a rate change. `capacity` is how many target frames
    // `target` holds; across a rate change at most that many are written and the rest
    // follow on the next call (a call with 0 frames delivers them; `source` may then be
    // null), otherwise a count above the capacity is refused. `last` tells the rate
    // converter that no more input follows (it flushes its history). False for an
    // unsupported combination or a bad argument; the target is then undefined and
    // `frames` is 0. Blocks (and channel buffers) of 16- and 32-bit samples must be
    // aligned to the sample size, or the call is refused. The source is only read;
    // source and target must not overlap.
    bool convert(const void* source, void* target, std::int32_t& frames, bool last,
                 std::int32_t capacity) noexcept;

    // Largest number of target frames `convert` can give for `frames` source frames of
    // the current formats (equal to `frames` without a rate change, the flush at the end
    // of a stream and output kept back from earlier calls included): a target of this
    // size never leaves output behind.
    std::int32_t getMaxOutputFrames(std::int32_t frames) const noexcept;

private:
    template <typename Stream>
    static Format formatOf(Stream& stream) {
        Format format;
        format.sampleRate = static_cast<float>(stream.getSampleRate());
        format.frameSize = static_cast<std::int16_t>(stream.getFrameSize());
        format.sampleSize = static_cast<std::int16_t>(stream.getSampleSize());
        format.sampleFormat = static_cast<std::int32_t>(stream.getSampleFormat());
        format.byteOrder = static_cast<std::int16_t>(stream.getByteOrder());
        format.channels = static_cast<std::int16_t>(stream.getChannels());
        format.frameFormat = static_cast<std::int32_t>(stream.getFrameFormat());
        return format;
    }

    // A stage's view of audio data: where it is and what layout it has.
    struct Block;

    // The one-call paths to and from host-order float; false when none applies (nothing
    // has been written then).
    bool convertDirect(const Block& source, const Block& target, std::int32_t frames) noexcept;
    bool convertGeneral(const Block& source, const Block& target, std::int32_t& frames, bool last,
                        std::int32_t capacity) noexcept;
    bool resample(const Block& input, const Block& output, std::int32_t& frames, bool last,
                  std::int32_t capacity) noexcept;
    bool prepareRateConverter(std::int32_t channels, std::int32_t scale) noexcept;
    void* scratch(AudioBuffer& buffer, std::int64_t bytes) noexcept;
    void recycleScratch() noexcept;

    Format sourceFormat;
    Format targetFormat;
    float gain = 1.0f;
    std::int8_t quality = 0;
    ALSampleRateConverter* rateConverter = nullptr;
    std::int32_t rateScale = -1;  // sample scale of the rate converter's history and output
    AudioBuffer swapBuffer;  // byte-swapped copy of a big-endian source
    AudioBuffer interleaveBuffer;
    AudioBuffer resampleBuffer;
    AudioBuffer sizeBuffer;
    AudioBuffer channelBuffer;
    AudioBuffer deinterleaveBuffer;
    AudioBuffer stagingBuffer1;
    AudioBuffer stagingBuffer2;
};
