#include "vizo/source/audiofile/audiomemorystream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

CM_DEFINE_CLASS(AudioMemoryStream, AudioStream);

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;
using Krelthorn::uint64;
using Krelthorn::uint8;

namespace {

constexpr int64 kAmemMaxPosition = std::numeric_limits<int64>::max();

// Offset 8-bit samples are silent at their middle value; everything else at 0.
uint8 amemSilenceByte(int32 sampleFormat, int16 sampleSize) noexcept {
    return (sampleFormat == kSampleFormatUnsigned8 && sampleSize == 8) ? 128 : 0;
}

int64 amemFrameSizeOf(int16 channels, int16 sampleSize) noexcept {
    return static_cast<int64>(channels) * (sampleSize / 8);
}

// a + b, stopping at the largest position instead of wrapping.
int64 amemAddSaturated(int64 a, int64 b) noexcept {
    int64 sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? kAmemMaxPosition : sum;
}

// The header, the bare form of an empty stream.
constexpr uint8 kAmemBareHeader[AudioMemoryStream::kHeaderBytes] = {0, 0, 0, 0};

}  // namespace

// ---------------------------------------------------------------- life cycle

AudioMemoryStream::AudioMemoryStream() noexcept = default;

AudioMemoryStream::AudioMemoryStream(const AudioMemoryStream& other)
    : AudioStream(other),
      data(other.data),
      frameCount(other.frameCount),
      position(other.position),
      sampleRate(other.sampleRate),
      sampleSize(other.sampleSize),
      sampleFormat(other.sampleFormat),
      channels(other.channels) {}

CmObject* AudioMemoryStream::clone() const { return new (std::nothrow) AudioMemoryStream(*this); }

bool AudioMemoryStream::isEqual(const CmObject* other) const {
    if (other == this) return true;
    if (!other || !other->isA("AudioMemoryStream")) return false;
    return data.getBuffer() == static_cast<const AudioMemoryStream*>(other)->data.getBuffer();
}

// ---------------------------------------------------------------- format and block

int16 AudioMemoryStream::getFrameSize() {
    const int64 size = amemFrameSizeOf(channels, sampleSize);
    return std::in_range<int16>(size) ? static_cast<int16>(size) : 0;
}

int64 AudioMemoryStream::heldFrames() const noexcept {
    const int64 frameSize = amemFrameSizeOf(channels, sampleSize);
    const uint32 size = data.getSize();
    if (frameSize <= 0 || size < kHeaderBytes) return 0;
    return std::min<int64>(frameCount, (size - kHeaderBytes) / frameSize);
}

bool AudioMemoryStream::growBlock(uint64 bytes) {
    if (bytes > std::numeric_limits<uint32>::max()) return false;
    const auto wanted = static_cast<uint32>(bytes);
    const uint32 old = data.getSize();
    if (old >= wanted) return true;
    // A new block first, so that the frames held survive a failed allocation.
    CmByteBuffer grown(wanted, 0);
    if (grown.getSize() != wanted) return false;
    if (old > 0) std::memcpy(grown.getData(), data.getData(), old);
    data.getBuffer().takeOver(grown);
    return true;
}

bool AudioMemoryStream::setFrameCount(int64 frames) {
    if (frames < 0) return false;
    const int64 frameSize = amemFrameSizeOf(channels, sampleSize);
    if (frameSize > 0 && frames > (std::numeric_limits<uint32>::max() - kHeaderBytes) / frameSize)
        return false;
    if (!growBlock(kHeaderBytes + static_cast<uint64>(frames * std::max<int64>(frameSize, 0))))
        return false;
    frameCount = frames;
    return true;
}

AudioAccessStream* AudioMemoryStream::openAccess(int32 /*accessFlags*/) { return &access; }

// ---------------------------------------------------------------- access

int32 AudioMemoryStream::readFrames(int32 frames, void* buffer) noexcept {
    if (frames == 0) return 0;
    const int64 frameSize = amemFrameSizeOf(channels, sampleSize);
    if (frames < 0 || !buffer || frameSize <= 0) return kAudioAccessFailed;
    auto* out = static_cast<uint8*>(buffer);
    const uint8 silence = amemSilenceByte(sampleFormat, sampleSize);
    const int64 end = amemAddSaturated(position, frames);
    const int64 held = heldFrames();
    // Frames before 0, then those the block holds, then those after its end.
    const int64 from = std::clamp<int64>(position, 0, held);
    const int64 to = std::clamp<int64>(end, from, held);
    const int64 before = position >= 0 ? 0 : (position <= -int64{frames} ? frames : -position);
    const int64 inside = to - from;
    const int64 after = frames - before - inside;
    std::memset(out, silence, static_cast<std::size_t>(before * frameSize));
    if (inside > 0)
        std::memcpy(out + before * frameSize, data.getData() + kHeaderBytes + from * frameSize,
                    static_cast<std::size_t>(inside * frameSize));
    std::memset(out + (before + inside) * frameSize, silence,
                static_cast<std::size_t>(after * frameSize));
    position = end;
    return frames;
}

int32 AudioMemoryStream::writeFrames(int32 frames, const void* buffer) noexcept {
    if (position < 0 || frames == 0) return 0;
    const int64 frameSize = amemFrameSizeOf(channels, sampleSize);
    if (frames < 0 || !buffer || frameSize <= 0) return kAudioAccessFailed;
    constexpr int64 kLimit = std::numeric_limits<uint32>::max() - kHeaderBytes;
    if (position > kLimit / frameSize - frames) return kAudioAccessFailed;
    const int64 newCount = std::max(frameCount, position + frames);
    try {
        if (!growBlock(kHeaderBytes + static_cast<uint64>(newCount * frameSize)))
            return kAudioAccessFailed;
    } catch (...) {
        return kAudioAccessFailed;
    }
    std::memcpy(data.getData() + kHeaderBytes + position * frameSize, buffer,
                static_cast<std::size_t>(frames * frameSize));
    std::memset(data.getData(), 0, kHeaderBytes);
    frameCount = newCount;
    position += frames;
    return frames;
}

