#include "vizo/source/audio/maudioplayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/source/graphed/fdefaultpool.h"
#include "frame/source/graphed/fdefaults.h"
#include "vizo/source/audio/maudioevent.h"
#include "vizo/source/audio/maudioflattransformer.h"
#include "vizo/source/audio/mfade.h"
#include "vizo/source/audio/paudioclip.h"
#include "vizo/source/audio/paudiosegment.h"
#include "vizo/source/audio/pclustersegmentsplitter.h"
#include "vizo/source/audiofile/acrossfadestream.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/audiofile/audiocurvestream.h"
#include "vizo/source/audiofile/audiostream.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtrackevent.h"

using Krelthorn::int64;

CM_DEFINE_CLASS(MAudioPlayer, MPlayer);
CM_DEFINE_CLASS(MAudioCollector, MAudioPlayer);
CM_DEFINE_CLASS(MAudioTrackCollector, MAudioPlayer);
CM_DEFINE_CLASS(MAudioTrackFlattener, MAudioPlayer);
CM_DEFINE_CLASS(MAudioPlaybackIterator, CmObject);

static_assert(MAudioPlayer::kSegmentAutoFadeIn == PAudioSegment::kAutoFadeIn);
static_assert(MAudioPlayer::kSegmentAutoFadeOut == PAudioSegment::kAutoFadeOut);
static_assert(MAudioPlayer::kSegmentAutoCrossfade == PAudioSegment::kAutoCrossfade);
static_assert(MAudioPlayer::kSegmentCrossfadeRegion == PAudioSegment::kCrossfadeRegion);

namespace {

constexpr double kMaplayDefaultRate = 44100.0;
constexpr int kMaplayMaxDepth = 64;

MAudioEvent* maplayAsAudioEvent(MEvent* event) {
    return event && event->isA("MAudioEvent") ? static_cast<MAudioEvent*>(event) : nullptr;
}

bool maplayIsFolder(MEvent* event) {
    if (!event || !event->isA("MTrackEvent")) return false;
    return static_cast<MTrackEvent*>(event)->isFolderTrack();
}

// The crossfade region of an earlier event `a` and a later event `b`: a symmetric
// crossfade fades both over the whole overlap.
void maplayCrossfadeRegion(EventFrames& a, EventFrames& b, int64& from, int64& to) {
    if (a.event && a.event->isCrossfadeSymmetric()) {
        const int64 overlap = std::max<int64>(0, a.end - b.start);
        a.fadeOut = overlap;
        b.fadeIn = overlap;
    }
    from = std::min(a.end - a.fadeOut, b.start);
    to = std::max(a.end, b.start + b.fadeIn);
}

// Frames into the value's 32-bit length argument of the fade streams.
Krelthorn::int32 maplayLength32(int64 frames) {
    if (frames <= 0) return 0;
    return static_cast<Krelthorn::int32>(std::min<int64>(frames, 0x7FFFFFFF));
}

// The effective auto-fade settings of the context's track (borrowed), or null. They
// belong to the audio track class, which holds its own or the project's; a track of any
// other class has none.
MAutoFadeSetting* maplayTrackAutoFades(MContext& context) {
    MEvent* track = context.getTrack();
    if (!track || !track->isA("MAudioTrackEvent")) return nullptr;
    return nullptr;
}

// The finished segments of a transformer as a producer, for the cluster splitter.
class MaplayTransformerProducer : public PEventProducer {
public:
    explicit MaplayTransformerProducer(PFlatTransformer& source) noexcept : transformer(source) {}
    PEvent* produce() override { return transformer.next(); }

private:
    PFlatTransformer& transformer;
};

}  // namespace

// --- MAudioPlayer -------------------------------------------------------------------

MAudioPlayer::MAudioPlayer() = default;

MAudioPlayer::MAudioPlayer(const MAudioPlayer& other)
    : MPlayer(), IEventQueue(), cachedEvents(other.cachedEvents), queue(other.queue) {
    setFlags(other.getFlags(), true);
}

MAudioPlayer::~MAudioPlayer() {
    clearCaches();
    clearQueue();
}

void MAudioPlayer::clearCaches() {
    while (CmObject* first = cachedEvents.removeFirst()) {
        if (MAudioEvent* event = maplayAsAudioEvent(static_cast<MEvent*>(first)))
            event->clearPlaybackStream();
    }
}

