#include "vizo/source/audio/audiowarpstream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>
#include <utility>

#include "frame/source/base/cmbuffer.h"
#include "vizo/source/audio/paudiowarpscale.h"
#include "vizo/source/audiofile/alsamplerateconverter.h"
#include "vizo/source/audiofile/audioaccessor.h"
#include "vizo/source/audioprocess/minterpolator.h"
#include "vizo/source/project/mprojectmanager.h"
#include "vizo/source/timeedit/twarpcontext.h"
#include "vizo/source/transport/tlocaltempotrack.h"
#include "vizo/source/transport/ttime.h"

CM_DEFINE_ABSTRACT_CLASS(AudioWarpStreamBase, AudioProcessingStreamBase);
// Made by its creator on a source, never by class name.
CmClassRecord AudioWarpStream::classRecord("AudioWarpStream", &AudioWarpStreamBase::classRecord,
                                           nullptr,
                                           static_cast<std::uint16_t>(sizeof(AudioWarpStream)));

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;

namespace {

constexpr int64 kWarpMaxFrame = AudioProcessingStreamBase::kMaxPosition;

// v + 0.5 truncated toward zero, held inside the safe frame range (a value that is not
// a number gives 0).
int64 awsRound(double v) noexcept {
    if (!std::isfinite(v)) return v > 0.0 ? kWarpMaxFrame : (v < 0.0 ? -kWarpMaxFrame : 0);
    const double r = v + 0.5;
    if (r >= static_cast<double>(kWarpMaxFrame)) return kWarpMaxFrame;
    if (r <= -static_cast<double>(kWarpMaxFrame)) return -kWarpMaxFrame;
    return static_cast<int64>(r);
}

// Truncation toward zero into 32 bits; false when the value is not a number or does not
// fit (the caller then takes its default).
bool awsToInt32(double v, int32& out) noexcept {
    if (!std::isfinite(v) || v >= 2147483647.0 || v <= -2147483648.0) return false;
    out = static_cast<int32>(v);
    return true;
}


}  // namespace

// ================================================================ AudioWarpStreamBase

AudioWarpStreamBase::AudioWarpStreamBase(AudioStream* sourceStream) : source(sourceStream) {
    if (source) source->addRefCount();
}

AudioWarpStreamBase::AudioWarpStreamBase(AudioAccessor* existing) {
    if (!existing) return;
    existing->addRefCount();
    accessorRefs = 1;
    accessor = existing;
    AudioAccessStream* access = existing->getAccess();
    source = access ? access->getStream() : nullptr;
    if (source) source->addRefCount();
}

AudioWarpStreamBase::AudioWarpStreamBase(const AudioWarpStreamBase& other)
    : AudioProcessingStreamBase(other),
      length(other.length),
      channels(other.channels),
      blockSize(other.blockSize),
      pitchFactor(other.pitchFactor),
      lengthFactor(other.lengthFactor),
      sampleRate(other.sampleRate),
      source(other.source),
      start(other.start),
      end(other.end) {
    if (source) source->addRefCount();
}

AudioWarpStreamBase::~AudioWarpStreamBase() {
    // Opens nobody closed still hold references on the accessor: they were ours.
    if (accessor) {
        const int32 held = accessorRefs;
        for (int32 i = 0; i < held && accessor; ++i) {
            if (accessor->getRefCount() <= 1) {
                releaseAndClear(accessor);
            } else {
                accessor->releaseCount();
            }
        }
        accessor = nullptr;
    }
    releaseAndClear(outBuffer);
    releaseAndClear(source);
    releaseAndClear(map);
    releaseAndClear(localTempo);
}

int16 AudioWarpStreamBase::getChannels() {
    return source ? source->getChannels() : AudioStream::getChannels();
}

float AudioWarpStreamBase::getSampleRate() {
    return source ? source->getSampleRate() : AudioStream::getSampleRate();
}

bool AudioWarpStreamBase::isAccessible() { return source && source->isAccessible(); }

void AudioWarpStreamBase::setPitchFactor(double factor) noexcept {
    if (std::isnan(factor)) return;
    pitchFactor = std::clamp(factor, kMinPitchFactor, kMaxPitchFactor);
}

void AudioWarpStreamBase::setLengthFactor(double factor) noexcept {
    if (factor > 0.0 && std::isfinite(factor)) lengthFactor = factor;
}

void AudioWarpStreamBase::setRange(int64 rangeStart, int64 rangeEnd) noexcept {
    if (rangeStart < 0 || rangeStart >= rangeEnd) return;
    start = rangeStart;
    end = rangeEnd;
}

double AudioWarpStreamBase::mapToSource(double outputFrame) {
    if (!map) return outputFrame;
    double x = outputFrame;
    if (localTempo && sampleRate > 0.0) x = localTempo->secondsToTicks(x / sampleRate);
    if (map->getPointCount() > 0 && x > map->getXMax()) return map->getYMax();
    return map->getValue(x);
}

