#include "vizo/source/audiofile/audioaccessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "vizo/source/audiofile/alsamplerateconverter.h"
#include "vizo/source/audiofile/audioconverter.h"

CmClassRecord AudioAccessor::classRecord("AudioAccessor", &CmObject::classRecord, nullptr,
                                         static_cast<std::uint16_t>(sizeof(AudioAccessor)));

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;

namespace {

constexpr int64 kAaccMaxFrames = std::numeric_limits<int32>::max();

// A temporary block from the conversion block pool, given back on every path.
class AaccPooledBlock {
public:
    explicit AaccPooledBlock(int64 bytes) {
        if (bytes > 0 && bytes <= static_cast<int64>(std::numeric_limits<std::uint32_t>::max()))
            getConversionBlockPool().acquire(block, static_cast<std::uint32_t>(bytes));
    }
    AaccPooledBlock(const AaccPooledBlock&) = delete;
    AaccPooledBlock& operator=(const AaccPooledBlock&) = delete;
    ~AaccPooledBlock() { getConversionBlockPool().recycle(block); }

    void* data() const noexcept { return block.getData(); }

private:
    AudioBuffer block;
};

// trunc toward zero into 64 bits; a value that is not a number gives 0 and values beyond
// the range stop at its ends.
int64 aaccTruncate(double value) noexcept {
    if (std::isnan(value)) return 0;
    constexpr double kLimit = 9.2e18;
    if (value >= kLimit) return std::numeric_limits<int64>::max();
    if (value <= -kLimit) return std::numeric_limits<int64>::min();
    return static_cast<int64>(std::trunc(value));
}

AudioConverter::Format aaccStreamFormat(AudioStream& stream) noexcept {
    AudioConverter::Format format;
    format.sampleRate = stream.getSampleRate();
    format.frameSize = stream.getFrameSize();
    format.sampleSize = stream.getSampleSize();
    format.sampleFormat = stream.getSampleFormat();
    format.byteOrder = stream.getByteOrder();
    format.channels = stream.getChannels();
    format.frameFormat = stream.getFrameFormat();
    return format;
}

}  // namespace

// ---------------------------------------------------------------- life cycle

AudioAccessor::AudioAccessor(AudioStream* source, int32 accessFlags, std::uint8_t mode)
    : mode(mode) {
    if (!source || !source->isAccessible()) return;
    if (source->isReadOnly() && (accessFlags & kAudioAccessWrite) != 0) return;
    takeAccess(source->openAccess(accessFlags));
}

AudioAccessor::AudioAccessor(AudioAccessStream* access, std::uint8_t mode, bool closeOnRelease)
    : closeOnRelease(closeOnRelease), mode(mode) {
    takeAccess(access);
}

AudioAccessor::~AudioAccessor() {
    if (access) {
        AudioStream* owner = access->getStream();
        if (closeOnRelease) {
            access->close();
            access->release();
        }
        access = nullptr;
        if (owner) owner->releaseCount();
    }
    getConversionBlockPool().recycle(staging);
    releaseAndClear(converter);
}

void AudioAccessor::takeAccess(AudioAccessStream* newAccess) {
    access = newAccess;
    if (!access) return;
    if (AudioStream* owner = access->getStream()) owner->addRefCount();
    resetFormat();
}