void MAudioPlayer::clearQueue() {
    while (PEvent* segment = queue.removeFirstEvent()) segment->releaseCount();
}

void MAudioPlayer::noteCachedEvent(MAudioEvent* event) {
    // An event reports a fill only when it stored a new stream, so it is listed once per
    // fill; a repeat would only clear an empty cache again.
    if (event) cachedEvents.prepend(event);
}

PEvent* MAudioPlayer::next() { return queue.removeFirstEvent(); }

bool MAudioPlayer::canDescend(MEvent* event) const {
    if (!event) return false;
    return event->isA("MAudioTrackEvent") || event->isA("MAudioPartEvent") ||
           maplayIsFolder(event);
}

bool MAudioPlayer::acceptsTrack(MEvent* event) const {
    return event && event->isA("MAudioTrackEvent");
}

PEvent* MAudioPlayer::createPlaybackEvent(MContext& context, MEvent* event) {
    return createSegment(context, event);
}

void MAudioPlayer::deliver(const MPlayRange& range, MContext& context, PEvent* event) {
    queueSegment(range, context, event);
}

bool MAudioPlayer::playEvent(MEvent* event, MContext& context, MPlayRange range) {
    CmRef<PEvent> segment(createPlaybackEvent(context, event));
    if (!segment) return false;
    segment->setPlayerValue(static_cast<std::uint32_t>(range.pass));
    deliver(range, context, segment.get());
    return true;
}

void MAudioPlayer::queueSegment(const MPlayRange& /*range*/, MContext& /*context*/,
                                PEvent* segment) {
    if (segment && segment->getDuration() > 0.0) queue.insertByTime(segment);
}

bool MAudioPlayer::isEventPlayable(MAudioEvent* event) const {
    if (!event) return false;
    if (event->isMutedFlag() && (getFlags() & kTakeMuted) == 0) return false;
    if (!(event->getVolume() > 0.0f)) return false;
    PAudioClip* clip = event->getClip();
    return clip && clip->isAvailable();
}

AudioStream* MAudioPlayer::eventStream(MAudioEvent* event, MContext& context) {
    if (!event) return nullptr;
    bool cached = false;
    AudioStream* stream = event->playbackStream(&context, cached);
    if (cached) noteCachedEvent(event);
    return stream;
}

double MAudioPlayer::sampleRateOf(const MContext& context) {
    MRoot* root = context.getRoot();
    const double rate = root ? root->getSampleRate() : 0.0;
    return rate > 0.0 && std::isfinite(rate) ? rate : kMaplayDefaultRate;
}

int64 MAudioPlayer::secondsToFrames(double seconds, double rate) noexcept {
    const double frames = seconds * rate + 0.5;
    // Out-of-range values saturate instead of overflowing the conversion.
    if (!(frames > -9.0e18)) return frames != frames ? 0 : static_cast<int64>(-9.0e18);
    if (frames > 9.0e18) return static_cast<int64>(9.0e18);
    return static_cast<int64>(frames);
}

bool MAudioPlayer::computeEventFrames(MAudioEvent* event, MContext& context,
                                      EventFrames& frames) const {
    frames = EventFrames();
    if (!event) return false;
    const double rate = sampleRateOf(context);
    const double start = context.eventStart(event);
    const double end = context.eventEnd(event);
    frames.event = event;
    frames.start = secondsToFrames(start, rate);
    frames.end = secondsToFrames(end, rate);
    frames.offset = secondsToFrames(context.eventOffset(event), rate);
    frames.origin = frames.start - frames.offset;
    if (event->getFadeIn()) {
        const double length = event->getFadeInLength();
        if (length > 0.0)
            frames.fadeIn = std::max<int64>(
                0, secondsToFrames(context.eventLengthToGlobal(event, length), rate));
    }
    if (event->getFadeOut() && event->getFadeOutLength() > 0.0) {
        const double fadeStart = context.contentPositionAt(event, event->fadeOutStart());
        frames.fadeOut = std::max<int64>(0, frames.end - secondsToFrames(fadeStart, rate));
    }
    return true;
}

