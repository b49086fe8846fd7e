#include "vizo/source/audiofile/audioprocessingstream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "vizo/source/audiofile/audioaccessor.h"

CM_DEFINE_ABSTRACT_CLASS(AudioProcessingStreamBase, AudioStream);
CM_DEFINE_ABSTRACT_CLASS(AudioProcessingStream, AudioProcessingStreamBase);

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;

// ---------------------------------------------------------------- AudioProcessingStreamBase

int16 AudioProcessingStreamBase::getFrameSize() {
    const int32 bytes = static_cast<int32>(getChannels()) * 4;
    return std::in_range<int16>(bytes) && bytes > 0 ? static_cast<int16>(bytes) : int16{0};
}

int32 AudioProcessingStreamBase::readFromSource(AudioAccessor& accessor, int64 sourceFrame,
                                                int32 frames, void* buffer) noexcept {
    if (sourceFrame >= 0) {
        if (accessor.setPosition(sourceFrame) != sourceFrame) return kAudioAccessFailed;
        return accessor.read(frames, buffer);
    }
    const int64 frameSize = accessor.getFrameSize();
    if (frameSize <= 0) return kAudioAccessFailed;
    const auto silent = static_cast<int32>(std::min<int64>(frames, -sourceFrame));
    std::memset(buffer, 0, static_cast<std::size_t>(silent * frameSize));
    if (silent == frames) {
        accessor.setPosition(sourceFrame + frames);
        return frames;
    }
    if (accessor.setPosition(0) != 0) return kAudioAccessFailed;
    const int32 got =
        accessor.read(frames - silent, static_cast<std::uint8_t*>(buffer) + silent * frameSize);
    return got < 0 ? got : silent + got;
}

// ---------------------------------------------------------------- AudioProcessingStream

AudioProcessingStream::AudioProcessingStream(AudioStream* stream, int64 firstFrame, int64 frames)
    : source(stream), start(firstFrame), frameCount(frames) {
    if (source) source->addRefCount();
}

AudioProcessingStream::AudioProcessingStream(const AudioProcessingStream& other)
    : AudioProcessingStreamBase(other),
      source(other.source),
      start(other.start),
      frameCount(other.frameCount) {
    if (source) source->addRefCount();
}

AudioProcessingStream::~AudioProcessingStream() {
    // The accessor's count only counts opens nobody closed: it is ours to end.
    delete std::exchange(accessor, nullptr);
    releaseAndClear(source);
}

int16 AudioProcessingStream::getChannels() {
    return source ? source->getChannels() : AudioStream::getChannels();
}

float AudioProcessingStream::getSampleRate() {
    return source ? source->getSampleRate() : AudioStream::getSampleRate();
}

bool AudioProcessingStream::getSpeakerArrangement(ASpeakerArrangement& arrangement) {
    return source ? source->getSpeakerArrangement(arrangement)
                  : AudioStream::getSpeakerArrangement(arrangement);
}

AudioAccessStream* AudioProcessingStream::openAccess(int32 accessFlags) {
    accessorMade = false;
    if ((accessFlags & kAudioAccessWrite) != 0) return nullptr;
    if (accessor) {
        accessor->addRefCount();
        return getOwnAccess();
    }
    auto* made = new (std::nothrow) AudioAccessor(source, accessFlags, 1);
    if (!made) return nullptr;
    made->setByteOrder(getByteOrder());
    made->setFrameFormat(getFrameFormat());
    made->setSampleFormat(getSampleFormat());
    made->setSampleSize(32);
    // A fresh stream stands at its own frame 0.
    if (isSafePosition(start)) made->setPosition(start);
    accessor = made;
    accessorMade = true;
    return getOwnAccess();
}

int32 AudioProcessingStream::readAccess(int32 frames, void* buffer) {
    if (!accessor) return kAudioAccessFailed;
    if (frames == 0) return 0;
    if (frames < 0 || !buffer) return kAudioAccessFailed;
    const int64 position = tellAccess();
    if (!isSafePosition(position) || !isSafePosition(start)) return kAudioAccessFailed;
    const int32 got = readFromSource(*accessor, start + position, frames, buffer);
    if (got <= 0) return got;
    if (!processBlock(static_cast<float*>(buffer), got, getChannels(), position))
        return kAudioAccessFailed;
    return got;
}

int64 AudioProcessingStream::seekAccess(int64 frame) {
    if (!accessor || !isSafePosition(frame) || !isSafePosition(start)) return -1;
    return accessor->setPosition(start + frame) - start;
}

int64 AudioProcessingStream::tellAccess() {
    if (!accessor) return 0;
    const int64 at = accessor->getPosition();
    return isSafePosition(at) && isSafePosition(start) ? at - start : kAudioAccessFailed;
}

bool AudioProcessingStream::closeAccess() {
    if (!accessor) return true;
    if (accessor->getRefCount() <= 1)
        releaseAndClear(accessor);
    else
        accessor->releaseCount();
    return true;
}
