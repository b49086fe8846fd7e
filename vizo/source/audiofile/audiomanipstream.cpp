#include "vizo/source/audiofile/audiomanipstream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

// Made only by its owner (the editor), never by class name.
CmClassRecord AudioManipStream::classRecord("AudioManipStream", &AudioStream::classRecord,
                                            nullptr,
                                            static_cast<std::uint16_t>(sizeof(AudioManipStream)));

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint32;
using Krelthorn::uint8;

namespace {

constexpr int64 kAmanMaxBlock = std::numeric_limits<uint32>::max();
// Edits end far enough below the 64-bit limit that no read or write position near them
// overflows.
constexpr int64 kAmanMaxPosition = std::numeric_limits<int64>::max() / 2;

// Frames a block of at most 4 GB may hold.
bool amanFits(int64 frames, int64 frameSize) noexcept {
    return frames >= 0 && frameSize > 0 && frames <= kAmanMaxBlock / frameSize;
}

}  // namespace

// ---------------------------------------------------------------- life cycle

AudioManipStream::AudioManipStream(AudioStream* stream) : source(stream) {
    if (source) source->addRefCount();
    const int16 frameSize = source ? source->getFrameSize() : int16{0};
    edits.getBuffer().resizeAndFill(frameSize > 0 ? static_cast<uint32>(frameSize) : 0U, 0, true);
}

AudioManipStream::AudioManipStream(const AudioManipStream& other)
    : AudioStream(other),
      source(other.source),
      edits(other.edits),
      firstEdited(other.firstEdited),
      lastEdited(other.lastEdited) {
    if (source) source->addRefCount();
    // A copy that could not get memory for the edits holds none rather than a range
    // without frames.
    if (hasEdits() && edits.getSize() != other.edits.getSize()) firstEdited = lastEdited = -1;
}

AudioManipStream::~AudioManipStream() {
    closeSource();
    releaseAndClear(source);
}

CmObject* AudioManipStream::clone() const { return new (std::nothrow) AudioManipStream(*this); }

void AudioManipStream::closeSource() noexcept {
    AudioAccessStream* open = sourceAccess;
    sourceAccess = nullptr;
    openCount = 0;
    if (!open) return;
    open->close();
    open->release();
}

// ---------------------------------------------------------------- format

FPath* AudioManipStream::getPath() { return source ? source->getPath() : nullptr; }

int32 AudioManipStream::getFrameFormat() {
    return source ? source->getFrameFormat() : AudioStream::getFrameFormat();
}

int16 AudioManipStream::getFrameSize() {
    return source ? source->getFrameSize() : AudioStream::getFrameSize();
}

int16 AudioManipStream::getByteOrder() {
    return source ? source->getByteOrder() : AudioStream::getByteOrder();
}

int16 AudioManipStream::getChannels() {
    return source ? source->getChannels() : AudioStream::getChannels();
}

float AudioManipStream::getSampleRate() {
    return source ? source->getSampleRate() : AudioStream::getSampleRate();
}

int64 AudioManipStream::getFrameCount() {
    return source ? source->getFrameCount() : AudioStream::getFrameCount();
}

int32 AudioManipStream::getSampleFormat() {
    return source ? source->getSampleFormat() : AudioStream::getSampleFormat();
}

int16 AudioManipStream::getSampleSize() {
    return source ? source->getSampleSize() : AudioStream::getSampleSize();
}

// ---------------------------------------------------------------- access

AudioAccessStream* AudioManipStream::openAccess(int32 accessFlags) {
    if (sourceAccess) {
        ++openCount;
        return &access;
    }
    if (!source) return nullptr;
    sourceAccess = source->openAccess(accessFlags);
    if (!sourceAccess) return nullptr;
    openCount = 1;
    return &access;
}

bool AudioManipStream::coverRange(int64 from, int64 to, int64 frameSize) {
    if (from >= firstEdited && to <= lastEdited) return true;
    const int64 newFirst = std::min(from, firstEdited);
    const int64 newLast = std::max(to, lastEdited);
    if (!amanFits(newLast - newFirst + 1, frameSize)) return false;
    const auto bytes = static_cast<uint32>((newLast - newFirst + 1) * frameSize);
    CmByteBuffer wider(bytes, 0);
    if (wider.getSize() != bytes) return false;
    const int64 kept = (lastEdited - firstEdited + 1) * frameSize;
    std::memcpy(wider.getData() + (firstEdited - newFirst) * frameSize, edits.getData(),
                static_cast<std::size_t>(std::min<int64>(kept, edits.getSize())));
    edits.getBuffer().takeOver(wider);
    firstEdited = newFirst;
    lastEdited = newLast;
    return true;
}