std::int64_t MAudioPlayer::zOrderKey(MAudioEvent* event, MContext& context) {
    if (!event) return 0;
    const int64 priority = event->getPriority();
    const int64 lane = event->getVertical();
    MEvent* owner = context.getEvent();
    if (owner && owner->isA("MAudioPartEvent")) {
        const int64 partPriority = owner->getPriority();
        const int64 partLane = owner->getVertical();
        // Unsigned arithmetic wraps instead of overflowing for extreme values.
        const auto u = [](int64 v) { return static_cast<std::uint64_t>(v); };
        return static_cast<int64>((u(partPriority) * 65536u + u(lane)) * 65536u + u(priority) +
                                  (u(partLane) << 48));
    }
    const auto u = [](int64 v) { return static_cast<std::uint64_t>(v); };
    return static_cast<int64>((u(priority) << 32) + (u(lane) << 48));
}

bool MAudioPlayer::mutedAsDeleted() {
    // Read without creating the section: asking must not add an empty one to the file.
    Krelthorn::int32 value = 1;
    if (FDefaults* defaults = FDefaultPool::program().getSection(kMutedSection, 0, false))
        if (defaults->queryInt(kMutedAsDeleted, value)) return value != 0;
    return true;
}

PAudioSegment* MAudioPlayer::createSegment(MContext& context, MEvent* played) {
    MAudioEvent* event = maplayAsAudioEvent(played);
    if (!event) return nullptr;
    const std::uint32_t playerFlags = getFlags();
    if (event->isMutedFlag() && ((playerFlags & kDropMuted) != 0 || dropMutedForPass))
        return nullptr;

    const bool playable = isEventPlayable(event);
    AudioStream* stream = playable ? eventStream(event, context) : nullptr;

    EventFrames frames;
    computeEventFrames(event, context, frames);
    int64 s = frames.start;
    int64 e = frames.end;
    int64 o = frames.offset;
    const double rate = sampleRateOf(context);

    // Crossfade partners: an unplayable partner is ignored; a playable one suppresses the
    // own fade on its side, and makes a crossfade only when its media is there.
    MAudioEvent* previous = event->getPreviousCrossfadePartner();
    MAudioEvent* nextPartner = event->getNextCrossfadePartner();
    const bool previousCounts = previous && isEventPlayable(previous);
    const bool nextCounts = nextPartner && isEventPlayable(nextPartner);

    CmRef<AudioStream> crossfade;
    int64 crossfadeFrom = 0;
    int64 crossfadeCount = 0;
    if (previousCounts && previous->getClip() && previous->getClip()->isAvailable()) {
        EventFrames earlier;
        computeEventFrames(previous, context, earlier);
        EventFrames self = frames;
        int64 from = 0;
        int64 to = 0;
        maplayCrossfadeRegion(earlier, self, from, to);
        // The previous event's segment plays the crossfade.
        if (to - from >= kMinCrossfadeFrames) {
            o += to - s;
            s = to;
        }
    }
    if (nextCounts && nextPartner->getClip() && nextPartner->getClip()->isAvailable() && stream) {
        EventFrames later;
        computeEventFrames(nextPartner, context, later);
        EventFrames self = frames;
        int64 from = 0;
        int64 to = 0;
        maplayCrossfadeRegion(self, later, from, to);
        AudioStream* laterStream = eventStream(nextPartner, context);
        if (to - from >= kMinCrossfadeFrames && laterStream) {
            const int64 fadeStart = self.end - self.fadeOut;
            const float ratio = event->getVolume() != 0.0f
                                    ? nextPartner->getVolume() / event->getVolume()
                                    : 1.0f;
            crossfade.reset(new ACrossfadeStream(
                stream, fadeStart - frames.origin, event->getFadeOutCurve(),
                maplayLength32(self.fadeOut), laterStream, later.offset,
                nextPartner->getFadeInCurve(), maplayLength32(later.fadeIn),
                maplayLength32(later.start - fadeStart), ratio));
            crossfadeFrom = fadeStart - frames.origin;
            crossfadeCount = to - fadeStart;
            e += to - frames.end;
        }
    }

    CmRef<AudioStream> fadeInStream;
    CmRef<AudioStream> fadeOutStream;
    int64 fadeOutFrom = 0;
    if (stream && event->getFadeIn() && !previousCounts && frames.fadeIn > 0 &&
        event->getFadeInCurve()) {
        fadeInStream.reset(
            new AudioCurveStream(stream, frames.offset, frames.fadeIn, event->getFadeInCurve()));
    }
    if (stream && event->getFadeOut() && !nextCounts && frames.fadeOut > 0 &&
        event->getFadeOutCurve()) {
        fadeOutFrom = frames.end - frames.fadeOut - frames.origin;
        fadeOutStream.reset(new AudioCurveStream(stream, fadeOutFrom, frames.fadeOut + 5,
                                                 event->getFadeOutCurve()));
    }

    CmRef<AudioStream> faded;
    if (stream && (fadeInStream || fadeOutStream || crossfade)) {
        CmRef<AudioCluster> cluster(stream->isA("AudioCluster")
                                        ? new AudioCluster(*static_cast<AudioCluster*>(stream))
                                        : new AudioCluster(stream));
        // A failed replacement leaves the segment without that fade.
        if (fadeInStream) cluster->replaceRange(frames.offset, frames.fadeIn, fadeInStream.get());
        if (fadeOutStream)
            cluster->replaceRange(fadeOutFrom, frames.fadeOut + 5, fadeOutStream.get());
        if (crossfade) cluster->replaceRange(crossfadeFrom, crossfadeCount, crossfade.get());
        faded.reset(cluster.detach());
    }

    if ((playerFlags & kNoTrackDelay) == 0) {
        const int64 delay = secondsToFrames(context.getTrackDelay(), rate);
        s += delay;
        e += delay;
    }
    if (e - s <= 0) return nullptr;

    auto* segment = new PAudioSegment(faded ? faded.get() : stream);
    if (faded) segment->setPlainStream(stream);
    segment->setTime(static_cast<double>(s) / rate);
    segment->setEndTime(static_cast<double>(e) / rate);
    segment->setOffset(static_cast<double>(o) / rate);
    segment->setPrecedence(zOrderKey(event, context));
    segment->setGain(std::max(0.0f, event->getVolume()));
    if ((playerFlags & kRecordSource) != 0) segment->setSource(event);
    if ((playerFlags & kNoAutoFades) == 0 && stream) {
        if (MAutoFadeSetting* setting = maplayTrackAutoFades(context)) {
            segment->setAutoFadeSetting(setting);
            std::uint16_t bits = segment->getFlags();
            if (previous || fadeInStream) bits &= static_cast<std::uint16_t>(~kSegmentAutoFadeIn);
            if (nextPartner || fadeOutStream)
                bits &= static_cast<std::uint16_t>(~(kSegmentAutoFadeOut | kSegmentAutoCrossfade));
            segment->setFlags(bits);
        }
    }
    return segment;
}

