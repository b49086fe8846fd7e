#include "vizo/source/audio/maudioflattransformer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "vizo/source/audio/mfade.h"
#include "vizo/source/audio/paudiosegment.h"
#include "vizo/source/audiofile/acrossfadestream.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/audiofile/audiocurvestream.h"
#include "vizo/source/project/mprojectmanager.h"
#include "vizo/source/transport/ttime.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

// The engine's sample rate: the active project's (the default rate without one), which
// the transport runs at.
double afdTransportSampleRate() { return MProject::getActiveSampleRate(); }

// Times far outside any project are clamped so that frame arithmetic cannot overflow.
constexpr double kAfdFrameLimit = 4.0e18;

// Seconds and sample frames at one rate; times become frames rounded half up.
class AfdFrameClock {
public:
    explicit AfdFrameClock(double rate) : samples(TTimeDomain::kSamples, rate) {}

    int64 frames(double seconds) const noexcept {
        const double value = TTimeDomain::convert(secondsDomain, samples, seconds) + 0.5;
        if (std::isnan(value)) return 0;
        return static_cast<int64>(std::floor(std::clamp(value, -kAfdFrameLimit, kAfdFrameLimit)));
    }
    double seconds(int64 frames) const noexcept {
        return TTimeDomain::convert(samples, secondsDomain, static_cast<double>(frames));
    }

private:
    TTimeDomain secondsDomain;
    TTimeDomain samples;
};

// The frame values of one piece that fades and crossfades are placed by.
struct AfdPieceFrames {
    int64 offset = 0;     // the stream frame that plays at the piece's start
    int64 sourceEnd = 0;  // offset + length
    int64 origin = 0;     // where the stream's frame 0 lies on the time line

    int64 length() const noexcept { return sourceEnd - offset; }
};

AfdPieceFrames afdFramesOf(const PAudioSegment& piece, const AfdFrameClock& clock) {
    AfdPieceFrames frames;
    frames.offset = clock.frames(piece.getOffset());
    frames.sourceEnd = clock.frames(piece.getOffset() + piece.getDuration());
    frames.origin = clock.frames(piece.getTime() - piece.getOffset());
    return frames;
}

// Replaces `count` cluster frames from `position` by the first frames of `source`. The
// cluster's own checks would remove the range before refusing the insert, so they are
// made first: a refused replacement leaves the cluster as it was.
bool afdReplace(AudioCluster& cluster, int64 position, int64 count, AudioStream& source) {
    if (position < 0 || count <= 0 || source.getFrameCount() < count) return false;
    return cluster.replaceRange(position, count, &source);
}

}  // namespace

MAudioFlatTransformer::MAudioFlatTransformer(PEventProducer* source) noexcept
    : PFlatTransformer(source) {}

MAudioFlatTransformer::~MAudioFlatTransformer() { dropLookAhead(); }

void MAudioFlatTransformer::reset() {
    PFlatTransformer::reset();
    dropLookAhead();
}

void MAudioFlatTransformer::dropLookAhead() noexcept {
    if (lookAhead) lookAhead->releaseCount();
    lookAhead = nullptr;
}

PAudioSegment* MAudioFlatTransformer::cloneSegment(const PAudioSegment& segment) {
    return new (std::nothrow) PAudioSegment(segment, false);
}

PEvent* MAudioFlatTransformer::makeSegment(PEvent* event, double /*until*/) {
    if (!event || !event->isA("PAudioSegment")) return nullptr;
    return cloneSegment(static_cast<const PAudioSegment&>(*event));
}

PAudioSegment* MAudioFlatTransformer::takePiece() {
    if (lookAhead) {
        PAudioSegment* held = lookAhead;
        lookAhead = nullptr;
        return held;
    }
    // Every piece of the base comes from makeSegment, so it is an audio segment.
    return static_cast<PAudioSegment*>(PFlatTransformer::next());
}

PEvent* MAudioFlatTransformer::next() {
    PAudioSegment* piece = takePiece();
    if (piece) applyAutoFades(*piece);
    return piece;
}