double AudioWarpStreamBase::rangeRatio() noexcept {
    const double span = mapToSource(static_cast<double>(end)) - mapToSource(static_cast<double>(start));
    const double ratio = static_cast<double>(end - start) / span;
    return span > 0.0 && std::isfinite(ratio) && ratio > 0.0 ? ratio : 0.0;
}

int32 AudioWarpStreamBase::getBufferFrames() const noexcept {
    if (!outBuffer || channels <= 0) return 0;
    return static_cast<int32>(outBuffer->getSize() / (sizeof(float) * static_cast<std::uint32_t>(channels)));
}

float* AudioWarpStreamBase::bufferFrames() noexcept {
    return outBuffer ? reinterpret_cast<float*>(outBuffer->getData()) : nullptr;
}

bool AudioWarpStreamBase::sizeOutBuffer() {
    const int64 samples = int64{channels} * kBufferBlocks * blockSize;
    const int64 bytes = samples * static_cast<int64>(sizeof(float));
    if (bytes <= 0 || bytes > std::numeric_limits<int32>::max()) return false;
    if (outBuffer && outBuffer->getSize() >= static_cast<std::uint32_t>(bytes)) {
        // A larger block than needed keeps serving; its frame count follows the channels.
        return true;
    }
    auto* made = new (std::nothrow) CmBuffer(static_cast<std::uint32_t>(bytes), 0);
    if (!made || made->getSize() < static_cast<std::uint32_t>(bytes)) {
        if (made) made->releaseCount();
        return false;
    }
    releaseAndClear(outBuffer);
    outBuffer = made;
    clearBuffer();
    return true;
}

AudioAccessStream* AudioWarpStreamBase::openAccess(int32 accessFlags) {
    if ((accessFlags & kAudioAccessWrite) != 0) return nullptr;
    if (!accessor && (!source || !source->isAccessible())) return nullptr;
    if (source) channels = std::max<int32>(1, source->getChannels());
    if (!sizeOutBuffer()) return nullptr;
    if (accessor) {
        accessor->addRefCount();
        ++accessorRefs;
    } else {
        auto* made = new (std::nothrow) AudioAccessor(source, accessFlags, 1);
        if (!made) return nullptr;
        if (!made->isOpen()) {
            made->releaseCount();
            return nullptr;
        }
        accessor = made;
        accessorRefs = 1;
    }
    accessor->setFrameFormat(kFrameFormatInterleaved);
    accessor->setSampleFormat(kSampleFormatFloat);
    accessor->setSampleSize(32);
    accessor->setChannels(static_cast<int16>(channels));
    accessor->setByteOrder(0);
    return getOwnAccess();
}

bool AudioWarpStreamBase::closeAccess() {
    if (!accessor) return false;
    if (accessor->getRefCount() <= 1) {
        releaseAndClear(accessor);
        accessorRefs = 0;
        releaseAndClear(outBuffer);
        clearBuffer();
    } else {
        accessor->releaseCount();
        if (accessorRefs > 0) --accessorRefs;
    }
    return true;
}