int32 AudioManipStream::writeFrames(int32 frames, const void* buffer) {
    if (!sourceAccess) return kAudioAccessFailed;
    if (frames == 0) return 0;
    const int64 frameSize = getFrameSize();
    if (frames < 0 || !buffer || frameSize <= 0) return kAudioAccessFailed;
    // The source's position is where the frames belong; an edit before frame 0 has no
    // place in the stream.
    const int64 at = sourceAccess->tell();
    if (at < 0 || at > kAmanMaxPosition) return kAudioAccessFailed;
    const int64 last = at + frames - 1;
    if (!hasEdits()) {
        if (!amanFits(frames, frameSize)) return kAudioAccessFailed;
        const auto bytes = static_cast<uint32>(frames * frameSize);
        CmByteBuffer block(buffer, bytes);
        if (block.getSize() != bytes) return kAudioAccessFailed;
        edits.getBuffer().takeOver(block);
        firstEdited = at;
        lastEdited = last;
    } else {
        if (!coverRange(at, last, frameSize)) return kAudioAccessFailed;
        std::memcpy(edits.getData() + (at - firstEdited) * frameSize, buffer,
                    static_cast<std::size_t>(frames * frameSize));
    }
    // The stream moves on past the frames as any write would.
    const int64 moved = sourceAccess->seek(at + frames);
    if (moved == at + frames) return frames;
    return moved < 0 && moved >= std::numeric_limits<int32>::min() ? static_cast<int32>(moved)
                                                                    : kAudioAccessFailed;
}

int32 AudioManipStream::readFrames(int32 frames, void* buffer) {
    if (!sourceAccess) return kAudioAccessFailed;
    const int64 at = sourceAccess->tell();
    // Wholly outside the edits: the source answers alone.
    if (!hasEdits() || frames <= 0 || at < 0 || at > lastEdited || at + (frames - 1) < firstEdited)
        return sourceAccess->read(frames, buffer);
    const int64 frameSize = getFrameSize();
    if (!buffer || frameSize <= 0) return kAudioAccessFailed;
    auto* out = static_cast<uint8*>(buffer);
    int64 done = 0;
    if (at < firstEdited) {
        const auto ahead = static_cast<int32>(firstEdited - at);
        if (sourceAccess->read(ahead, out) != ahead) return kShortSourceRead;
        done = ahead;
    }
    const int64 copyFrom = at + done;
    const int64 copyTo = std::min<int64>(at + (frames - 1), lastEdited);
    const int64 copied = copyTo - copyFrom + 1;
    std::memcpy(out + done * frameSize, edits.getData() + (copyFrom - firstEdited) * frameSize,
                static_cast<std::size_t>(copied * frameSize));
    done += copied;
    // Past the frames taken from the block, so that the source ends where the read ends.
    if (sourceAccess->seek(at + done) != at + done) return kShortSourceRead;
    if (done < frames) {
        const auto rest = static_cast<int32>(frames - done);
        if (sourceAccess->read(rest, out + done * frameSize) != rest) return kShortSourceRead;
    }
    return frames;
}

int32 AudioManipStream::Access::read(int32 frames, void* buffer) {
    return owner().readFrames(frames, buffer);
}

int32 AudioManipStream::Access::write(int32 frames, const void* buffer) {
    return owner().writeFrames(frames, buffer);
}

int64 AudioManipStream::Access::seek(int64 frame) {
    AudioAccessStream* open = owner().sourceAccess;
    return open ? open->seek(frame) : kAudioAccessFailed;
}

int64 AudioManipStream::Access::tell() {
    AudioAccessStream* open = owner().sourceAccess;
    return open ? open->tell() : kAudioAccessFailed;
}

bool AudioManipStream::Access::close() {
    AudioManipStream& stream = owner();
    if (!stream.sourceAccess) return true;
    if (stream.openCount > 1)
        --stream.openCount;
    else
        stream.closeSource();
    return true;
}