void MAudioPlayer::collectNode(MContext& context, double from, double to) {
    dropMutedForPass = (getFlags() & kTakeMuted) == 0 && mutedAsDeleted();
    MPlayRange range;
    range.from = from;
    range.to = to;
    MRoot* root = context.getRoot();
    FRwLockScope dataLock(root ? &root->getDataLock() : nullptr, false);
    collect(context, range);
}

MEvent* MAudioPlayer::findTrackEvent(MRoot* root, MTrack* record, MPlayContext** trackContext) {
    if (trackContext) *trackContext = nullptr;
    if (!root || !record) return nullptr;
    // Breadth through folders: a track of the record at any depth.
    struct Walk {
        static MEvent* find(MContext& level, MTrack* wanted, MPlayContext** out, int depth) {
            MEvent* owner = level.getEvent();
            MDataNode* node = owner ? owner->getNode() : nullptr;
            if (!node || depth > kMaplayMaxDepth) return nullptr;
            for (Krelthorn::int32 i = 0; i < node->getEventCount(); ++i) {
                MEvent* child = node->getEvent(i);
                if (!child || !child->isA("MTrackEvent")) continue;
                auto* track = static_cast<MTrackEvent*>(child);
                if (track->getTrackRecord() == wanted) {
                    if (out) *out = new MPlayContext(level, child);
                    return child;
                }
                if (track->isFolderTrack()) {
                    MPlayContext inner(level, child);
                    if (MEvent* found = find(inner, wanted, out, depth + 1)) return found;
                }
            }
            return nullptr;
        }
    };
    MPlayContext rootContext(root);
    return Walk::find(rootContext, record, trackContext, 0);
}