bool AudioWarpStreamBase::prepare(PAudioClip* clip, TWarpContext* context) {
    prepared = false;
    auto* newMap = new (std::nothrow) MLinearInterpolator();
    if (!newMap) return false;
    releaseAndClear(map);
    map = newMap;
    releaseAndClear(localTempo);

    // The clip's audio rate arrives with the clip; until then the project's rate.
    (void)clip;
    sampleRate = MProject::getActiveSampleRate();

    PWarpFactor* factorScale = nullptr;
    PAudioWarpScale* warpScale = nullptr;
    if (context) {
        for (int32 i = 0; i < std::min<int32>(3, context->getScaleCount()); ++i) {
            TWarpScale* scale = context->getScale(i);
            if (!scale) continue;
            if (!factorScale && scale->isA("PWarpFactor")) factorScale = static_cast<PWarpFactor*>(scale);
            if (!warpScale && scale->isA("PAudioWarpScale"))
                warpScale = static_cast<PAudioWarpScale*>(scale);
        }
    }
    if (factorScale) {
        // A factor of 0 passes positions through: no stretch.
        const double factor = factorScale->getFactor();
        lengthFactor = factor > 0.0 && std::isfinite(factor) ? factor : 1.0;
    }

    const double sourceLength =
        source ? static_cast<double>(std::max<int64>(0, source->getFrameCount())) : 0.0;
    const TTimeDomain sampleDomain(TTimeDomain::kSamples, sampleRate);
    double warpedLength = 0.0;
    if (context) {
        context->setDomain(sampleDomain);
        warpedLength = std::trunc(context->forward(sourceLength));
    } else {
        warpedLength = static_cast<double>(awsRound(sourceLength * lengthFactor));
    }
    if (!std::isfinite(warpedLength) || warpedLength < 0.0) warpedLength = 0.0;
    length = std::min<int64>(kWarpMaxFrame, static_cast<int64>(std::min(warpedLength, 4.0e18)));

    if (end < 0 || end > length) end = length;
    if (start < 0 || start >= end) start = 0;

    bool mapped = false;
    if (warpScale && context) {
        // The musical branch (a local snapshot of the project tempo over the range, and
        // the clip's musical domain as the context's) needs the clip's time domain and
        // tempo track; it arrives with the clip. Without a clip the scale works on
        // samples.
        const int32 tabs = warpScale->getTabCount();
        for (int32 i = 0; i < tabs; ++i) {
            const PWarpTab* tab = warpScale->getTab(i);
            if (!tab) continue;
            const double inContext = warpScale->samplesToContext(tab->getPosition(), *context);
            const double x = context->forward(inContext);
            const double y = warpScale->contextToSamples(inContext, *context);
            if (std::isfinite(x) && std::isfinite(y)) map->addPoint(x, y);
        }
        // A scale without tabs maps nothing: the plain factor applies.
        mapped = tabs > 0;
    }
    if (!mapped) {
        map->addPoint(static_cast<double>(start), static_cast<double>(start) / lengthFactor);
        map->addPoint(static_cast<double>(end), static_cast<double>(end) / lengthFactor);
    }
    map->computeBounds();

    active = end - start >= blockSize && rangeRatio() > 0.0;
    outBase = srcBase = 0;
    channels = source ? std::max<int32>(1, source->getChannels()) : 1;

    for (int32 i = 0; i < kFadeLength; ++i) {
        const double s = std::sin(static_cast<double>(i) * std::numbers::pi / 158.0);
        fadeTable[i] = static_cast<float>(s * s);
    }
    try {
        fadeSource.assign(static_cast<std::size_t>(channels) * kFadeLength, 0.0F);
    } catch (const std::bad_alloc&) {
        return false;
    }
    prepared = true;
    return true;
}

int32 AudioWarpStreamBase::read(int32 frames, float* buffer) noexcept {
    if (!accessor) return -1;
    if (frames == 0) return 0;
    if (frames < 0 || !buffer) return -1;
    if (!map || !active) return accessor->read(frames, buffer);

    const int64 ch = channels;
    int32 done = 0;
    const int64 position = tell();
    if (position < start) {
        const auto silent = static_cast<int32>(std::min<int64>(frames, start - position));
        std::memset(buffer, 0, static_cast<std::size_t>(silent * ch) * sizeof(float));
        done = silent;
        // The position moves by exactly the frames delivered.
        seek(position + silent);
    }
    if (!prepared) {
        std::memset(buffer + done * ch, 0, static_cast<std::size_t>((frames - done) * ch) * sizeof(float));
        return frames;
    }
    bool fromBuffer = true;
    while (done < frames) {
        if (unreadFrames() <= 0) {
            if (!fill() || unreadFrames() <= 0) {
                std::memset(buffer + done * ch, 0,
                            static_cast<std::size_t>((frames - done) * ch) * sizeof(float));
                fromBuffer = false;
                break;
            }
        }
        const int32 count = std::min(frames - done, unreadFrames());
        std::memcpy(buffer + done * ch, bufferFrames() + readPos * ch,
                    static_cast<std::size_t>(count * ch) * sizeof(float));
        readPos += count;
        done += count;
    }
    if (fromBuffer) fill();
    return frames;
}

int32 AudioWarpStreamBase::readAccess(int32 frames, void* buffer) {
    return read(frames, static_cast<float*>(buffer));
}

void AudioWarpStreamBase::applyRangeFades(float* output, int64 firstFrame, int32 frames) noexcept {
    if (!accessor || frames <= 0 || fadeSource.empty()) return;
    const int64 ch = channels;
    const int64 lastFrame = firstFrame + frames;
    auto crossfade = [&](int64 from, int64 to, bool rising) {
        from = std::max(from, firstFrame);
        to = std::min(to, lastFrame);
        if (from >= to) return;
        const auto count = static_cast<int32>(to - from);
        const int64 at = awsRound(mapToSource(static_cast<double>(from)));
        std::fill(fadeSource.begin(), fadeSource.end(), 0.0F);
        const int32 got = readFromSource(*accessor, at, count, fadeSource.data());
        if (got <= 0) return;
        for (int64 y = from; y < to; ++y) {
            const float* plain = fadeSource.data() + (y - from) * ch;
            float* out = output + (y - firstFrame) * ch;
            const float fade = rising ? fadeTable[y - start] : fadeTable[y - end + kFadeLength];
            for (int64 c = 0; c < ch; ++c) {
                out[c] = rising ? (1.0F - fade) * plain[c] + fade * out[c]
                                : (1.0F - fade) * out[c] + fade * plain[c];
            }
        }
    };
    crossfade(start, start + kFadeLength, true);
    crossfade(end - kFadeLength, end, false);
}