Krelthorn::tresult AudioAccessor::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (iid && Krelthorn::uidEquals(iid, Krelthorn::IAudioStreamAccessor::iid)) {
        addRef();
        *obj = static_cast<Krelthorn::IAudioStreamAccessor*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

// ---------------------------------------------------------------- format

void AudioAccessor::resetFormat() noexcept {
    AudioStream* source = access ? access->getStream() : nullptr;
    if (!source) return;
    takeStreamFormat(*source, 0);
    gain = 1.0F;
}

void AudioAccessor::copyFormat(Krelthorn::FUnknown* accessor) noexcept {
    auto* other = static_cast<AudioAccessor*>(objectFromUnknown(accessor, "AudioAccessor"));
    if (!other || other == this) return;
    dropStaged();
    sampleRate = other->sampleRate;
    frameSize = other->frameSize;
    sampleSize = other->sampleSize;
    sampleFormat = other->sampleFormat;
    frameFormat = other->frameFormat;
    channels = other->channels;
    byteOrder = other->byteOrder;
}

void AudioAccessor::setFormatFrom(Krelthorn::FUnknown* stream, bool withByteOrder) noexcept {
    auto* source = static_cast<AudioStream*>(objectFromUnknown(stream, "AudioStream"));
    if (!source) return;
    takeStreamFormat(*source, withByteOrder ? source->getByteOrder() : static_cast<int16>(0));
}

void AudioAccessor::takeStreamFormat(AudioStream& source, int16 order) noexcept {
    dropStaged();
    sampleRate = source.getSampleRate();
    frameSize = source.getFrameSize();
    sampleSize = source.getSampleSize();
    sampleFormat = source.getSampleFormat();
    frameFormat = source.getFrameFormat();
    channels = source.getChannels();
    byteOrder = order;
}

bool AudioAccessor::setSampleRate(float rate) noexcept {
    if (!std::isfinite(rate) || rate <= 0.0F) return false;
    dropStaged();
    sampleRate = rate;
    return true;
}

bool AudioAccessor::setFrameFormat(int32 format) noexcept {
    if (format < kFrameFormatInterleaved || format > kFrameFormatChannelBuffers) return false;
    dropStaged();
    frameFormat = format;
    return true;
}

bool AudioAccessor::setFrameSize(int16 bytes) noexcept {
    return setFitted(frameSize, bytes, 1);
}

bool AudioAccessor::setSampleSize(int16 bits) noexcept {
    return setFitted(sampleSize, bits, 0);
}

bool AudioAccessor::setFitted(int16& field, int16 value, int fitMode) noexcept {
    if (value <= 0) return false;
    const int16 oldValue = field;
    field = value;
    if (!fitSizes(fitMode)) {
        field = oldValue;
        return false;
    }
    dropStaged();
    return true;
}

bool AudioAccessor::setSampleFormat(int32 format) noexcept {
    if (format < kSampleFormatUnsigned8 || format > kSampleFormatFloat) return false;
    dropStaged();
    sampleFormat = format;
    return true;
}

bool AudioAccessor::setChannels(int16 count) noexcept {
    return setFitted(channels, count, 0);
}

void AudioAccessor::setByteOrder(int16 order) noexcept {
    dropStaged();
    byteOrder = order;
}

void AudioAccessor::setGain(float value) noexcept {
    dropStaged();
    gain = value;
}

bool AudioAccessor::fitSizes(int fitMode) noexcept {
    const int32 count = channels;
    // Without channels there is nothing a frame could be divided into.
    if (count <= 0) return true;
    const int32 bytesPerSample = sampleSize / 8;
    const bool disagree = frameSize < count * bytesPerSample ||
                          (sampleSize < (frameSize / count) * 8 && sampleSize != 24);
    if (!disagree) return true;
    if (fitMode == 0) {
        const int32 fitted = count * bytesPerSample;
        if (!std::in_range<int16>(fitted)) return false;
        frameSize = static_cast<int16>(fitted);
    } else {
        const int32 fitted = frameSize * 8 / count;
        if (!std::in_range<int16>(fitted)) return false;
        sampleSize = static_cast<int16>(fitted);
    }
    return true;
}

bool AudioAccessor::needsConversion() noexcept {
    AudioStream* source = access ? access->getStream() : nullptr;
    if (!source) return false;
    // A rate that is not a number compares unequal and so asks for conversion.
    return !(sampleRate == source->getSampleRate() && sampleSize == source->getSampleSize() &&
             frameSize == source->getFrameSize() && sampleFormat == source->getSampleFormat() &&
             frameFormat == source->getFrameFormat() && channels == source->getChannels() &&
             byteOrder == source->getByteOrder() && gain == 1.0F);
}

bool AudioAccessor::ratesEqual(const AudioStream& source) const noexcept {
    return const_cast<AudioStream&>(source).getSampleRate() == sampleRate;
}

float AudioAccessor::rateRatio(const AudioStream& source) const noexcept {
    return const_cast<AudioStream&>(source).getSampleRate() / sampleRate;
}

// ---------------------------------------------------------------- length and position

int64 AudioAccessor::getLength() noexcept {
    AudioStream* source = access ? access->getStream() : nullptr;
    if (!source) return 0;
    const int64 frames = source->getFrameCount();
    if (ratesEqual(*source)) return frames;
    return ALSampleRateConverter::getMaxOutputFrames(frames, source->getSampleRate(), sampleRate,
                                                     mode);
}

int64 AudioAccessor::setPosition(int64 frame) noexcept {
    dropStaged();
    AudioStream* source = access ? access->getStream() : nullptr;
    if (!source || ratesEqual(*source)) {
        position = frame;
        return frame;
    }
    // The ratio is single precision; the products are not, so that long positions stay
    // exact to the frame.
    const double ratio = rateRatio(*source);
    position = aaccTruncate(static_cast<double>(frame) * ratio);
    return aaccTruncate(static_cast<double>(position) / ratio);
}

int64 AudioAccessor::getPosition() noexcept {
    AudioStream* source = access ? access->getStream() : nullptr;
    if (!source || ratesEqual(*source)) return position;
    return aaccTruncate(static_cast<double>(position) / static_cast<double>(rateRatio(*source)));
}

// ---------------------------------------------------------------- conversion set-up

AudioConverter* AudioAccessor::getConverter() noexcept {
    if (!converter) {
        // Any mode other than 0 asks for the band-limited interpolator.
        const auto quality = static_cast<std::int8_t>(std::min<int>(mode, 127));
        converter = new (std::nothrow) AudioConverter(quality);
    }
    return converter;
}

void AudioAccessor::prepareConverter(AudioConverter& target, bool reading) noexcept {
    AudioStream& source = *access->getStream();
    const AudioConverter::Format streamFormat = aaccStreamFormat(source);
    AudioConverter::Format ownFormat;
    ownFormat.sampleRate = sampleRate;
    ownFormat.frameSize = frameSize;
    ownFormat.sampleSize = sampleSize;
    ownFormat.sampleFormat = sampleFormat;
    ownFormat.byteOrder = byteOrder;
    ownFormat.channels = channels;
    ownFormat.frameFormat = frameFormat;
    // Resampled reads are staged interleaved and laid out for the caller afterwards.
    if (reading && !ratesEqual(source)) ownFormat.frameFormat = kFrameFormatInterleaved;
    target.setSourceFormat(reading ? streamFormat : ownFormat);
    target.setTargetFormat(reading ? ownFormat : streamFormat);
    target.setGain(gain);
}

// ---------------------------------------------------------------- reading

int32 AudioAccessor::read(int32 frames, void* buffer) noexcept {
    try {
        return readBody(frames, buffer);
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

int32 AudioAccessor::readBody(int32 frames, void* buffer) {
    if (!access || access->seek(position) != position) return kAudioAccessFailed;
    AudioStream* source = access->getStream();
    if (!source) return kAudioAccessFailed;
    if (!needsConversion()) {
        const int32 got = access->read(frames, buffer);
        if (got > 0) position += got;
        return got;
    }
    if (frames < 0 || (frames > 0 && !buffer)) return kAudioAccessFailed;
    if (ratesEqual(*source)) return readConverted(*source, frames, buffer);
    return readResampled(*source, frames, buffer);
}

int32 AudioAccessor::readConverted(AudioStream& source, int32 frames, void* buffer) {
    if (frames < 1) return 0;
    AudioConverter* active = getConverter();
    const int64 sourceFrameSize = source.getFrameSize();
    if (!active || sourceFrameSize <= 0) return kAudioAccessFailed;
    prepareConverter(*active, true);

    AaccPooledBlock block(frames * sourceFrameSize);
    if (!block.data()) return kAudioAccessFailed;
    const int32 got = access->read(frames, block.data());
    if (got < 0) return got;
    if (got > frames) return kAudioAccessFailed;
    // Without a rate change the output is exactly as long as the input, which the
    // caller's buffer holds.
    int32 produced = got;
    if (!active->convert(block.data(), buffer, produced, false, frames) || produced > frames)
        return kAudioAccessFailed;
    position += got;
    return produced;
}

int32 AudioAccessor::readResampled(AudioStream& source, int32 frames, void* buffer) {
    AudioConverter* active = getConverter();
    const int64 sourceFrameSize = source.getFrameSize();
    const int64 ownFrameSize = frameSize;
    if (!active || sourceFrameSize <= 0 || ownFrameSize <= 0) return kAudioAccessFailed;

    const int32 fromStaging = std::min(stagedFrames, frames);
    const int32 wanted = frames - fromStaging;
    int64 inputFrames = 0;
    if (wanted > 0) {
        inputFrames =
            ALSampleRateConverter::getInputFrames(wanted, source.getSampleRate(), sampleRate);
        inputFrames = std::min(inputFrames, kAaccMaxFrames);
    }
    if (inputFrames < 1 && stagedFrames == 0) return 0;

    if (inputFrames >= 1) {
        prepareConverter(*active, true);
        AaccPooledBlock block(inputFrames * sourceFrameSize);
        if (!block.data()) return kAudioAccessFailed;
        const int32 got = access->read(static_cast<int32>(inputFrames), block.data());
        if (got < 0) return got;
        if (got > inputFrames) return kAudioAccessFailed;
        const bool endOfSource = access->tell() >= source.getFrameCount();

        // The staging block holds every frame the converter can give for this input, on
        // top of what an earlier read left there.
        const int64 capacity = std::max<int64>(active->getMaxOutputFrames(got),
                                               ALSampleRateConverter::getMaxOutputFrames(
                                                   got, source.getSampleRate(), sampleRate, mode));
        if (capacity < 0 || capacity + stagedFrames > kAaccMaxFrames) return kAudioAccessFailed;
        const int64 stagedBytes = stagedFrames * ownFrameSize;
        const int64 neededBytes = stagedBytes + capacity * ownFrameSize;
        if (neededBytes > static_cast<int64>(std::numeric_limits<std::uint32_t>::max()))
            return kAudioAccessFailed;
        if (neededBytes > 0 && staging.getSize() < neededBytes) {
            AudioBuffer grown;
            getConversionBlockPool().acquire(grown, static_cast<std::uint32_t>(neededBytes));
            if (!grown.getData()) return kAudioAccessFailed;
            if (stagedBytes > 0)
                std::memcpy(grown.getData(), staging.getData(),
                            static_cast<std::size_t>(stagedBytes));
            getConversionBlockPool().recycle(staging);
            staging.takeFrom(grown);
        }

        int32 produced = got;
        auto* target = static_cast<char*>(staging.getData()) + stagedBytes;
        if (!active->convert(block.data(), target, produced, endOfSource,
                             static_cast<int32>(capacity)) ||
            produced < 0 || produced > capacity)
            return kAudioAccessFailed;
        stagedFrames += produced;
        position += got;
    }

    const int32 delivered = std::min(stagedFrames, frames);
    deliverStaged(buffer, delivered);
    const int32 rest = stagedFrames - delivered;
    if (rest > 0) {
        auto* base = static_cast<char*>(staging.getData());
        std::memmove(base, base + delivered * ownFrameSize,
                     static_cast<std::size_t>(rest * ownFrameSize));
    }
    stagedFrames = rest;
    return delivered;
}

void AudioAccessor::deliverStaged(void* buffer, int32 count) const noexcept {
    if (count <= 0 || !buffer) return;
    const auto* from = static_cast<const char*>(staging.getData());
    const std::size_t frameBytes = static_cast<std::size_t>(frameSize);
    if (frameFormat == kFrameFormatInterleaved || channels <= 1) {
        if (frameFormat == kFrameFormatChannelBuffers) {
            void* channel = *static_cast<void* const*>(buffer);
            if (channel) std::memcpy(channel, from, frameBytes * static_cast<std::size_t>(count));
            return;
        }
        std::memcpy(buffer, from, frameBytes * static_cast<std::size_t>(count));
        return;
    }
    const std::size_t sampleBytes = frameBytes / static_cast<std::size_t>(channels);
    for (int32 channel = 0; channel < channels; ++channel) {
        char* to = nullptr;
        if (frameFormat == kFrameFormatBlocks) {
            to = static_cast<char*>(buffer) +
                 static_cast<std::size_t>(channel) * sampleBytes * static_cast<std::size_t>(count);
        } else {
            to = static_cast<char*>(static_cast<void* const*>(buffer)[channel]);
            if (!to) continue;
        }
        const char* sample = from + static_cast<std::size_t>(channel) * sampleBytes;
        for (int32 frame = 0; frame < count; ++frame) {
            std::memcpy(to, sample, sampleBytes);
            to += sampleBytes;
            sample += frameBytes;
        }
    }
}

// ---------------------------------------------------------------- writing

int32 AudioAccessor::write(int32 frames, const void* buffer, bool last) noexcept {
    try {
        return writeBody(frames, buffer, last);
    } catch (...) {
        return Krelthorn::kInternalError;
    }
}

int32 AudioAccessor::writeBody(int32 frames, const void* buffer, bool last) {
    // As for reading: a write after a failed seek would land somewhere else.
    if (!access || access->seek(position) != position) return kAudioAccessFailed;
    dropStaged();
    AudioStream* source = access->getStream();
    if (!source) return kAudioAccessFailed;
    if (!needsConversion()) {
        const int32 written = access->write(frames, buffer);
        if (written > 0) position += written;
        return written;
    }
    if (frames < 0) return kAudioAccessFailed;
    AudioConverter* active = getConverter();
    const int64 sourceFrameSize = source->getFrameSize();
    if (!active || sourceFrameSize <= 0) return kAudioAccessFailed;
    prepareConverter(*active, false);

    const bool equalRates = ratesEqual(*source);
    const int64 outputFrames = equalRates ? frames
                                          : ALSampleRateConverter::getMaxOutputFrames(
                                                frames, sampleRate, source->getSampleRate(), mode);
    if (!buffer && !last) {
        if (outputFrames != frames) return kAudioAccessLengthMismatch;
        const int32 written = access->write(frames, nullptr);
        if (written > 0) position += written;
        return written;
    }

    // Without a buffer, `last` only flushes what the rate conversion still holds.
    const int32 inputFrames = buffer ? frames : 0;
    const int64 capacity = std::max<int64>(outputFrames, active->getMaxOutputFrames(inputFrames));
    if (capacity < 0 || capacity > kAaccMaxFrames) return kAudioAccessFailed;
    AaccPooledBlock block(std::max<int64>(capacity, 1) * sourceFrameSize);
    if (!block.data()) return kAudioAccessFailed;
    // A flush reads no input; the converter still gets a valid, distinct block.
    static const std::uint8_t kAaccNoInput[16] = {};
    const void* input = buffer ? buffer : kAaccNoInput;
    int32 produced = inputFrames;
    if (!active->convert(input, block.data(), produced, last, static_cast<int32>(capacity)) ||
        produced < 0 || produced > capacity)
        return kAudioAccessFailed;
    const int32 written = access->write(produced, block.data());
    if (written > 0) position += written;
    return written;
}