int32 AudioMemoryStream::Access::read(int32 frames, void* buffer) {
    return owner().readFrames(frames, buffer);
}

int32 AudioMemoryStream::Access::write(int32 frames, const void* buffer) {
    return owner().writeFrames(frames, buffer);
}

int64 AudioMemoryStream::Access::seek(int64 frame) {
    owner().position = frame;
    return frame;
}

int64 AudioMemoryStream::Access::tell() { return owner().position; }

// ---------------------------------------------------------------- stored forms

bool AudioMemoryStream::adopt(const uint8* bytes, uint32 size, int64 frames,
                              const Format& format) {
    if (!bytes || size < kHeaderBytes) return false;
    if (!std::isfinite(format.rate) || format.rate <= 0.0F) return false;
    if (format.channels <= 0 || format.sampleSize <= 0) return false;
    if (format.sampleFormat < kSampleFormatUnsigned8 || format.sampleFormat > kSampleFormatFloat)
        return false;
    const int64 frameSize = amemFrameSizeOf(format.channels, format.sampleSize);
    if (frameSize <= 0 || !std::in_range<int16>(frameSize)) return false;
    // The block must hold every frame the form claims.
    if (frames < 0 || frames > (static_cast<int64>(size) - kHeaderBytes) / frameSize) return false;
    CmByteBuffer copy(bytes, size);
    if (copy.getSize() != size) return false;
    data.getBuffer().takeOver(copy);
    frameCount = frames;
    sampleRate = format.rate;
    sampleSize = format.sampleSize;
    channels = format.channels;
    sampleFormat = format.sampleFormat;
    return true;
}

bool AudioMemoryStream::storeAttributes(FAttributes& attributes) {
    const bool bare = data.getSize() < kHeaderBytes;
    const void* bytes = bare ? static_cast<const void*>(kAmemBareHeader) : data.getData();
    const uint32 size = bare ? kHeaderBytes : data.getSize();
    return attributes.setBinary("Data", bytes, size, true) &&
           attributes.setInt("FrameCount", bare ? 0 : frameCount) &&
           attributes.setInt("Sample Size", sampleSize) &&
           attributes.setInt("Channels", channels) &&
           attributes.setInt("Format", sampleFormat) && attributes.setFloat("Rate", sampleRate);
}

bool AudioMemoryStream::restoreAttributes(FAttributes& attributes) {
    const int32 size = attributes.getBinarySize("Data");
    const auto* bytes = static_cast<const uint8*>(attributes.getBinaryBuffer("Data"));
    if (size <= 0 || !bytes) return false;
    Format format = currentFormat();
    int64 frames = frameCount;
    double rate = format.rate;
    int64 value = 0;
    if (attributes.getDouble("Rate", rate)) {
        if (!std::isfinite(rate) || std::fabs(rate) > std::numeric_limits<float>::max())
            return false;
        format.rate = static_cast<float>(rate);
    }
    attributes.getInt64("FrameCount", frames);
    if (attributes.getInt64("Sample Size", value)) {
        if (!std::in_range<int16>(value)) return false;
        format.sampleSize = static_cast<int16>(value);
    }
    if (attributes.getInt64("Channels", value)) {
        if (!std::in_range<int16>(value)) return false;
        format.channels = static_cast<int16>(value);
    }
    if (attributes.getInt64("Format", value)) {
        if (!std::in_range<int32>(value)) return false;
        format.sampleFormat = static_cast<int32>(value);
    }
    return adopt(bytes, static_cast<uint32>(size), frames, format);
}

bool AudioMemoryStream::writeBinary(FBinaryArchive& archive) {
    if (!AudioStream::writeBinary(archive)) return false;
    FStream* stream = archive.getStream();
    if (!stream) return false;
    const bool bare = data.getSize() < kHeaderBytes;
    bool written = false;
    if (bare) {
        CmBuffer header(kAmemBareHeader, kHeaderBytes);
        written = header.writeBinary(archive);
    } else {
        written = data.writeBinary(archive);
    }
    return written && stream->writeInt64(bare ? 0 : frameCount) &&
           stream->writeFloat(sampleRate) && stream->writeInt16(sampleSize) &&
           stream->writeInt16(channels) && stream->writeInt32(sampleFormat) &&
           stream->writeInt32(0) && archive.getError() == kArchiveOk;
}

bool AudioMemoryStream::readBinary(FBinaryArchive& archive) {
    if (!AudioStream::readBinary(archive)) return false;
    FStream* stream = archive.getStream();
    if (!stream) return archive.failed();
    CmBuffer block;
    if (!block.readBinary(archive)) return archive.failed();
    int64 frames = 0;
    Format format{};
    int32 reserved = 0;
    if (!stream->readInt64(frames) || !stream->readFloat(format.rate) ||
        !stream->readInt16(format.sampleSize) || !stream->readInt16(format.channels) ||
        !stream->readInt32(format.sampleFormat) || !stream->readInt32(reserved))
        return archive.failed();
    if (!adopt(block.getData(), block.getSize(), frames, format)) return archive.failed();
    return archive.getError() == kArchiveOk;
}
