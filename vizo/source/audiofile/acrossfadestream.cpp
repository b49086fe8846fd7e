#include "vizo/source/audiofile/acrossfadestream.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "vizo/source/audiofile/audioaccessor.h"
#include "vizo/source/audioprocess/minterpolator.h"

// Made by the playback collection with its streams, never by class name.
CmClassRecord ACrossfadeStream::classRecord("ACrossfadeStream",
                                            &AudioProcessingStreamBase::classRecord, nullptr,
                                            static_cast<std::uint16_t>(sizeof(ACrossfadeStream)));

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;

namespace {

MInterpolator* acfCloneCurve(const MInterpolator* curve) {
    if (!curve) return nullptr;
    CmObject* copy = curve->clone();
    if (copy && copy->isA("MInterpolator")) return static_cast<MInterpolator*>(copy);
    if (copy) copy->releaseCount();
    return nullptr;
}

AudioStream* acfShare(AudioStream* stream) noexcept {
    if (stream) stream->addRefCount();
    return stream;
}

// The mix block goes back to the pool on every way out of a read.
class AcfPooledMix {
public:
    explicit AcfPooledMix(AudioBuffer& block) noexcept : buffer(block) {}
    AcfPooledMix(const AcfPooledMix&) = delete;
    AcfPooledMix& operator=(const AcfPooledMix&) = delete;
    ~AcfPooledMix() { getConversionBlockPool().recycle(buffer); }

private:
    AudioBuffer& buffer;
};

// A short read that is no error of its own becomes the stream's failure.
int32 acfReadFailure(int32 got) noexcept { return got < 0 ? got : kAudioAccessFailed; }

}  // namespace

ACrossfadeStream::ACrossfadeStream(AudioStream* firstStream, int64 firstFrame,
                                   const MInterpolator* fadeOutCurve, int32 fadeOutFrames,
                                   AudioStream* secondStream, int64 secondFrame,
                                   const MInterpolator* fadeInCurve, int32 fadeInFrames,
                                   int32 shiftFrames, float volume)
    : first(acfShare(firstStream)),
      firstStart(firstFrame),
      fadeOut(acfCloneCurve(fadeOutCurve)),
      fadeOutLength(std::max(fadeOutFrames, 0)),
      second(acfShare(secondStream)),
      secondStart(secondFrame),
      fadeIn(acfCloneCurve(fadeInCurve)),
      fadeInLength(std::max(fadeInFrames, 0)),
      shift(shiftFrames),
      secondVolume(volume) {}

ACrossfadeStream::ACrossfadeStream(const ACrossfadeStream& other)
    : AudioProcessingStreamBase(other),
      first(acfShare(other.first)),
      firstStart(other.firstStart),
      fadeOut(acfCloneCurve(other.fadeOut)),
      fadeOutLength(other.fadeOutLength),
      second(acfShare(other.second)),
      secondStart(other.secondStart),
      fadeIn(acfCloneCurve(other.fadeIn)),
      fadeInLength(other.fadeInLength),
      shift(other.shift),
      secondVolume(other.secondVolume),
      position(other.position) {}

ACrossfadeStream::~ACrossfadeStream() {
    dropAccessors();
    releaseAndClear(first);
    releaseAndClear(second);
    releaseAndClear(fadeOut);
    releaseAndClear(fadeIn);
}

CmObject* ACrossfadeStream::clone() const { return new (std::nothrow) ACrossfadeStream(*this); }

void ACrossfadeStream::dropAccessors() noexcept {
    // The counts only count opens nobody closed: the accessors are ours to end.
    delete std::exchange(firstAccessor, nullptr);
    delete std::exchange(secondAccessor, nullptr);
}

// ---------------------------------------------------------------- format

int16 ACrossfadeStream::getChannels() {
    const int16 firstChannels = first ? first->getChannels() : int16{0};
    const int16 secondChannels = second ? second->getChannels() : int16{0};
    return std::max(firstChannels, secondChannels);
}

float ACrossfadeStream::getSampleRate() {
    return first ? first->getSampleRate() : AudioStream::getSampleRate();
}

int64 ACrossfadeStream::getFrameCount() {
    const int64 lead1 = std::max<int64>(-int64{shift}, 0);
    const int64 lead2 = std::max<int64>(shift, 0);
    return std::max<int64>(fadeOutLength + lead1, fadeInLength + lead2) + 1;
}

int64 ACrossfadeStream::getFirstStreamStart() const noexcept {
    return firstStart + std::min<int64>(shift, 0);
}

int64 ACrossfadeStream::getSecondStreamEnd() const noexcept {
    return secondStart + std::max<int64>(int64{fadeOutLength} - shift, fadeInLength);
}

bool ACrossfadeStream::getSpeakerArrangement(ASpeakerArrangement& arrangement) {
    AudioStream* wider = first ? first : second;
    if (first && second && second->getChannels() > first->getChannels()) wider = second;
    if (wider) return wider->getSpeakerArrangement(arrangement);
    makeDefaultArrangement(getChannels(), arrangement);
    return true;
}

// ---------------------------------------------------------------- access

