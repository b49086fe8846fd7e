// MAudioEvent's playback stream: the clip's audio layered with the event's volume
// curve, time stretch, pitch and the project's transposition, and its per-player cache.
//
// Layering, from the clip's stream outwards:
//   volume curve  an AudioCurveStream over the whole stream;
//   transposition a cluster over that stream whose ranges (one per transpose point) are
//                 replaced by warp streams of their own pitch, when the transpose service
//                 answers for the event;
//   otherwise     one warp stream over the event's clip range when stretching is needed
//                 or the pitch factor is not 1.
// Frame positions are at the project's rate; the warp streams' output frames count
// from the event's clip origin, so a piece at global time t lies at clip frame
// (t - event start) x rate + offset frames.

#include <cmath>

#include "frame/source/base/fhostclasses.h"
#include "vizo/source/audio/audiowarpstream.h"
#include "vizo/source/audio/maudioevent.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/audiofile/audiocurvestream.h"
#include "vizo/source/audiofile/pitchratio.h"
#include "vizo/source/audioprocess/minterpolator.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/timeedit/twarpcontext.h"
#include "vizo/source/transposetrack/itransposecontext.h"

namespace {

// The cache cell is the player's, not the model's: never stored, never copied.
constexpr Krelthorn::uint16 kStreamCacheBits = MEvent::kOptionNotStored | MEvent::kOptionNotCopied;

// Seconds (or any frame value) to whole frames, rounded half up. Values that are not
// finite or do not fit give 0 so that a broken time never becomes a wild position.
Krelthorn::int64 evStreamFrames(double value) noexcept {
    const double rounded = std::floor(value + 0.5);
    if (!std::isfinite(rounded)) return 0;
    if (rounded >= 9.0e18 || rounded <= -9.0e18) return 0;
    return static_cast<Krelthorn::int64>(rounded);
}

// The program's transpose service; null when none is registered. Its creator hands it
// out without a reference (it lives as long as the program), so only the reference the
// interface query adds is given back.
ITransposeContext* evStreamTransposeService() {
    Krelthorn::FUnknown* made = createInstanceByUid(ITransposeContext::iid);
    if (!made) return nullptr;
    void* found = nullptr;
    if (made->queryInterface(ITransposeContext::iid, &found) != Krelthorn::kResultOk || !found)
        return nullptr;
    auto* service = static_cast<ITransposeContext*>(found);
    service->release();
    return service;
}

// Replaces frames first .. first + count of the cluster with the same frames of the
// piece's stream (whose frame positions are cluster positions too). A range before frame
// 0 is left alone: the cluster would lose the removed frames when the insert is refused.
bool evStreamReplaceRange(AudioCluster& cluster, AudioStream* piece, Krelthorn::int64 first,
                          Krelthorn::int64 count) {
    if (first < 0 || count <= 0) return false;
    CmRef<AudioCluster> whole(new AudioCluster(piece));
    CmRef<AudioCluster> range(whole->createSubCluster(first, count));
    if (!range) return false;
    return cluster.replaceRange(first, count, range.get());
}

}  // namespace

AudioStream* MAudioEvent::getCachedPlaybackStream() const {
    return static_cast<AudioStream*>(getObjectAttributeById(kStreamCacheId, "AudioStream"));
}

void MAudioEvent::clearPlaybackStream() { removeAttributeById(kStreamCacheId); }

AudioStream* MAudioEvent::playbackStream(MContext* context, bool& cached) {
    cached = false;
    if (AudioStream* stream = getCachedPlaybackStream()) return stream;
    CmRef<AudioStream> built(createPlaybackStream(context));
    if (!built) return nullptr;
    AudioStream* plain = clip ? clip->getCluster() : nullptr;
    if (built.get() == plain) return plain;  // the clip keeps it alive; nothing to cache
    if (!setObjectAttributeById(kStreamCacheId, built.get(), 2, kStreamCacheBits)) return nullptr;
    cached = true;
    return built.get();  // the cell's reference keeps it once `built` lets go
}

AudioStream* MAudioEvent::createPlaybackStream(MContext* context) const {
    return createPlaybackStream(context, evStreamTransposeService());
}