void MAudioFlatTransformer::applyAutoFades(PAudioSegment& piece) {
    MAutoFadeSetting* settings = piece.getAutoFadeSetting();
    AudioStream* stream = piece.getStream();
    // A piece without a stream is silence: there is nothing to fade.
    if (piece.getDuration() <= 0.0 || !piece.hasAutoFades() || !settings || !stream) return;
    const double fadeLength = settings->getFadeLength();
    const AfdFrameClock clock(afdTransportSampleRate());
    const AfdPieceFrames own = afdFramesOf(piece, clock);
    const int64 m = own.sourceEnd;

    CmRef<AudioCluster> cluster;
    int64 crossfadeStart = -1;  // the cluster frame where a built crossfade begins

    // Only one piece of look-ahead: the neighbour that a join concerns.
    dropLookAhead();
    lookAhead = static_cast<PAudioSegment*>(PFlatTransformer::next());
    PAudioSegment* following = lookAhead;
    if (following && following->getStream() &&
        std::fabs(following->getTime() - piece.getEndTime()) <= kJoinTolerance) {
        const AfdPieceFrames next = afdFramesOf(*following, clock);
        if (following->plainStream() == piece.plainStream() && next.offset == m) {
            // The audio runs on seamlessly (an event split in two): nothing to smooth.
            piece.setFlags(piece.getFlags() &
                           static_cast<std::uint16_t>(~(PAudioSegment::kAutoFadeOut |
                                                        PAudioSegment::kAutoCrossfade)));
            following->setFlags(following->getFlags() &
                                static_cast<std::uint16_t>(~PAudioSegment::kAutoFadeIn));
        }
        const double ownGain = piece.getGain();
        // A silent piece cannot carry the next one's audio at any gain ratio: the next
        // piece keeps its own start and fade-in instead.
        if ((piece.getFlags() & PAudioSegment::kAutoCrossfade) != 0 && ownGain > 0.0f &&
            std::isfinite(ownGain)) {
            const double length = std::min(
                {fadeLength, piece.getDuration() / 2.0, following->getDuration() / 2.0});
            if (length > 0.0) {
                const int64 half = clock.frames(length) / 2;
                int64 start = std::max<int64>(0, m - std::min(own.length() / 2, half));
                int64 nextStart = start + own.origin - next.origin;
                if (nextStart < 0) {
                    start -= nextStart;
                    nextStart = 0;
                }
                int64 frames = std::min({next.offset + next.length() / 2 - nextStart,
                                         stream->getFrameCount() - m, 2 * half});
                frames = std::min<int64>(frames, std::numeric_limits<int32>::max() - 1);
                if (frames >= 1) {
                    const double ratio = static_cast<double>(following->getGain()) / ownGain;
                    CmRef<ACrossfadeStream> crossfade(new (std::nothrow) ACrossfadeStream(
                        stream, start, settings->getCrossfadeOutCurve(),
                        static_cast<int32>(frames), following->getStream(), nextStart,
                        settings->getCrossfadeInCurve(), static_cast<int32>(frames), 0,
                        static_cast<float>(ratio)));
                    CmRef<AudioCluster> made(new (std::nothrow) AudioCluster(stream));
                    if (crossfade && made &&
                        afdReplace(*made, start, frames + 1, *crossfade)) {
                        cluster = std::move(made);
                        crossfadeStart = start;
                        const double moved = clock.seconds(start + frames - m);
                        following->setFlags(following->getFlags() &
                                            static_cast<std::uint16_t>(~PAudioSegment::kAutoFadeIn));
                        following->trimStart(moved);
                        if (following->getDuration() < kShortestPiece) dropLookAhead();
                        piece.setDuration(piece.getDuration() + moved);
                        piece.setFlags(piece.getFlags() &
                                       static_cast<std::uint16_t>(~PAudioSegment::kAutoFadeOut));
                    }
                }
            }
        }
    }

    const std::uint16_t flags = piece.getFlags();
    const bool fadeIn = (flags & PAudioSegment::kAutoFadeIn) != 0;
    const bool fadeOut = (flags & PAudioSegment::kAutoFadeOut) != 0;
    if (fadeIn || fadeOut) {
        double inLength = fadeIn ? fadeLength : 0.0;
        double outLength = fadeOut ? fadeLength : 0.0;
        const double length = piece.getDuration();
        if (length < inLength + outLength) {
            const double limit = (fadeIn && fadeOut) ? length / 2.0 : length;
            inLength = std::min(inLength, limit);
            outLength = std::min(outLength, limit);
        }
        auto ensureCluster = [&cluster, stream]() {
            if (!cluster) cluster.reset(new (std::nothrow) AudioCluster(stream));
            return static_cast<bool>(cluster);
        };
        if (inLength > 0.0) {
            int64 frames = clock.frames(inLength);
            // A fade-in reaching into a crossfade would cut the next piece's audio out of
            // it: the fade ends where the crossfade begins.
            if (crossfadeStart >= 0) frames = std::min(frames, crossfadeStart - own.offset);
            if (frames > 0 && own.offset >= 0) {
                CmRef<AudioCurveStream> fade(new (std::nothrow) AudioCurveStream(
                    stream, own.offset, frames, settings->getFadeInCurve()));
                if (fade && ensureCluster()) afdReplace(*cluster, own.offset, frames, *fade);
            }
        }
        if (outLength > 0.0) {
            const int64 frames = clock.frames(outLength);
            // The curve runs on two frames past the piece's end and reaches silence
            // there.
            if (frames > 0 && m - frames >= 0) {
                CmRef<AudioCurveStream> fade(new (std::nothrow) AudioCurveStream(
                    stream, m - frames, frames + 2, settings->getFadeOutCurve()));
                if (fade && ensureCluster()) afdReplace(*cluster, m - frames, frames + 2, *fade);
            }
        }
    }

    if (cluster) {
        // The piece keeps the audio it was made from as its plain stream; the cluster
        // holds that stream alive.
        if (!piece.getPlainStreamMember()) piece.setPlainStream(stream);
        piece.setStream(cluster.get());
    }
}
