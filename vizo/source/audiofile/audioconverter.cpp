#include "vizo/source/audiofile/audioconverter.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "vizo/source/audiofile/alsamplerateconverter.h"
#include "vizo/source/tulvo/intfloatconverter.h"

CmClassRecord AudioConverter::classRecord("AudioConverter", &CmObject::classRecord, nullptr,
                                          static_cast<std::uint16_t>(sizeof(AudioConverter)));

struct AudioConverter::Block {
    void* data = nullptr;  // interleaved frames, the first channel block, or pointer array
    Format format;
};

namespace {

using Format = AudioConverter::Format;

// Sample kinds the stages tell apart; the byte order is handled on its own.
enum class AcvKind { unsigned8, signed8, int16, int24, int32, float32 };

AcvKind acvKindOf(const Format& format) noexcept {
    switch (format.sampleSize) {
        case 8:
            return format.sampleFormat == AudioConverter::kUnsigned8 ? AcvKind::unsigned8
                                                                     : AcvKind::signed8;
        case 16:
            return AcvKind::int16;
        case 24:
            return AcvKind::int24;
        default:
            return format.sampleFormat == AudioConverter::kFloat32 ? AcvKind::float32
                                                                   : AcvKind::int32;
    }
}

int acvBytes(const Format& format) noexcept { return format.sampleSize / 8; }

bool acvIsFloatHost(const Format& format) noexcept {
    return format.sampleSize == 32 && format.sampleFormat == AudioConverter::kFloat32 &&
           format.byteOrder == AudioConverter::kLittleEndian;
}

// Frames are packed samples: a 24-bit sample in a 4-byte container is not one of the
// layouts any stage reads, so such a format is refused instead of misread.
bool acvFormatValid(const Format& format) noexcept {
    const int size = format.sampleSize;
    if (size != 8 && size != 16 && size != 24 && size != 32) return false;
    if (format.channels < 1) return false;
    if (format.frameFormat < AudioConverter::kInterleaved ||
        format.frameFormat > AudioConverter::kChannelBuffers)
        return false;
    if (format.byteOrder != AudioConverter::kLittleEndian &&
        format.byteOrder != AudioConverter::kBigEndian)
        return false;
    if (format.sampleFormat < AudioConverter::kUnsigned8 ||
        format.sampleFormat > AudioConverter::kFloat32)
        return false;
    return format.frameSize == format.channels * (size / 8);
}

// Sample storage of channel `channel` of a planar block (`frames` long per channel).
unsigned char* acvChannel(void* data, const Format& format, std::int32_t frames,
                          int channel) noexcept {
    if (format.frameFormat == AudioConverter::kChannelBuffers)
        return static_cast<unsigned char*>(static_cast<void**>(data)[channel]);
    return static_cast<unsigned char*>(data) +
           static_cast<std::int64_t>(channel) * frames * acvBytes(format);
}

// Calls fn(samples, count) for each contiguous run of samples of a block: the whole block,
// or one run per channel buffer.
template <typename Fn>
void acvForEachRun(void* data, const Format& format, std::int32_t frames, Fn fn) noexcept {
    if (format.frameFormat == AudioConverter::kChannelBuffers && format.channels > 1) {
        for (int channel = 0; channel < format.channels; ++channel)
            fn(acvChannel(data, format, frames, channel), frames);
    } else {
        fn(static_cast<unsigned char*>(data), format.channels * frames);
    }
}

// Like acvForEachRun for two blocks of the same layout whose runs match one to one:
// calls fn(sourceRun, targetRun, count).
template <typename Fn>
void acvForEachRunPair(void* source, const Format& sf, void* target, const Format& tf,
                       std::int32_t frames, Fn fn) noexcept {
    if (sf.frameFormat == AudioConverter::kChannelBuffers && sf.channels > 1) {
        for (int channel = 0; channel < sf.channels; ++channel)
            fn(acvChannel(source, sf, frames, channel), acvChannel(target, tf, frames, channel),
               frames);
    } else {
        fn(static_cast<unsigned char*>(source), static_cast<unsigned char*>(target),
           sf.channels * frames);
    }
}

// Reverses the bytes of each sample; `in` may equal `out`.
void acvSwap(const unsigned char* in, unsigned char* out, std::int32_t count, int bytes) noexcept {
    switch (bytes) {
        case 2:
            for (std::int32_t i = 0; i < count; ++i, in += 2, out += 2) {
                const unsigned char b0 = in[0];
                out[0] = in[1];
                out[1] = b0;
            }
            break;
        case 3:
            for (std::int32_t i = 0; i < count; ++i, in += 3, out += 3) {
                const unsigned char b0 = in[0];
                out[1] = in[1];
                out[0] = in[2];
                out[2] = b0;
            }
            break;
        case 4:
            for (std::int32_t i = 0; i < count; ++i, in += 4, out += 4) {
                const unsigned char b0 = in[0];
                const unsigned char b1 = in[1];
                out[0] = in[3];
                out[1] = in[2];
                out[2] = b1;
                out[3] = b0;
            }
            break;
        default:
            if (in != out) std::memcpy(out, in, static_cast<std::size_t>(count));
            break;
    }
}

std::int32_t acvRead24(const unsigned char* p) noexcept {
    // Sign comes from the top byte; assembled unsigned to stay clear of shifting negatives.
    const std::uint32_t bits = (static_cast<std::uint32_t>(p[0]) << 8) |
                               (static_cast<std::uint32_t>(p[1]) << 16) |
                               (static_cast<std::uint32_t>(p[2]) << 24);
    return static_cast<std::int32_t>(bits) / 256;
}

// The upper three bytes of a 32-bit value, stored low byte first.
void acvStoreUpper24(unsigned char* p, std::int32_t value) noexcept {
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    p[0] = static_cast<unsigned char>(bits >> 8);
    p[1] = static_cast<unsigned char>(bits >> 16);
    p[2] = static_cast<unsigned char>(bits >> 24);
}

// Truncates toward zero and limits to [low, high]; not-a-number gives 0.
template <typename T>
T acvSaturate(double value, double low, double high) noexcept {
    if (std::isnan(value)) return T(0);
    if (value >= high) return static_cast<T>(high);
    if (value <= low) return static_cast<T>(low);
    return static_cast<T>(value);
}

template <typename T>
T acvLoad(const unsigned char* p) noexcept {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <typename T>
void acvStore(unsigned char* p, T value) noexcept {
    std::memcpy(p, &value, sizeof value);
}

// ---- sample size and kind (count samples, layout kept) ----

int acvKindBytes(AcvKind kind) noexcept {
    switch (kind) {
        case AcvKind::unsigned8:
        case AcvKind::signed8:
            return 1;
        case AcvKind::int16:
            return 2;
        case AcvKind::int24:
            return 3;
        default:
            return 4;
    }
}

// Integer width changes: the upper bytes carry over (narrowing truncates, no rounding or
// dither) and the lower bytes of a wider sample are zero; the two 8-bit kinds differ by
// the top bit. Samples are little-endian, so the upper bytes are the last ones.
void acvResizeInteger(const unsigned char* in, AcvKind from, unsigned char* out, AcvKind to,
                      std::int32_t count) noexcept {
    const int inBytes = acvKindBytes(from);
    const int outBytes = acvKindBytes(to);
    const int kept = inBytes < outBytes ? inBytes : outBytes;
    const unsigned char flip =
        (from == AcvKind::unsigned8) != (to == AcvKind::unsigned8) ? 0x80 : 0x00;
    for (std::int32_t i = 0; i < count; ++i, in += inBytes, out += outBytes) {
        for (int b = 0; b < outBytes - kept; ++b)
            out[b] = 0;
        for (int b = 1; b <= kept; ++b)
            out[outBytes - b] = in[inBytes - b];
        out[outBytes - 1] ^= flip;
    }
}

bool acvConvertSize(const unsigned char* in, AcvKind from, unsigned char* out, AcvKind to,
                    std::int32_t count) noexcept {
    IntFloatConverter& module = getIntFloatConverter();
    if (from != AcvKind::float32 && to != AcvKind::float32) {
        // Integer samples are never widened to 32 bits.
        if (to == AcvKind::int32) return false;
        acvResizeInteger(in, from, out, to, count);
        return true;
    }
    if (to == AcvKind::float32) {
        float* floatOut = reinterpret_cast<float*>(out);
        switch (from) {
            case AcvKind::unsigned8:
                module.uint8ToFloat(in, floatOut, count, 1.0f);
                return true;
            case AcvKind::signed8:
                module.int8ToFloat(in, floatOut, count, 1.0f);
                return true;
            case AcvKind::int16:
                module.int16ToFloat(in, floatOut, count, 1.0f);
                return true;
            case AcvKind::int24:
                module.int24ToFloat(in, floatOut, count, 1.0f);
                return true;
            case AcvKind::int32:
                module.int32ToFloat(in, floatOut, count, 1.0f, 0);
                return true;
            case AcvKind::float32:
                return false;
        }
        return false;
    }
    // The converter's own gain is applied later, on the target samples.
    float* floatIn = reinterpret_cast<float*>(const_cast<unsigned char*>(in));
    switch (to) {
        case AcvKind::unsigned8:
            module.floatToUInt8(floatIn, out, count, 1.0f, 0.0f, -1.0f, false);
            return true;
        case AcvKind::signed8:
            module.floatToInt8(floatIn, out, count, 1.0f, 0.0f, -1.0f, false);
            return true;
        case AcvKind::int16:
            module.floatToInt16(floatIn, out, count, 1.0f, 0.0f, -1.0f, false);
            return true;
        case AcvKind::int24:
            module.floatToInt24(floatIn, out, count, 1.0f, 0.0f, -1.0f, false);
            return true;
        case AcvKind::int32:
            module.floatToInt32(floatIn, out, count, 1.0f, 0.0f, -1.0f, false, 0);
            return true;
        case AcvKind::float32:
            return false;
    }
    return false;
}

// ---- channel count (interleaved frames) ----

// Repeats, copies or averages per frame; integer means are truncated toward zero. Samples
// are moved by value copies: a caller's block need not be aligned for T.
template <typename T>
void acvMixChannels(const unsigned char* in, unsigned char* out, std::int32_t frames,
                    int inChannels, int outChannels) noexcept {
    constexpr int kSize = sizeof(T);
    const bool integer = std::numeric_limits<T>::is_integer;
    auto sample = [&](int channel) { return acvLoad<T>(in + channel * kSize); };
    auto put = [&](T value) {
        acvStore(out, value);
        out += kSize;
    };
    for (std::int32_t frame = 0; frame < frames; ++frame, in += inChannels * kSize) {
        if (outChannels >= inChannels && outChannels % inChannels == 0) {
            const int repeat = outChannels / inChannels;
            for (int c = 0; c < inChannels; ++c)
                for (int r = 0; r < repeat; ++r)
                    put(sample(c));
        } else if (outChannels > inChannels) {
            for (int c = 0; c < inChannels; ++c)
                put(sample(c));
            for (int c = inChannels; c < outChannels; ++c)
                put(sample(inChannels - 1));
        } else if (inChannels % outChannels != 0) {
            for (int c = 0; c < outChannels; ++c)
                put(sample(c));
        } else {
            const int group = inChannels / outChannels;
            const double scale = 1.0 / group;
            for (int c = 0; c < outChannels; ++c) {
                double sum = 0.0;
                for (int k = 0; k < group; ++k)
                    sum += static_cast<double>(sample(c * group + k));
                const double mean = sum * scale;
                put(integer ? static_cast<T>(std::trunc(mean)) : static_cast<T>(mean));
            }
        }
    }
}

// 24-bit: only whole multiples. The mean is formed at 32-bit resolution, rounded half away
// from zero, and its upper three bytes are kept.
bool acvMixChannels24(const unsigned char* in, unsigned char* out, std::int32_t frames,
                      int inChannels, int outChannels) noexcept {
    if (outChannels >= inChannels && outChannels % inChannels == 0) {
        const int repeat = outChannels / inChannels;
        for (std::int32_t frame = 0; frame < frames; ++frame, in += 3 * inChannels)
            for (int c = 0; c < inChannels; ++c)
                for (int r = 0; r < repeat; ++r, out += 3)
                    std::memcpy(out, in + 3 * c, 3);
        return true;
    }
    if (outChannels < inChannels && inChannels % outChannels == 0) {
        const int group = inChannels / outChannels;
        const double scale = 1.0 / group;
        for (std::int32_t frame = 0; frame < frames; ++frame, in += 3 * inChannels) {
            for (int c = 0; c < outChannels; ++c, out += 3) {
                double sum = 0.0;
                for (int k = 0; k < group; ++k)
                    sum += acvRead24(in + 3 * (c * group + k)) / 8388608.0;
                const double value = sum * scale * 2147483648.0;
                std::int32_t rounded;
                if (value >= 2147483648.0)
                    rounded = 0x7FFFFF00;
                else if (value < -2147483648.0)
                    rounded = std::numeric_limits<std::int32_t>::min();
                else
                    rounded = static_cast<std::int32_t>(value >= 0.0 ? std::floor(value + 0.5)
                                                                     : std::ceil(value - 0.5));
                acvStoreUpper24(out, rounded);
            }
        }
        return true;
    }
    return false;
}

bool acvMix(const unsigned char* in, unsigned char* out, AcvKind kind, std::int32_t frames,
            int inChannels, int outChannels) noexcept {
    switch (kind) {
        case AcvKind::unsigned8:
            acvMixChannels<std::uint8_t>(in, out, frames, inChannels, outChannels);
            return true;
        case AcvKind::signed8:
            acvMixChannels<std::int8_t>(in, out, frames, inChannels, outChannels);
            return true;
        case AcvKind::int16:
            acvMixChannels<std::int16_t>(in, out, frames, inChannels, outChannels);
            return true;
        case AcvKind::int24:
            return acvMixChannels24(in, out, frames, inChannels, outChannels);
        case AcvKind::int32:
            acvMixChannels<std::int32_t>(in, out, frames, inChannels, outChannels);
            return true;
        case AcvKind::float32:
            acvMixChannels<float>(in, out, frames, inChannels, outChannels);
            return true;
    }
    return false;
}

// ---- gain on the target (count samples, in place) ----

// Integer samples saturate at their range instead of wrapping.
void acvApplyGain(unsigned char* p, AcvKind kind, std::int32_t count, float gain) noexcept {
    const double g = gain;
    switch (kind) {
        case AcvKind::signed8:
            for (std::int32_t i = 0; i < count; ++i) {
                const double v = static_cast<std::int8_t>(p[i]) * g;
                p[i] = static_cast<unsigned char>(acvSaturate<std::int8_t>(v, -128.0, 127.0));
            }
            break;
        case AcvKind::unsigned8:
            for (std::int32_t i = 0; i < count; ++i) {
                // Centred first, so a gain that gives not-a-number keeps silence at 128.
                const double v = (p[i] - 128) * g;
                p[i] = static_cast<unsigned char>(acvSaturate<int>(v, -128.0, 127.0) + 128);
            }
            break;
        case AcvKind::int16:
            for (std::int32_t i = 0; i < count; ++i, p += 2) {
                const double v = acvLoad<std::int16_t>(p) * g;
                acvStore(p, acvSaturate<std::int16_t>(v, -32768.0, 32767.0));
            }
            break;
        case AcvKind::int24:
            // The three bytes are the upper part of a 32-bit value, scaled in single
            // precision.
            for (std::int32_t i = 0; i < count; ++i, p += 3) {
                const float v = static_cast<float>(acvRead24(p) * 256) * gain;
                acvStoreUpper24(p, acvSaturate<std::int32_t>(v, -2147483648.0, 2147483647.0));
            }
            break;
        case AcvKind::int32:
            for (std::int32_t i = 0; i < count; ++i, p += 4) {
                const double v = acvLoad<std::int32_t>(p) * g;
                acvStore(p, acvSaturate<std::int32_t>(v, -2147483648.0, 2147483647.0));
            }
            break;
        case AcvKind::float32:
            for (std::int32_t i = 0; i < count; ++i, p += 4)
                acvStore(p, acvLoad<float>(p) * gain);
            break;
    }
}

// ---- interleaving ----

// Sample-sized copies through a fixed-width type, so the loops need no byte-count calls.
template <typename T>
void acvInterleaveAs(const AudioConverter::Format& format, void* blocks, std::int32_t frames,
                     unsigned char* out) noexcept {
    const int channels = format.channels;
    for (int channel = 0; channel < channels; ++channel) {
        const unsigned char* in = acvChannel(blocks, format, frames, channel);
        unsigned char* o = out + channel * sizeof(T);
        for (std::int32_t i = 0; i < frames; ++i, in += sizeof(T), o += channels * sizeof(T))
            acvStore(o, acvLoad<T>(in));
    }
}

template <typename T>
void acvDeinterleaveAs(const unsigned char* in, const AudioConverter::Format& format, void* blocks,
                       std::int32_t frames) noexcept {
    const int channels = format.channels;
    for (int channel = 0; channel < channels; ++channel) {
        const unsigned char* i0 = in + channel * sizeof(T);
        unsigned char* o = acvChannel(blocks, format, frames, channel);
        for (std::int32_t i = 0; i < frames; ++i, i0 += channels * sizeof(T), o += sizeof(T))
            acvStore(o, acvLoad<T>(i0));
    }
}

// 8-, 16- and 32-bit samples; false for 24-bit, which has no interleaving.
bool acvInterleave(const AudioConverter::Format& format, void* blocks, std::int32_t frames,
                   unsigned char* out) noexcept {
    switch (format.sampleSize) {
        case 8:
            acvInterleaveAs<std::uint8_t>(format, blocks, frames, out);
            return true;
        case 16:
            acvInterleaveAs<std::uint16_t>(format, blocks, frames, out);
            return true;
        case 32:
            acvInterleaveAs<std::uint32_t>(format, blocks, frames, out);
            return true;
        default:
            return false;
    }
}

bool acvDeinterleave(const unsigned char* in, const AudioConverter::Format& format, void* blocks,
                     std::int32_t frames) noexcept {
    switch (format.sampleSize) {
        case 8:
            acvDeinterleaveAs<std::uint8_t>(in, format, blocks, frames);
            return true;
        case 16:
            acvDeinterleaveAs<std::uint16_t>(in, format, blocks, frames);
            return true;
        case 32:
            acvDeinterleaveAs<std::uint32_t>(in, format, blocks, frames);
            return true;
        default:
            return false;
    }
}

// Bit flip between the two 8-bit kinds, for the rate converter's unsigned routine.
void acvFlip8(const unsigned char* in, unsigned char* out, std::int64_t count) noexcept {
    for (std::int64_t i = 0; i < count; ++i)
        out[i] = static_cast<unsigned char>(in[i] ^ 0x80);
}

// Pointers of a block that are needed before anything is read or written there.
bool acvPointersValid(void* data, const Format& format) noexcept {
    if (!data) return false;
    if (format.frameFormat != AudioConverter::kChannelBuffers) return true;
    void** channels = static_cast<void**>(data);
    for (int c = 0; c < format.channels; ++c)
        if (!channels[c]) return false;
    return true;
}

// 16- and 32-bit samples are loaded and stored as typed values (by the rate converter and
// the integer/float module), which needs their natural alignment.
bool acvAligned(const void* data, const Format& format) noexcept {
    const int bytes = acvBytes(format);
    if (bytes != 2 && bytes != 4) return true;
    const auto aligned = [bytes](const void* p) {
        return reinterpret_cast<std::uintptr_t>(p) % static_cast<std::uintptr_t>(bytes) == 0;
    };
    if (format.frameFormat == AudioConverter::kChannelBuffers && format.channels > 1) {
        void* const* channels = static_cast<void* const*>(data);
        for (int c = 0; c < format.channels; ++c)
            if (!aligned(channels[c])) return false;
        return true;
    }
    return aligned(data);
}

alignas(16) unsigned char acvNoInput[16];

}  // namespace

AudioConverter::AudioConverter(std::int8_t quality) : quality(quality) {}

AudioConverter::AudioConverter(const AudioConverter& other)
    : CmObject(other),
      sourceFormat(other.sourceFormat),
      targetFormat(other.targetFormat),
      gain(other.gain),
      quality(other.quality) {}

AudioConverter::~AudioConverter() {
    recycleScratch();
    releaseAndClear(rateConverter);
}

void AudioConverter::recycleScratch() noexcept {
    AudioBufferPool& pool = getConversionBlockPool();
    for (AudioBuffer* buffer :
         {&swapBuffer, &interleaveBuffer, &resampleBuffer, &sizeBuffer, &channelBuffer,
          &deinterleaveBuffer, &stagingBuffer1, &stagingBuffer2})
        pool.recycle(*buffer);
}

void* AudioConverter::scratch(AudioBuffer& buffer, std::int64_t bytes) noexcept {
    // A zero-length stage still needs a valid address.
    if (bytes < 16) bytes = 16;
    if (bytes > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    getConversionBlockPool().acquire(buffer, static_cast<std::uint32_t>(bytes));
    return buffer.getSize() >= bytes ? buffer.getData() : nullptr;
}

std::int32_t AudioConverter::getMaxOutputFrames(std::int32_t frames) const noexcept {
    if (sourceFormat.sampleRate == targetFormat.sampleRate) return frames;
    std::int64_t most = ALSampleRateConverter::getMaxOutputFrames(frames, sourceFormat.sampleRate,
                                                                  targetFormat.sampleRate, quality);
    if (rateConverter) most += rateConverter->getPendingFrames();
    const std::int64_t limit = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(most < limit ? most : limit);
}

bool AudioConverter::convert(const void* source, void* target, std::int32_t& frames, bool last,
                             std::int32_t capacity) noexcept {
    const std::int32_t requested = frames;
    frames = 0;
    if (requested < 0 || capacity < 0 || !target) return false;
    if (!acvFormatValid(sourceFormat) || !acvFormatValid(targetFormat)) return false;
    // Sample counts must fit the module's 32-bit counts.
    constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
    const std::int64_t longest = requested > capacity ? requested : capacity;
    if (longest * sourceFormat.channels > kMost || longest * targetFormat.channels > kMost)
        return false;

    const bool rateDiffers = !(sourceFormat.sampleRate == targetFormat.sampleRate);
    // Across a rate change an empty call still delivers output kept back earlier.
    if (requested == 0 && !rateDiffers) return true;
    if (!rateDiffers && requested > capacity) return false;

    Block in;
    in.format = sourceFormat;
    if (requested == 0) {
        // Nothing is read: any address and layout will do.
        in.data = acvNoInput;
        in.format.frameFormat = kInterleaved;
    } else {
        in.data = const_cast<void*>(source);
        if (!acvPointersValid(in.data, in.format)) return false;
    }
    Block out;
    out.data = target;
    out.format = targetFormat;
    if (!acvPointersValid(out.data, out.format)) return false;

    // A mono block has one layout whatever its frame format says.
    if (in.format.channels == 1) {
        if (in.format.frameFormat == kChannelBuffers) in.data = *static_cast<void**>(in.data);
        in.format.frameFormat = kInterleaved;
    }
    if (out.format.channels == 1) {
        if (out.format.frameFormat == kChannelBuffers) out.data = *static_cast<void**>(out.data);
        out.format.frameFormat = kInterleaved;
    }

    if (!acvAligned(in.data, in.format) || !acvAligned(out.data, out.format)) return false;

    if (!rateDiffers && convertDirect(in, out, requested)) {
        frames = requested;
        return true;
    }
    std::int32_t count = requested;
    if (!convertGeneral(in, out, count, last, capacity)) return false;
    frames = count;
    return true;
}

bool AudioConverter::convertDirect(const Block& in, const Block& out,
                                   std::int32_t frames) noexcept {
    IntFloatConverter& module = getIntFloatConverter();
    const Format& sf = in.format;
    const Format& tf = out.format;
    const bool sameLayout = sf.channels == tf.channels && sf.frameFormat == tf.frameFormat;
    const bool swapped = sf.byteOrder == kBigEndian;

    if (acvIsFloatHost(tf)) {
        if (sameLayout) {
            const AcvKind kind = acvKindOf(sf);
            const auto toFloat = [&](const void* src, unsigned char* target, std::int32_t count) {
                float* dst = reinterpret_cast<float*>(target);
                switch (kind) {
                    case AcvKind::signed8:
                        module.int8ToFloat(src, dst, count, gain);
                        break;
                    case AcvKind::unsigned8:
                        module.uint8ToFloat(src, dst, count, gain);
                        break;
                    case AcvKind::int16:
                        if (swapped)
                            module.int16BEToFloat(src, dst, count, gain);
                        else
                            module.int16ToFloat(src, dst, count, gain);
                        break;
                    case AcvKind::int24:
                        if (swapped)
                            module.int24BEToFloat(src, dst, count, gain);
                        else
                            module.int24ToFloat(src, dst, count, gain);
                        break;
                    case AcvKind::int32:
                        if (swapped)
                            module.int32BEToFloat(src, dst, count, gain, 0);
                        else
                            module.int32ToFloat(src, dst, count, gain, 0);
                        break;
                    case AcvKind::float32:
                        if (swapped)
                            module.floatBEToFloat(src, dst, count, gain);
                        else
                            module.floatToFloat(src, dst, count, gain);
                        break;
                }
            };
            acvForEachRunPair(in.data, sf, out.data, tf, frames, toFloat);
            return true;
        }
        if (sf.channels == 2 && sf.frameFormat == kInterleaved && tf.channels == 2 &&
            tf.frameFormat != kInterleaved) {
            float* left = reinterpret_cast<float*>(acvChannel(out.data, tf, frames, 0));
            float* right = reinterpret_cast<float*>(acvChannel(out.data, tf, frames, 1));
            switch (acvKindOf(sf)) {
                case AcvKind::signed8:
                    module.int8StereoToFloat(in.data, left, right, frames, gain, gain);
                    return true;
                case AcvKind::unsigned8:
                    module.uint8StereoToFloat(in.data, left, right, frames, gain, gain);
                    return true;
                case AcvKind::int16:
                    if (swapped)
                        module.int16BEStereoToFloat(in.data, left, right, frames, gain, gain);
                    else
                        module.int16StereoToFloat(in.data, left, right, frames, gain, gain);
                    return true;
                case AcvKind::int24:
                    if (swapped)
                        module.int24BEStereoToFloat(in.data, left, right, frames, gain, gain);
                    else
                        module.int24StereoToFloat(in.data, left, right, frames, gain, gain);
                    return true;
                case AcvKind::float32:
                    if (swapped)
                        module.floatBEStereoToFloat(in.data, left, right, frames, gain, gain);
                    else
                        module.floatStereoToFloat(in.data, left, right, frames, gain, gain);
                    return true;
                case AcvKind::int32:
                    return false;
            }
        }
        return false;
    }

    if (!acvIsFloatHost(sf)) return false;
    const AcvKind kind = acvKindOf(tf);
    const bool swap = tf.byteOrder == kBigEndian;
    // The module scales the unsigned offset together with the gain, which would move
    // silence away from 128; such gains take the general path, which centres first.
    if (kind == AcvKind::unsigned8 && gain != 1.0f) return false;
    if (sameLayout) {
        acvForEachRunPair(
            in.data, sf, out.data, tf, frames,
            [&](unsigned char* source, void* dst, std::int32_t count) {
                float* src = reinterpret_cast<float*>(source);
                switch (kind) {
                    case AcvKind::signed8:
                        module.floatToInt8(src, dst, count, gain, 0.0f, -1.0f, false);
                        break;
                    case AcvKind::unsigned8:
                        module.floatToUInt8(src, dst, count, gain, 0.0f, -1.0f, false);
                        break;
                    case AcvKind::int16:
                        if (swap)
                            module.floatToInt16BE(src, dst, count, gain, 0.0f, -1.0f, false);
                        else
                            module.floatToInt16(src, dst, count, gain, 0.0f, -1.0f, false);
                        break;
                    case AcvKind::int24:
                        if (swap)
                            module.floatToInt24BE(src, dst, count, gain, 0.0f, -1.0f, false);
                        else
                            module.floatToInt24(src, dst, count, gain, 0.0f, -1.0f, false);
                        break;
                    case AcvKind::int32:
                        if (swap)
                            module.floatToInt32BE(src, dst, count, gain, 0.0f, -1.0f, false, 0);
                        else
                            module.floatToInt32(src, dst, count, gain, 0.0f, -1.0f, false, 0);
                        break;
                    case AcvKind::float32:  // only the byte-swapped form gets here
                        module.floatToFloatBERamp(src, dst, count, gain, 0.0f, -1.0f, false);
                        break;
                }
            });
        return true;
    }
    if (sf.channels == 2 && sf.frameFormat != kInterleaved && tf.channels == 2 &&
        tf.frameFormat == kInterleaved) {
        float* left = reinterpret_cast<float*>(acvChannel(in.data, sf, frames, 0));
        float* right = reinterpret_cast<float*>(acvChannel(in.data, sf, frames, 1));
        void* dst = out.data;
        switch (kind) {
            case AcvKind::signed8:
                module.floatPairToInt8Interleaved(left, right, dst, frames, gain, gain, 0.0f, 0.0f,
                                                  nullptr, nullptr, false);
                return true;
            case AcvKind::unsigned8:
                module.floatPairToUInt8Interleaved(left, right, dst, frames, gain, gain, 0.0f, 0.0f,
                                                   nullptr, nullptr, false);
                return true;
            case AcvKind::int16:
                if (swap)
                    module.floatPairToInt16BEInterleaved(left, right, dst, frames, gain, gain, 0.0f,
                                                         0.0f, nullptr, nullptr, false);
                else
                    module.floatPairToInt16Interleaved(left, right, dst, frames, gain, gain, 0.0f,
                                                       0.0f, nullptr, nullptr, false);
                return true;
            case AcvKind::int24:
                if (swap)
                    module.floatPairToInt24BEInterleaved(left, right, dst, frames, gain, gain, 0.0f,
                                                         0.0f, nullptr, nullptr, false);
                else
                    module.floatPairToInt24Interleaved(left, right, dst, frames, gain, gain, 0.0f,
                                                       0.0f, nullptr, nullptr, false);
                return true;
            case AcvKind::float32:
                module.floatPairToFloatBEInterleaved(left, right, dst, frames, gain, gain, 0.0f,
                                                     0.0f, nullptr, nullptr, false);
                return true;
            case AcvKind::int32:
                return false;
        }
    }
    return false;
}

bool AudioConverter::convertGeneral(const Block& source, const Block& target, std::int32_t& frames,
                                    bool last, std::int32_t capacity) noexcept {
    const Format& sf = source.format;
    const Format& tf = target.format;
    bool rate = !(sf.sampleRate == tf.sampleRate);
    // Both sizes and kinds: 32-bit float and 32-bit integer need a conversion too.
    const bool size = acvKindOf(sf) != acvKindOf(tf);
    const bool channels = sf.channels != tf.channels;
    bool interleave = sf.channels > 1 && sf.frameFormat != kInterleaved;
    bool deinterleave = tf.channels > 1 && tf.frameFormat != kInterleaved;
    // Matching channel blocks pass through the per-sample stages as they are; separate
    // channel buffers are gathered and scattered again.
    if (sf.channels > 1 && !channels && !rate && sf.frameFormat == tf.frameFormat &&
        sf.frameFormat == kChannelBlocks)
        interleave = deinterleave = false;
    // 24-bit samples have no interleaving.
    if ((interleave && sf.sampleSize == 24) || (deinterleave && tf.sampleSize == 24)) return false;
    const bool rateEarly =
        rate && (sf.sampleRate > tf.sampleRate || (tf.sampleSize == 24 && sf.sampleSize != 24));

    Block cur = source;
    std::int32_t n = frames;
    bool written = false;

    // 1. A big-endian source is swapped into scratch; the caller's block stays as it is.
    if (sf.byteOrder == kBigEndian && sf.sampleSize > 8) {
        const bool followed = interleave || rate || size || channels || deinterleave;
        unsigned char* out = static_cast<unsigned char*>(
            followed ? scratch(swapBuffer, static_cast<std::int64_t>(sf.frameSize) * n)
                     : target.data);
        if (!out) return false;
        const int bytes = acvBytes(sf);
        if (sf.frameFormat == kChannelBuffers && sf.channels > 1) {
            // Gathered into one run of channel blocks.
            for (int c = 0; c < sf.channels; ++c)
                acvSwap(acvChannel(cur.data, sf, n, c),
                        out + static_cast<std::int64_t>(c) * n * bytes, n, bytes);
            cur.format.frameFormat = kChannelBlocks;
        } else {
            acvSwap(static_cast<const unsigned char*>(cur.data), out, sf.channels * n, bytes);
        }
        cur.data = out;
        cur.format.byteOrder = kLittleEndian;
        written = !followed;
    }

    // 2. Channel blocks or buffers to interleaved frames.
    if (interleave) {
        const bool followed = rate || size || channels || deinterleave;
        unsigned char* out = static_cast<unsigned char*>(
            followed ? scratch(interleaveBuffer, static_cast<std::int64_t>(sf.frameSize) * n)
                     : target.data);
        if (!out) return false;
        if (!acvInterleave(cur.format, cur.data, n, out)) return false;
        cur.data = out;
        cur.format.frameFormat = kInterleaved;
    }

    // 3. Downsampling, or upsampling into a 24-bit target, happens in the source format.
    if (rateEarly) {
        const bool followed = size || channels || deinterleave;
        void* out = followed ? scratch(resampleBuffer,
                                       static_cast<std::int64_t>(cur.format.frameSize) * capacity)
                             : target.data;
        if (!out) return false;
        Block next;
        next.data = out;
        next.format = cur.format;
        next.format.sampleRate = tf.sampleRate;
        if (!resample(cur, next, n, last, capacity)) return false;
        cur = next;
        rate = false;
    }

    // 4. Sample size and kind.
    if (size) {
        const bool followed = channels || rate || deinterleave;
        const std::int64_t count = static_cast<std::int64_t>(cur.format.channels) * n;
        unsigned char* out = static_cast<unsigned char*>(
            followed ? scratch(sizeBuffer, acvBytes(tf) * count) : target.data);
        if (!out) return false;
        if (!acvConvertSize(static_cast<const unsigned char*>(cur.data), acvKindOf(cur.format), out,
                            acvKindOf(tf), static_cast<std::int32_t>(count)))
            return false;
        cur.data = out;
        cur.format.sampleSize = tf.sampleSize;
        cur.format.sampleFormat = tf.sampleFormat;
        cur.format.frameSize = static_cast<std::int16_t>(cur.format.channels * acvBytes(tf));
    }

    // 5. Channel count, on interleaved frames of the target's sample kind.
    if (channels) {
        const bool followed = rate || deinterleave;
        unsigned char* out = static_cast<unsigned char*>(
            followed ? scratch(channelBuffer, static_cast<std::int64_t>(tf.frameSize) * n)
                     : target.data);
        if (!out) return false;
        if (!acvMix(static_cast<const unsigned char*>(cur.data), out, acvKindOf(tf), n,
                    cur.format.channels, tf.channels))
            return false;
        cur.data = out;
        cur.format.channels = tf.channels;
        cur.format.frameSize = tf.frameSize;
    }

    // 6. Upsampling in the target format.
    if (rate) {
        void* out = deinterleave ? scratch(resampleBuffer,
                                           static_cast<std::int64_t>(tf.frameSize) * capacity)
                                 : target.data;
        if (!out) return false;
        Block next;
        next.data = out;
        next.format = cur.format;
        next.format.sampleRate = tf.sampleRate;
        if (!resample(cur, next, n, last, capacity)) return false;
        cur = next;
    }

    // 7. Interleaved frames to the target's channel blocks or buffers.
    if (deinterleave) {
        if (!acvDeinterleave(static_cast<const unsigned char*>(cur.data), tf, target.data, n))
            return false;
    }

    // 8. Nothing else to do: a plain copy.
    const bool anyStage = interleave || rateEarly || rate || size || channels || deinterleave;
    if (!anyStage && !written)
        std::memmove(target.data, cur.data, static_cast<std::size_t>(tf.frameSize) * n);

    // 9. Gain, on the target samples.
    if (gain != 1.0f) {
        const AcvKind kind = acvKindOf(tf);
        const float g = gain;
        acvForEachRun(target.data, tf, n, [&](unsigned char* run, std::int32_t count) {
            acvApplyGain(run, kind, count, g);
        });
    }

    // 10. Big-endian target.
    if (tf.byteOrder == kBigEndian && tf.sampleSize > 8) {
        const int bytes = acvBytes(tf);
        acvForEachRun(target.data, tf, n, [&](unsigned char* run, std::int32_t count) {
            acvSwap(run, run, count, bytes);
        });
    }
    frames = n;
    return true;
}

bool AudioConverter::prepareRateConverter(std::int32_t channels, std::int32_t scale) noexcept {
    const double from = sourceFormat.sampleRate;
    const double to = targetFormat.sampleRate;
    // Outside this range the rate converter is disabled and would silently give nothing.
    if (!(from > 0.0 && to > 0.0)) return false;
    const double ratio = from / to;
    if (!(ratio >= 0.01 && ratio <= 100.0)) return false;
    if (!rateConverter) {
        rateConverter = new (std::nothrow) ALSampleRateConverter(1, 44100.0, 48000.0, quality);
        if (!rateConverter) return false;
    }
    if (rateConverter->getChannels() != channels) {
        rateConverter->setChannels(channels);
    } else if (scale != rateScale) {
        // History and kept frames of another sample scale (8-bit, 16-bit or float) would
        // be read as this one's: a new stream starts.
        rateConverter->reset();
    }
    rateScale = scale;
    if (rateConverter->getSourceRate() != from || rateConverter->getDestinationRate() != to)
        rateConverter->setRates(from, to);
    return true;
}

bool AudioConverter::resample(const Block& input, const Block& output, std::int32_t& frames,
                              bool last, std::int32_t capacity) noexcept {
    const Format& format = input.format;
    const int channels = format.channels;
    // 8-bit samples run unsigned, 16-bit ones as they are, the rest as float.
    const AcvKind kind = acvKindOf(format);
    const std::int32_t scale = kind == AcvKind::unsigned8 || kind == AcvKind::signed8 ? 8
                               : kind == AcvKind::int16                               ? 16
                                                                                      : 32;
    if (!prepareRateConverter(channels, scale)) return false;
    ALSampleRateConverter& converter = *rateConverter;
    const std::int32_t n = frames;
    std::int32_t produced = 0;
    switch (acvKindOf(format)) {
        case AcvKind::unsigned8:
            // The 8-bit routine handles one or two channels only.
            if (channels > 2) return false;
            produced =
                converter.convert8(static_cast<const std::uint8_t*>(input.data),
                                   static_cast<std::uint8_t*>(output.data), n, channels, capacity);
            break;
        case AcvKind::signed8: {
            if (channels > 2) return false;
            auto* staging = static_cast<unsigned char*>(
                scratch(stagingBuffer1, static_cast<std::int64_t>(channels) * n));
            if (!staging) return false;
            acvFlip8(static_cast<const unsigned char*>(input.data), staging,
                     static_cast<std::int64_t>(channels) * n);
            auto* out = static_cast<std::uint8_t*>(output.data);
            produced = converter.convert8(staging, out, n, channels, capacity);
            acvFlip8(out, out, static_cast<std::int64_t>(channels) * produced);
            break;
        }
        case AcvKind::int16:
            // Linear 16-bit conversion handles one or two channels only.
            if (quality <= 0 && channels > 2) return false;
            produced = converter.convert16(static_cast<const std::int16_t*>(input.data),
                                           static_cast<std::int16_t*>(output.data), n, channels,
                                           last, capacity);
            break;
        case AcvKind::int24:
        case AcvKind::int32: {
            // Through float staging buffers, the second sized for the capacity.
            IntFloatConverter& module = getIntFloatConverter();
            const std::int64_t samplesIn = static_cast<std::int64_t>(channels) * n;
            const std::int64_t samplesOut = static_cast<std::int64_t>(channels) * capacity;
            auto* in = static_cast<float*>(scratch(stagingBuffer1, 4 * samplesIn));
            auto* out = static_cast<float*>(scratch(stagingBuffer2, 4 * samplesOut));
            if (!in || !out) return false;
            const bool wide = acvKindOf(format) == AcvKind::int32;
            if (wide)
                module.int32ToFloat(input.data, in, static_cast<std::int32_t>(samplesIn), 1.0f, 0);
            else
                module.int24ToFloat(input.data, in, static_cast<std::int32_t>(samplesIn), 1.0f);
            produced = converter.convertFloat(in, out, n, channels, last, capacity);
            const std::int32_t count = channels * produced;
            if (wide)
                module.floatToInt32(out, output.data, count, 1.0f, 0.0f, -1.0f, false, 0);
            else
                module.floatToInt24(out, output.data, count, 1.0f, 0.0f, -1.0f, false);
            break;
        }
        case AcvKind::float32:
            produced = converter.convertFloat(static_cast<const float*>(input.data),
                                              static_cast<float*>(output.data), n, channels, last,
                                              capacity);
            break;
    }
    if (produced < 0 || produced > capacity) return false;
    frames = produced;
    return true;
}