MPlayContext* MAudioPlayer::findRecordContext(MTrack* record) {
    MPlayContext* found = nullptr;
    if (!record) return nullptr;
    findTrackEvent(record->getRoot(), record, &found);
    return found;
}

// --- MAudioCollector ----------------------------------------------------------------

MAudioCollector::MAudioCollector() { setFlags(kCollectorFlag | kNoTrackDelay, true); }

MAudioCollector::MAudioCollector(const MAudioCollector& other)
    : MAudioPlayer(other), output(other.output) {}

MAudioCollector::~MAudioCollector() {
    while (PEvent* segment = output.removeFirstEvent()) segment->releaseCount();
}

bool MAudioCollector::collect(MContext& context, MEvent* node, double timeOffset,
                              double maxLength) {
    if (!context.getRoot() || !node) return false;
    clearQueue();
    const double nodeStart = context.eventStart(node);
    {
        MPlayContext nodeContext(context, node);
        collectNode(nodeContext, kCollectWindowFrom, kWindowTo);
    }
    const double shift = nodeStart + timeOffset;
    bool delivered = false;
    MAudioFlatTransformer transformer(this);
    // With kSplitClusters the finished segments are split along their clusters' pieces.
    MaplayTransformerProducer finished(transformer);
    PClusterSegmentSplitter splitter(&finished, sampleRateOf(context));
    const bool split = (getFlags() & kSplitClusters) != 0;
    while (PEvent* piece = split ? splitter.next() : transformer.next()) {
        piece->setTime(piece->getTime() - shift);
        bool keep = piece->getEndTime() > 0.0;
        if (keep && piece->getTime() < 0.0) piece->trimStart(-piece->getTime());
        if (keep && maxLength > 0.0) {
            if (piece->getTime() > maxLength)
                keep = false;
            else if (piece->getEndTime() > maxLength)
                piece->setEndTime(maxLength);
        }
        if (keep && output.insertByTime(piece)) delivered = true;
        piece->releaseCount();
    }
    clearQueue();
    return delivered;
}

// --- MAudioTrackCollector -----------------------------------------------------------

bool MAudioTrackCollector::fillPlaylist(MTrack* track) {
    // The playlist is the audio track record's; a record of another class has none, so
    // nothing can be filled.
    (void)track;
    clearQueue();
    return false;
}

// --- MAudioTrackFlattener -----------------------------------------------------------

bool MAudioTrackFlattener::playEvent(MEvent* played, MContext& context, MPlayRange range) {
    MAudioEvent* event = maplayAsAudioEvent(played);
    if (!event) return false;
    EventFrames frames;
    computeEventFrames(event, context, frames);
    const double rate = sampleRateOf(context);
    const bool playable = isEventPlayable(event);
    AudioStream* stream = nullptr;
    if (playable) {
        PAudioClip* clip = event->getClip();
        stream = clip ? clip->getCluster() : nullptr;
    }
    int64 s = frames.start;
    int64 e = frames.end;
    int64 o = frames.offset;
    const std::int64_t key = zOrderKey(event, context);
    const float gain = std::max(0.0f, event->getVolume());
    const auto partnerCounts = [this](MAudioEvent* partner) {
        return partner && isEventPlayable(partner) && partner->getClip() &&
               partner->getClip()->isAvailable();
    };
    if (playable) {
        MAudioEvent* previous = event->getPreviousCrossfadePartner();
        if (partnerCounts(previous)) {
            EventFrames earlier;
            computeEventFrames(previous, context, earlier);
            EventFrames self = frames;
            int64 from = 0;
            int64 to = 0;
            maplayCrossfadeRegion(earlier, self, from, to);
            if (to - from > kMinCrossfadeFrames - 1) {
                o += to - s;
                s = to;
            }
        }
        MAudioEvent* nextPartner = event->getNextCrossfadePartner();
        if (partnerCounts(nextPartner)) {
            EventFrames later;
            computeEventFrames(nextPartner, context, later);
            EventFrames self = frames;
            int64 from = 0;
            int64 to = 0;
            maplayCrossfadeRegion(self, later, from, to);
            if (to - from > kMinCrossfadeFrames - 1) {
                CmRef<PAudioSegment> region(new PAudioSegment(stream));
                region->setFlags(static_cast<std::uint16_t>(region->getFlags() |
                                                            kSegmentCrossfadeRegion));
                region->setTime(static_cast<double>(from) / rate);
                region->setEndTime(static_cast<double>(to) / rate);
                region->setOffset(0.0);
                region->setSource(event);
                region->setPrecedence(key);
                region->setGain(gain);
                region->setPlayerValue(static_cast<std::uint32_t>(range.pass));
                deliver(range, context, region.get());
                e = from;
            }
        }
    }
    CmRef<PAudioSegment> segment(new PAudioSegment(stream));
    segment->setTime(static_cast<double>(s) / rate);
    segment->setEndTime(static_cast<double>(e) / rate);
    segment->setOffset(static_cast<double>(o) / rate);
    segment->setSource(event);
    segment->setPrecedence(key);
    segment->setGain(gain);
    segment->setPlayerValue(static_cast<std::uint32_t>(range.pass));
    deliver(range, context, segment.get());
    return true;
}