AudioStream* MAudioEvent::createPlaybackStream(MContext* context,
                                               ITransposeContext* transpose) const {
    if (!clip) return nullptr;
    AudioCluster* clipStream = clip->getCluster();
    if (!clipStream) return nullptr;

    const MRoot* root = context ? context->getRoot() : nullptr;
    const double rate = root ? root->getSampleRate() : MRoot::kDefaultSampleRate;

    clipStream->addRefCount();
    CmRef<AudioStream> stream(clipStream);

    if (MInterpolator* curve = getVolumeCurve()) {
        stream.reset(new AudioCurveStream(stream.get(), 0, stream->getFrameCount(), curve));
    }

    // Global times in seconds. Without a context the start counts as seconds and the
    // event's own values are converted from its domain (the clip's).
    double eventStart = start;
    double offsetSeconds = 0.0;
    double lengthSeconds = 0.0;
    if (context) {
        eventStart = context->eventStart(this);
        offsetSeconds = context->eventOffset(this);
        lengthSeconds = context->eventLength(this);
    } else {
        const TTimeDomain own = getTimeDomain();
        offsetSeconds = TTimeDomain::convert(own, TTimeDomain(), offset);
        lengthSeconds = TTimeDomain::convert(own, TTimeDomain(), length);
    }
    const double eventEnd = eventStart + lengthSeconds;

    // Stretching follows the warp context, whose origin is the event's clip origin.
    TWarpContext warp;
    const bool stretching = buildWarpContext(context, warp);
    if (stretching && !context) warp.setOrigin(TTime(TTimeDomain(), eventStart - offsetSeconds));
    TWarpContext* warpUsed = stretching ? &warp : nullptr;

    const Krelthorn::int64 offsetFrames = evStreamFrames(offsetSeconds * rate);
    const double pitch = getPitchFactor();

    if (transpose && !isTransposeLocked()) {
        UTransposePointList points(0, 10);
        const auto ownSemitones = static_cast<Krelthorn::int16>(ratioToSemitones(pitch));
        const auto rootKey = static_cast<Krelthorn::int16>(clip->getRootKey());
        if (transpose->getTransposePoints(TTimeDomain(), eventStart, eventEnd, ownSemitones,
                                          rootKey, points)) {
            CmRef<AudioCluster> pieces(new AudioCluster(stream.get()));
            // The event's own semitones are in the points already; only its cents remain.
            const double cents = centsToRatio(ratioToCents(pitch));
            const Krelthorn::int32 count = points.getCount();
            for (Krelthorn::int32 i = 0; i < count; ++i) {
                const UTransposePoint& point = *points.at(i);
                const double pieceEnd = i + 1 < count ? points.at(i + 1)->time : eventEnd;
                const double ratio = semitonesToRatio(point.transpose) * cents;
                const Krelthorn::int64 frames = evStreamFrames((pieceEnd - point.time) * rate);
                // Too short a piece cannot carry a stretcher's grains: it keeps the base.
                if (!(stretching || ratio != 1.0) || frames < kMinWarpPieceFrames) continue;
                const Krelthorn::int64 first = evStreamFrames(
                    (point.time - eventStart) * rate + static_cast<double>(offsetFrames));
                CmRef<AudioWarpStream> piece(
                    createWarpStream(stream.get(), clip, first, first + frames, warpUsed, ratio));
                if (piece) evStreamReplaceRange(*pieces, piece.get(), first, frames);
            }
            return pieces.detach();
        }
    }

    if (stretching || pitch != 1.0) {
        const Krelthorn::int64 first = offsetFrames;
        const Krelthorn::int64 end = first + evStreamFrames(lengthSeconds * rate);
        return createWarpStream(stream.get(), clip, first, end, warpUsed, pitch);
    }
    return stream.detach();
}

AudioWarpStream* MAudioEvent::createWarpStream(AudioStream* stream, PAudioClip* clip,
                                               Krelthorn::int64 first, Krelthorn::int64 end,
                                               TWarpContext* warp, double ratio) {
    if (!stream) return nullptr;
    CmRef<AudioWarpStream> made(new AudioWarpStream(stream));
    if (clip) {
        made->setGrainSize(clip->getGrainSize());
        made->setWarpPrecision(clip->getWarpPrecision());
        made->setWarpOverlap(clip->getWarpOverlap());
        made->setWarpVariance(clip->getWarpVariance());
    }
    made->setPitchFactor(ratio);
    made->setRange(first, end);
    made->prepare(clip, warp);
    return made.detach();
}
