#include "vizo/source/audiofile/audiocurvestream.h"

#include <new>

#include "vizo/source/audioprocess/minterpolator.h"

// Made by the playback collection with its source, never by class name.
CmClassRecord AudioCurveStream::classRecord("AudioCurveStream", &AudioProcessingStream::classRecord,
                                            nullptr,
                                            static_cast<std::uint16_t>(sizeof(AudioCurveStream)));

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

MInterpolator* acurCloneCurve(const MInterpolator* curve) {
    if (!curve) return nullptr;
    CmObject* copy = curve->clone();
    if (copy && copy->isA("MInterpolator")) return static_cast<MInterpolator*>(copy);
    if (copy) copy->releaseCount();
    return nullptr;
}

}  // namespace

AudioCurveStream::AudioCurveStream(AudioStream* source, int64 start, int64 frameCount,
                                   const MInterpolator* fade)
    : AudioProcessingStream(source, start, frameCount), curve(acurCloneCurve(fade)) {}

AudioCurveStream::AudioCurveStream(const AudioCurveStream& other)
    : AudioProcessingStream(other), curve(acurCloneCurve(other.curve)) {}

AudioCurveStream::~AudioCurveStream() { releaseAndClear(curve); }

CmObject* AudioCurveStream::clone() const { return new (std::nothrow) AudioCurveStream(*this); }

AudioAccessStream* AudioCurveStream::openAccess(int32 accessFlags) {
    AudioAccessStream* opened = AudioProcessingStream::openAccess(accessFlags);
    if (opened && madeAccessor() && curve &&
        curve->setRange(0.0, static_cast<double>(getFrameCount()), 0.0, 1.0))
        curve->update();
    return opened;
}

bool AudioCurveStream::processBlock(float* buffer, int32 frames, int32 channels,
                                    int64 position) noexcept {
    if (!curve || frames <= 0 || channels <= 0) return true;
    const int64 length = getFrameCount();
    MInterpolator& fade = *curve;
    auto exact = [&fade](int64 frame) { return fade.getValue(static_cast<double>(frame)); };
    // From the length on the gain is 0 whatever the curve says: no line may lead there.
    AudioSparseGain<decltype(exact)> gain(exact, length, length);
    gain.begin(position);
    const bool nearEnd = position + frames + AudioSparseGain<decltype(exact)>::kStep > length;
    for (int32 k = 0; k < frames; ++k) {
        const int64 frame = position + k;
        const int32 remaining = frames - 1 - k;
        double value = 0.0;
        if (frame >= length)
            value = 0.0;
        else if (nearEnd && remaining < AudioSparseGain<decltype(exact)>::kStep)
            value = exact(frame);
        else
            value = gain.next(frame);
        const auto factor = static_cast<float>(value);
        float* sample = buffer + static_cast<std::ptrdiff_t>(k) * channels;
        for (int32 c = 0; c < channels; ++c) sample[c] *= factor;
    }
    return true;
}