AudioAccessStream* ACrossfadeStream::openAccess(int32 accessFlags) {
    if ((accessFlags & kAudioAccessWrite) != 0) return nullptr;
    if (firstAccessor) {
        firstAccessor->addRefCount();
        return getOwnAccess();
    }
    auto* made1 = new (std::nothrow) AudioAccessor(first, accessFlags, 1);
    auto* made2 = new (std::nothrow) AudioAccessor(second, accessFlags, 1);
    if (!made1 || !made2) {
        if (made1) made1->release();
        if (made2) made2->release();
        return nullptr;
    }
    const int16 channels = getChannels();
    for (AudioAccessor* made : {made1, made2}) {
        made->setByteOrder(getByteOrder());
        made->setFrameFormat(getFrameFormat());
        made->setSampleFormat(getSampleFormat());
        made->setSampleSize(32);
        made->setChannels(channels);
    }
    firstAccessor = made1;
    secondAccessor = made2;
    if (fadeOut && fadeOut->setRange(0.0, fadeOutLength, 0.0, 1.0)) fadeOut->update();
    if (fadeIn && fadeIn->setRange(0.0, fadeInLength, 0.0, 1.0)) fadeIn->update();
    return getOwnAccess();
}

bool ACrossfadeStream::closeAccess() {
    if (!firstAccessor) return false;
    if (firstAccessor->getRefCount() <= 1) {
        releaseAndClear(firstAccessor);
        releaseAndClear(secondAccessor);
    } else {
        firstAccessor->releaseCount();
    }
    return true;
}

int64 ACrossfadeStream::seekAccess(int64 frame) {
    if (!firstAccessor || !secondAccessor || !isSafePosition(frame)) return kNotOpen;
    position = frame;
    return position;
}

double ACrossfadeStream::firstGain(int64 i) noexcept {
    if (i >= fadeOutLength) return 0.0;
    if (i < 0 || !fadeOut) return 1.0;
    return fadeOut->getValue(static_cast<double>(i));
}

double ACrossfadeStream::secondGain(int64 v) noexcept {
    if (v < 0) return 0.0;
    if (v >= fadeInLength || !fadeIn) return secondVolume;
    return fadeIn->getValue(static_cast<double>(v)) * secondVolume;
}

int32 ACrossfadeStream::readAccess(int32 frames, void* buffer) {
    if (!firstAccessor || !secondAccessor) return kNotOpen;
    if (frames == 0) return 0;
    if (frames < 0 || !buffer) return kAudioAccessFailed;
    if (!isSafePosition(position) || !isSafePosition(firstStart) || !isSafePosition(secondStart))
        return kAudioAccessFailed;
    const int32 channels = getChannels();
    const int64 frameSize = firstAccessor->getFrameSize();
    // Both accessors must deliver float frames of the crossfade's channel count.
    if (channels <= 0 || frameSize != int64{channels} * 4 ||
        secondAccessor->getFrameSize() != frameSize)
        return kAudioAccessFailed;
    const int64 bytes = frames * frameSize;
    if (bytes > std::numeric_limits<std::uint32_t>::max()) return kAudioAccessFailed;

    const int64 lead1 = std::max<int64>(-int64{shift}, 0);
    const int64 lead2 = std::max<int64>(shift, 0);
    AcfPooledMix giveBack(mixBuffer);
    getConversionBlockPool().acquire(mixBuffer, static_cast<std::uint32_t>(bytes));
    if (mixBuffer.getSize() < bytes) return kAudioAccessFailed;
    const int32 firstGot =
        readFromSource(*firstAccessor, firstStart + position - lead1, frames, mixBuffer.getData());
    if (firstGot != frames) return acfReadFailure(firstGot);
    const int32 secondGot =
        readFromSource(*secondAccessor, secondStart + position - lead2, frames, buffer);
    if (secondGot != frames) return acfReadFailure(secondGot);

    mix(static_cast<float*>(buffer), static_cast<const float*>(mixBuffer.getData()), frames,
        channels);
    position += frames;
    return frames;
}

void ACrossfadeStream::mix(float* out, const float* firstFrames, int32 frames,
                           int32 channels) noexcept {
    const int64 i0 = position - std::max<int64>(-int64{shift}, 0);
    const int64 v0 = position - std::max<int64>(shift, 0);
    auto exact1 = [this](int64 i) { return firstGain(i); };
    auto exact2 = [this](int64 v) { return secondGain(v); };
    AudioSparseGain<decltype(exact1)> line1(exact1, 0, fadeOutLength);
    AudioSparseGain<decltype(exact2)> line2(exact2, 0, fadeInLength);
    constexpr int64 kStep = AudioSparseGain<decltype(exact1)>::kStep;
    line1.begin(i0);
    line2.begin(v0);
    const bool nearEnd = position + frames + kStep > getFrameCount();
    for (int32 k = 0; k < frames; ++k) {
        const bool exact = nearEnd && frames - 1 - k < kStep;
        const auto g1 = static_cast<float>(exact ? exact1(i0 + k) : line1.next(i0 + k));
        const auto g2 = static_cast<float>(exact ? exact2(v0 + k) : line2.next(v0 + k));
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(k) * channels;
        for (int32 c = 0; c < channels; ++c) out[at + c] = g2 * out[at + c] + g1 * firstFrames[at + c];
    }
}