// ================================================================ AudioWarpStream

namespace {

// The resampler's filter: band-limited (16 taps a side), so a transposed grain carries
// no aliasing; each fill resamples its whole window, which the longer filters make costly.
constexpr int32 kWarpResamplerQuality = 1;
// Slack frames after a resampled window.
constexpr int64 kWarpResampleSlack = 16;

int64 awsFloorDiv(int64 a, int64 b) noexcept {
    int64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

AudioWarpStream::AudioWarpStream(AudioStream* sourceStream) : AudioWarpStreamBase(sourceStream) {}

AudioWarpStream::AudioWarpStream(AudioAccessor* existing) : AudioWarpStreamBase(existing) {}

AudioWarpStream::AudioWarpStream(const AudioWarpStream& other)
    : AudioWarpStreamBase(other),
      grain(other.grain),
      hop(other.hop),
      overlap(other.overlap),
      variance(other.variance),
      precision(other.precision),
      requested(other.requested) {}

AudioWarpStream::~AudioWarpStream() { releaseAndClear(resampler); }

CmObject* AudioWarpStream::clone() const { return new (std::nothrow) AudioWarpStream(*this); }

void AudioWarpStream::setGrainSize(int32 grainSize) noexcept {
    const Requested working = beginSetting();
    applyGrainSize(grainSize);
    endSetting(working);
}

void AudioWarpStream::setWarpPrecision(int32 value) noexcept {
    precision = value >= 1 && value <= 30 ? value : kDefaultPrecision;
}

void AudioWarpStream::setWarpOverlap(double share) noexcept {
    const Requested working = beginSetting();
    applyOverlap(share);
    endSetting(working);
}

void AudioWarpStream::setWarpVariance(double share) noexcept {
    const Requested working = beginSetting();
    applyVariance(share);
    endSetting(working);
}

AudioWarpStream::Requested AudioWarpStream::beginSetting() noexcept {
    const Requested working{grain, overlap, variance, blockSize};
    grain = requested.grain;
    overlap = requested.overlap;
    variance = requested.variance;
    blockSize = requested.blockSize;
    return working;
}

void AudioWarpStream::endSetting(const Requested& working) noexcept {
    requested = Requested{grain, overlap, variance, blockSize};
    // A prepared stream keeps rendering with what prepare derived (its window and
    // segments depend on it); the new settings take effect with the next prepare.
    if (prepared) {
        grain = working.grain;
        overlap = working.overlap;
        variance = working.variance;
        blockSize = working.blockSize;
    }
}

void AudioWarpStream::applyGrainSize(int32 grainSize) noexcept {
    grain = grainSize == 0 ? kDefaultGrainSize : std::clamp(grainSize, kMinGrainSize, kMaxGrainSize);
    blockSize = 2 * grain;
    if (overlap == 0 || overlap > grain)
        overlap = static_cast<int32>(static_cast<double>(2 * grain) * static_cast<double>(0.2F));
}

void AudioWarpStream::applyOverlap(double share) noexcept {
    int32 value = 0;
    if (!awsToInt32(static_cast<double>(blockSize) * share, value) || value < 1 || value > grain)
        value = static_cast<int32>(static_cast<double>(blockSize) * static_cast<double>(0.2F));
    overlap = value;
}

void AudioWarpStream::applyVariance(double share) noexcept {
    int32 value = 0;
    if (!awsToInt32(static_cast<double>(grain) * share, value) || value < 0 || value > grain)
        value = grain;
    variance = value;
}

int64 AudioWarpStream::getSegmentSource(int32 index) const noexcept {
    if (index < 0 || index >= segTotal) return kUnanalysed;
    return segSrc[static_cast<std::size_t>(index)];
}

std::size_t AudioWarpStream::getBufferBytes() const noexcept {
    const std::size_t floats = readWindow.capacity() + resampledWindow.capacity() + window.capacity();
    return (outBuffer ? outBuffer->getSize() : 0U) + floats * sizeof(float) +
           segSrc.capacity() * sizeof(int64);
}

int64 AudioWarpStream::resampledSource(double y) noexcept {
    return awsRound(mapToSource(y) / pitchFactor);
}

int64 AudioWarpStream::marginFrames() noexcept {
    const double base = pitchFactor > 1.0 ? 10.0 * blockSize * pitchFactor : 10.0 * blockSize / pitchFactor;
    const auto b = static_cast<double>(static_cast<int64>(base));
    const double ratio = rangeRatio();
    if (!(ratio > 0.0)) return 0;
    const double h = ratio > 1.0 ? b * ratio : b / ratio;
    return h < 4.0e15 ? static_cast<int64>(h) : int64{4} << 50;
}

bool AudioWarpStream::prepare(PAudioClip* clip, TWarpContext* context) {
    const int64 position = map && active && prepared ? nextOut - unreadFrames() : 0;
    // Every preparation starts from the settings as they were set, so preparing again
    // (or a copy) does not scale the grain twice.
    grain = requested.grain;
    overlap = requested.overlap;
    variance = requested.variance;
    blockSize = requested.blockSize;
    if (!AudioWarpStreamBase::prepare(clip, context)) return false;
    prepared = false;

    const int64 range = end - start;
    const double fifth = static_cast<double>(range) * 0.2;
    // A range of a few frames would give grain and hop 0.
    grain = std::max<int32>(1, static_cast<int32>(std::min<double>(grain, fifth)));
    const double ratio = rangeRatio() * pitchFactor;
    if (ratio > 0.0 && ratio != 1.0) {
        const double varianceShare = static_cast<double>(variance) / grain;
        const double overlapShare = static_cast<double>(overlap) / blockSize;
        int32 scaled = kMaxGrainSize;
        if (!awsToInt32(grain * ratio + 0.5, scaled)) scaled = kMaxGrainSize;
        applyGrainSize(scaled);
        if (grain > fifth) applyGrainSize(static_cast<int32>(fifth));
        applyOverlap(overlapShare);
        applyVariance(varianceShare);
    }
    blockSize = 2 * grain;
    if (overlap < 1 || overlap > grain)
        overlap = static_cast<int32>(static_cast<double>(2 * grain) * static_cast<double>(0.2F));
    hop = 2 * grain - overlap;
    if (variance < 0 || variance > grain) variance = grain;
    if (precision < 1 || precision > 30) precision = kDefaultPrecision;

    if (pitchFactor != 1.0) {
        if (!resampler) {
            resampler = new (std::nothrow)
                ALSampleRateConverter(channels, sampleRate, sampleRate / pitchFactor, kWarpResamplerQuality);
            if (!resampler) return false;
        } else {
            // A stream prepared again may have a new pitch or channel count.
            if (resampler->getChannels() != channels) resampler->setChannels(channels);
            resampler->setRates(sampleRate, sampleRate / pitchFactor);
        }
    }

    try {
        window.assign(static_cast<std::size_t>(2) * overlap * channels, 0.0F);
        const float span = static_cast<float>(2 * overlap - 1);
        for (int32 j = 0; j < 2 * overlap; ++j) {
            const float w = 0.5F - 0.5F * std::cos(2.0F * std::numbers::pi_v<float> *
                                                   static_cast<float>(j) / span);
            for (int32 c = 0; c < channels; ++c) window[static_cast<std::size_t>(j) * channels + c] = w;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }

    segTotal = segCount = 0;
    segSrc.clear();
    if (active && !buildSegmentTable()) return false;
    if (active && !sizeWindows()) return false;
    if (outBuffer && !sizeOutBuffer()) return false;

    clearBuffer();
    nextOut = position;
    lastAnalysed = -1;
    bufExtent = bufMargin = 0;
    if (resampler) resampler->reset();
    prepared = true;
    return true;
}

bool AudioWarpStream::buildSegmentTable() noexcept {
    const int64 range = end - start;
    const double total = static_cast<double>(range) / hop + 1.5;
    if (!(total < 2147483647.0)) return false;
    const auto segments = static_cast<int32>(total);
    const int64 count = range / hop;
    const int64 remainder = range - count * hop;
    try {
        segSrc.assign(static_cast<std::size_t>(segments), kUnanalysed);
    } catch (const std::bad_alloc&) {
        return false;
    }
    segTotal = segments;
    segCount = static_cast<int32>(count);

    const int64 sEnd = resampledSource(static_cast<double>(end));
    const int64 sStart = resampledSource(static_cast<double>(start));
    // A source shorter than one hop has nothing to stretch.
    if (sEnd - sStart < hop) {
        active = false;
        return true;
    }
    auto at = [this](int32 i) -> int64& { return segSrc[static_cast<std::size_t>(i)]; };
    // The anchored tail plays the (resampled) source one frame per output frame, so it
    // steps back by output frames: stepping by frames / pitch would leave the last
    // remainder x (1 - 1 / pitch) frames of a transposed range without audio.
    at(segCount) = sEnd - remainder;
    if (segCount < segTotal - 1) at(segTotal - 1) = hop - remainder + sEnd;
    if (remainder < overlap && segCount > 2) {
        --segCount;
        at(segCount) = at(segCount + 1) - hop;
    }
    const auto margin = static_cast<int64>(channels * 0.2 * variance + 0.5 + blockSize);
    auto reach = [&]() {
        return awsRound((mapToSource(static_cast<double>(start + int64{segCount} * hop)) +
                         static_cast<double>(margin)) / pitchFactor);
    };
    // The tail steps back one hop of source per segment while the stretched part steps
    // back less; under a large stretch it would reach back before the source's start
    // (read as silence, and below -9999 taken for "not analysed", which stops the
    // render for good). It stops before it starts more than a block before its
    // segment's own place, or before frame 0.
    auto mayAnchor = [&](int32 segment, int64 position) {
        return position >= 0 &&
               position >= resampledSource(static_cast<double>(start + int64{segment} * hop)) - blockSize;
    };
    int64 v = reach();
    while (v > sEnd && segCount >= 3 && mayAnchor(segCount - 1, at(segCount) - hop)) {
        --segCount;
        at(segCount) = at(segCount + 1) - hop;
        v = reach();
    }
    if (v < hop) active = false;
    for (int32 i = 0; i < segCount; ++i) at(i) = kUnanalysed;
    return true;
}

bool AudioWarpStream::sizeWindows() noexcept {
    // The largest source span one fill can need: the map's steepest slope over a full
    // output buffer, the margins on both sides.
    double slope = 0.0;
    for (int32 i = 1; i < map->getPointCount(); ++i) {
        const MPoint* a = map->getPoint(i - 1);
        const MPoint* b = map->getPoint(i);
        const double dx = b->x - a->x;
        if (dx > 0.0) slope = std::max(slope, std::abs(b->y - a->y) / dx);
    }
    if (map->getPointCount() == 1) slope = 0.0;
    const double capacity = static_cast<double>(kBufferBlocks) * blockSize;
    const double h = static_cast<double>(marginFrames());
    const double frames = std::ceil(slope * capacity) + 4.0 + h + h * channels;
    const double samples = frames * channels;
    // Windows whose bytes do not fit 32 bits are never rendered (fill refuses them).
    if (!(samples * sizeof(float) < 2147483647.0)) return true;
    try {
        readWindow.assign(static_cast<std::size_t>(samples), 0.0F);
        if (pitchFactor != 1.0) {
            const int64 out = ALSampleRateConverter::getMaxOutputFrames(
                static_cast<int64>(frames), sampleRate, sampleRate / pitchFactor, kWarpResamplerQuality);
            resampledWindow.assign(static_cast<std::size_t>((out + kWarpResampleSlack) * channels), 0.0F);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool AudioWarpStream::inWindow(int64 from, int64 to) const noexcept {
    return from >= -bufMargin && to <= bufExtent * channels && from <= to;
}

int32 AudioWarpStream::bestOffset(const float* area, const float* templ, const float* area2,
                                  const float* templ2, int32 len, int32 radius, int32 step,
                                  double threshold) const noexcept {
    double best = threshold;
    int32 offset = 0;
    for (int32 k = -radius; k < radius; k += step) {
        double score = 0.0;
        for (int32 j = 0; j < len; j += 3) score += static_cast<double>(templ[j]) * area[k + j];
        if (templ2) {
            for (int32 j = 0; j < len; j += 3) score += static_cast<double>(templ2[j]) * area2[k + j];
            score *= 0.5;
        }
        if (score > best) {
            best = score;
            offset = k;
        }
    }
    return offset;
}

bool AudioWarpStream::analyse(int32 from, int32 to) noexcept {
    if (from > to || from < 0 || to >= segTotal || !analysisWindow) return false;
    const int64 ch = channels;
    const float* a = analysisWindow;
    auto at = [this](int32 i) -> int64& { return segSrc[static_cast<std::size_t>(i)]; };
    auto nominal = [this](int32 i) {
        return resampledSource(static_cast<double>(start + int64{i} * hop));
    };

    const auto skip = static_cast<int32>(overlap * 0.3 * channels + 0.5);
    const int32 len = overlap * channels - skip;
    const auto radius = static_cast<int32>(variance * channels * 0.2 + 0.5);
    // A step of 0 (precision 1 in mono) would never advance.
    const int32 step = std::max<int32>(1, static_cast<int32>(precision * 0.4 * channels + 0.5));
    const double threshold = overlap * 0.001 / (blockSize * 0.2);

    // Segment 0 is never searched; the pass starts after it.
    const int32 first = std::max<int32>(from, 1);
    const int64 previous = from == 0 ? nominal(0)
                           : at(from - 1) >= kAnalysedFloor ? at(from - 1)
                                                            : nominal(from - 1);

    // Every index the pass may touch must lie inside the window; nothing changes
    // otherwise. A previous segment's choice moves a template by less than radius.
    for (int32 i = first; i <= to; ++i) {
        const int64 areaStart = ch * (nominal(i) - srcBase) + skip;
        if (!inWindow(areaStart - radius, areaStart + radius + len)) return false;
        const int64 prev = i == first ? previous : nominal(i - 1);
        const int64 slack = i == first ? 0 : radius + ch;
        const int64 templStart = ch * (prev + hop - srcBase) + skip;
        if (!inWindow(templStart - slack, templStart + slack + len)) return false;
    }

    if (from == 0) {
        at(0) = previous;
    } else {
        at(from - 1) = previous;
    }
    int64 templIndex = ch * (previous + hop - srcBase);
    for (int32 i = first; i <= to; ++i) {
        const int64 u = nominal(i);
        const float* area = a + ch * (u - srcBase) + skip;
        const float* templ = a + templIndex + skip;
        const float* templ2 = nullptr;
        const float* area2 = nullptr;
        if (i == segCount - 1 && i + 1 < segTotal) {
            // The last searched segment also leads into the anchored one after it; that
            // comparison is left out when its audio lies outside the window.
            const int64 t2 = ch * (at(i + 1) - srcBase) + skip;
            const int64 a2 = ch * (u + hop - srcBase) + skip;
            if (at(i + 1) >= kAnalysedFloor && inWindow(t2, t2 + len) &&
                inWindow(a2 - radius, a2 + radius + len)) {
                templ2 = a + t2;
                area2 = a + a2;
            }
        }
        const int32 offset = bestOffset(area, templ, area2, templ2, len, radius, step, threshold);
        at(i) = (ch * u + offset) / ch;
        templIndex = ch * (u + hop - srcBase) + offset;
    }
    return true;
}

void AudioWarpStream::ensureAnalysed(int32 from, int32 to) noexcept {
    from = std::max({from, 0, lastAnalysed + 1});
    to = std::min(to, segCount - 1);
    if (from > to) return;
    const bool continues = from == lastAnalysed + 1;
    int32 marked = -1;
    for (int32 i = from; i <= to; ++i) {
        if (segSrc[static_cast<std::size_t>(i)] < kAnalysedFloor) {
            marked = i;
            break;
        }
    }
    if (marked >= 0) {
        if (!analyse(marked, to)) return;
        // The segment after the span must follow its new predecessor.
        if (to > marked && to < segCount - 2) segSrc[static_cast<std::size_t>(to) + 1] = kUnanalysed;
    }
    if (continues) {
        lastAnalysed = to;
        if (lastAnalysed >= segCount - 1) lastAnalysed = segTotal - 1;
    }
}

int32 AudioWarpStream::render(const float* source, int32 frames, float* output) noexcept {
    if (frames <= 0 || segTotal <= 0 || hop <= 0) return 0;
    analysisWindow = source;
    const int64 ch = channels;
    const int64 first = outBase;
    const int64 last = outBase + frames - 1;
    const int64 iFirst = std::max<int64>(0, awsFloorDiv(first - start - blockSize, hop) + 1);
    const int64 iLast = std::min<int64>(segTotal - 1, awsFloorDiv(last - start, hop));
    std::fill(output, output + frames * ch, 0.0F);
    if (iLast < iFirst) return frames;  // no segment covers these frames: silence

    ensureAnalysed(static_cast<int32>(iFirst), static_cast<int32>(std::min<int64>(iLast + 1, segTotal - 1)));
    const int64 checkLast = std::min<int64>(iLast + 1, segTotal - 1);
    for (int64 i = iFirst; i <= checkLast; ++i) {
        const int64 src = segSrc[static_cast<std::size_t>(i)];
        if (src < kAnalysedFloor) return 0;
        if (i > iLast) break;
        const int64 p = start + i * hop;
        const int64 dFrom = std::max<int64>(0, first - p);
        const int64 dTo = std::min<int64>(blockSize, last + 1 - p);
        if (dFrom < dTo && !inWindow(ch * (src + dFrom - srcBase), ch * (src + dTo - srcBase)))
            return 0;
    }

    for (int64 i = iFirst; i <= iLast; ++i) {
        const int64 src = segSrc[static_cast<std::size_t>(i)];
        const int64 p = start + i * hop;
        const int64 dFrom = std::max<int64>(0, first - p);
        const int64 dTo = std::min<int64>(blockSize, last + 1 - p);
        const bool fallsOut = i + 1 < segTotal && segSrc[static_cast<std::size_t>(i) + 1] >= kAnalysedFloor;
        const float* in = source + ch * (src - srcBase);
        float* out = output + ch * (p - first);
        for (int64 d = dFrom; d < dTo; ++d) {
            const float* envelope = nullptr;
            if (d < overlap) {
                if (i > 0) envelope = window.data() + d * ch;
            } else if (d >= hop && fallsOut) {
                envelope = window.data() + (overlap + d - hop) * ch;
            }
            const float* frameIn = in + d * ch;
            float* frameOut = out + d * ch;
            if (envelope) {
                for (int64 c = 0; c < ch; ++c) frameOut[c] += envelope[c] * frameIn[c];
            } else {
                for (int64 c = 0; c < ch; ++c) frameOut[c] += frameIn[c];
            }
        }
    }
    return frames;
}

bool AudioWarpStream::fill() {
    if (!accessor || !outBuffer) return false;
    const int64 ch = channels;
    const int32 unread = unreadFrames();
    const int32 capacity = getBufferFrames();
    if (unread > 0.2 * capacity) return true;
    if (end < nextOut) return false;

    int64 g = int64{blockSize} * ((capacity - unread) / blockSize);
    if (g < blockSize && unread > 0) return true;
    float* frames = bufferFrames();
    if (unread > 0 && readPos > 0)
        std::memmove(frames, frames + readPos * ch, static_cast<std::size_t>(unread * ch) * sizeof(float));
    readPos = 0;
    fillCount = unread;
    std::fill(frames + unread * ch, frames + capacity * ch, 0.0F);
    g = std::min<int64>(g, end - nextOut);
    if (g < 1) return true;

    const int64 t = awsRound(mapToSource(static_cast<double>(nextOut)));
    const int64 c = awsRound(mapToSource(static_cast<double>(nextOut + g)));
    outBase = nextOut;
    srcBase = awsRound(static_cast<double>(t) / pitchFactor);
    const int64 span = std::max<int64>(0, c - t);
    const int64 h = marginFrames();
    bufMargin = h * ch;
    bufExtent = span + h * ch;

    // The read window: frames t - H .. c + H x channels; nothing past the range's end
    // in the source is read.
    const int64 windowFirst = t - h;
    const int64 windowFrames = span + h + h * ch;
    if (windowFrames <= 0 || windowFrames * ch * static_cast<int64>(sizeof(float)) > std::numeric_limits<int32>::max())
        return false;
    const auto samples = static_cast<std::size_t>(windowFrames * ch);
    if (readWindow.size() < samples) {
        try {
            readWindow.resize(samples);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    std::fill(readWindow.begin(), readWindow.begin() + static_cast<std::ptrdiff_t>(samples), 0.0F);
    const int64 sourceEnd = awsRound(mapToSource(static_cast<double>(end)));
    const int64 readable = std::min<int64>(windowFrames, sourceEnd - windowFirst);
    if (readable > 0) {
        const int32 got = readFromSource(*accessor, windowFirst, static_cast<int32>(readable), readWindow.data());
        // A short read leaves the rest of the window silent.
        if (got < 0) return false;
    }

    int32 rendered = 0;
    float* target = frames + fillCount * ch;
    if (pitchFactor == 1.0) {
        rendered = render(readWindow.data() + bufMargin, static_cast<int32>(g), target);
    } else if (resampler) {
        resampler->reset();
        const int64 expected = awsRound(static_cast<double>(windowFrames) / pitchFactor);
        const int64 room = resampler->getNextMaxOutputFrames(static_cast<int32>(windowFrames), true);
        const int64 needed = std::max(room, expected + kWarpResampleSlack) * ch;
        if (static_cast<int64>(resampledWindow.size()) < needed) {
            try {
                resampledWindow.resize(static_cast<std::size_t>(needed));
            } catch (const std::bad_alloc&) {
                return false;
            }
        }
        const int32 produced =
            resampler->convertFloat(readWindow.data(), resampledWindow.data(), static_cast<int32>(windowFrames),
                                    channels, true, static_cast<int32>(resampledWindow.size() / ch));
        const int64 margin = awsRound(static_cast<double>(h) / pitchFactor);
        bufMargin = margin * ch;
        bufExtent = std::max<int64>(0, produced - margin);
        if (produced > margin) {
            rendered = render(resampledWindow.data() + bufMargin, static_cast<int32>(g), target);
            if (rendered > 0) applyRangeFades(target, outBase, rendered);
        }
    }
    analysisWindow = nullptr;
    nextOut = outBase + rendered;
    fillCount += rendered;
    return rendered > 0;
}

int64 AudioWarpStream::seek(int64 frame) noexcept {
    if (!accessor) return -1;
    if (!map || !active) return accessor->setPosition(frame);
    const int64 current = tell();
    if (frame >= 0 && frame != current) {
        const int64 ahead = frame - current;
        if (ahead > 0 && ahead < unreadFrames()) {
            readPos += static_cast<int32>(ahead);
            return frame;
        }
        nextOut = frame;
        clearBuffer();
        if (resampler) resampler->reset();
    }
    return tell();
}

int64 AudioWarpStream::tell() noexcept {
    if (!map || !active) return accessor ? accessor->getPosition() : -1;
    return nextOut - unreadFrames();
}