void MAudioTrackFlattener::flattenInto(MContext& trackContext, PEventQueue& target) {
    clearQueue();
    collectNode(trackContext, kTrackWindowFrom, kWindowTo);
    MAudioFlatTransformer transformer(this);
    while (PEvent* piece = transformer.next()) {
        target.insertByTime(piece);
        piece->releaseCount();
    }
    clearQueue();
}

bool MAudioTrackFlattener::fillQueueFrom(MContext& parentContext, MEvent* trackEvent,
                                         PEventQueue& target) {
    if (!trackEvent || !parentContext.getRoot()) return false;
    MPlayContext trackContext(parentContext, trackEvent);
    flattenInto(trackContext, target);
    return true;
}

bool MAudioTrackFlattener::fillQueue(MTrack* track, PEventQueue& target) {
    if (!track) return false;
    MPlayContext* trackContext = nullptr;
    MEvent* trackEvent = findTrackEvent(track->getRoot(), track, &trackContext);
    CmRef<MPlayContext> held(trackContext);
    if (!trackEvent || !trackContext) return false;
    flattenInto(*trackContext, target);
    return true;
}

MAudioPlaybackIterator* MAudioTrackFlattener::createPlaybackIterator(MTrack* track) {
    CmRef<MAudioPlaybackIterator> iterator(new MAudioPlaybackIterator);
    MAudioTrackFlattener flattener;
    if (!flattener.fillQueue(track, iterator->getQueue())) return nullptr;
    iterator->reset();
    return iterator.detach();
}

// --- MAudioPlaybackIterator ---------------------------------------------------------

MAudioPlaybackIterator::MAudioPlaybackIterator(const MAudioPlaybackIterator& other)
    : CmObject(other), Krelthorn::IPlaybackIterator(), queue(other.queue) {
    // The copy stands at the same index of its own queue.
    PEvent* mine = queue.getFirstEvent();
    for (PEvent* theirs = other.queue.getFirstEvent(); theirs && theirs != other.position;
         theirs = theirs->getNextEvent())
        mine = mine ? mine->getNextEvent() : nullptr;
    position = other.position ? mine : nullptr;
}

Krelthorn::tresult MAudioPlaybackIterator::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (!obj) return Krelthorn::kInvalidArgument;
    if (iid && Krelthorn::uidEquals(iid, Krelthorn::IPlaybackIterator::iid)) {
        addRef();
        *obj = static_cast<Krelthorn::IPlaybackIterator*>(this);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

Krelthorn::IPlaybackObject* MAudioPlaybackIterator::next() {
    PEvent* current = position;
    if (!current) return nullptr;
    position = current->getNextEvent();
    return current;
}

bool MAudioPlaybackIterator::isDone() { return position == nullptr; }

void MAudioPlaybackIterator::reset() { position = queue.getFirstEvent(); }

Krelthorn::IPlaybackObject* MAudioPlaybackIterator::seek(double time) {
    for (PEvent* segment = queue.getFirstEvent(); segment; segment = segment->getNextEvent()) {
        if (segment->getEndTime() >= time) return segment;
    }
    return nullptr;
}
