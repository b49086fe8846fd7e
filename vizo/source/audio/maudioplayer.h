#pragma once
// Audio playback collection: the players that turn the audio events of a track (or of
// one part) into the time-ordered list of non-overlapping PAudioSegments the audio
// engine plays.
//
// An audio player walks a node through the player base's walk (MPlayer), makes one
// segment per audio event (createPlaybackEvent) and queues the segments by time in its
// own queue (deliver). A pass then pulls the queue through an MAudioFlatTransformer,
// which resolves overlaps by z-order key and builds the automatic fades, and delivers the
// finished segments: into an output list (MAudioCollector::collect), a given queue
// (MAudioTrackFlattener::fillQueue) or an iterator (MAudioPlaybackIterator).
//
// A segment's stream already holds everything the engine plays: the event's stream
// (volume curve, stretch, transposition), its own fades and crossfades cut in as
// substituted ranges of an AudioCluster.
//
// Threading: players are made on the stack for one pass by the thread that changes the
// project (or the caller of collect) and are used by that thread only; the passes read
// the project under its data lock, taken shared for the walk.

#include <cstdint>

#include "frame/source/base/cmlinkedlist.h"
#include "vizo/source/project/iplaybackobject.h"
#include "vizo/source/project/mplayer.h"
#include "vizo/source/project/peventqueue.h"

class AudioStream;
class MAudioEvent;
class MAutoFadeSetting;
class MContext;
class MEvent;
class PAudioSegment;

// The source a flattening pass pulls from: `next` unlinks the head of the player's
// segment queue and hands it over with the queue's reference (null when empty).
class IEventQueue : public PEventProducer {
public:
    virtual PEvent* next() = 0;
    PEvent* produce() override { return next(); }
};

// Frame values of one audio event seen through an edit context, at the project's sample
// rate (times on the global time line, rounded half up).
struct EventFrames {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t offset = 0;   // the global length of the clip part before the start
    std::int64_t origin = 0;   // start - offset: where the clip's first frame lies
    std::int64_t fadeIn = 0;   // the event's own fade-in, 0 without one
    std::int64_t fadeOut = 0;  // end minus the fade-out's global start, 0 without one
    MAudioEvent* event = nullptr;
};

class MAudioPlayer : public MPlayer, public IEventQueue {
    CM_DECLARE_CLASS_COMMON(MAudioPlayer, MPlayer)
public:
    // Player flags read by the audio players (the player base's flags word).
    static constexpr std::uint32_t kCollectorFlag = 0x2;    // set by the collector
    static constexpr std::uint32_t kNoTrackDelay = 0x4;     // segment times without delay
    static constexpr std::uint32_t kTakeMuted = 0x20;       // walk all; muted still playable
    static constexpr std::uint32_t kDropMuted = 0x40;       // a muted event makes nothing
    static constexpr std::uint32_t kNoAutoFades = 0x80;     // no auto-fade settings
    static constexpr std::uint32_t kRecordSource = 0x100;   // segments name their event
    static constexpr std::uint32_t kSplitClusters = 0x200;  // collect splits clusters

    // Segment flag bits (the 16-bit flag word of PAudioSegment).
    static constexpr std::uint16_t kSegmentAutoFadeIn = 0x10;
    static constexpr std::uint16_t kSegmentAutoFadeOut = 0x20;
    static constexpr std::uint16_t kSegmentAutoCrossfade = 0x40;
    static constexpr std::uint16_t kSegmentCrossfadeRegion = 0x80;

    // A crossfade region shorter than this (frames) is not played as a crossfade.
    static constexpr std::int64_t kMinCrossfadeFrames = 6;

    // Collection windows, seconds.
    static constexpr double kTrackWindowFrom = -3600.0;
    static constexpr double kWindowTo = 31536000.0;
    static constexpr double kCollectWindowFrom = -31536000.0;

    // The defaults-pool switch that leaves muted events out of playback (they then mask
    // nothing); on when absent.
    static constexpr const char* kMutedSection = "Audio";
    static constexpr const char* kMutedAsDeleted = "Play Muted Events as if Deleted";

    MAudioPlayer();
    // The base's state is not copyable (records, registration): a copy takes the flags,
    // the cached-event list and a copy of the queue.
    MAudioPlayer(const MAudioPlayer& other);
    MAudioPlayer& operator=(const MAudioPlayer&) = delete;
    // Clears the stream caches this player filled, empties its queue.
    ~MAudioPlayer() override;

    CmObject* clone() const override { return new MAudioPlayer(*this); }

    // --- MPlayer ---
    // An audio track, an audio part or a track holding tracks (folders).
    bool wantsTrack(MEvent* event) override { return canDescend(event); }
    // An audio track.
    bool ownsTrack(MEvent* event) override { return acceptsTrack(event); }
    // createSegment.
    PEvent* createPlaybackEvent(MContext& context, MEvent* event) override;
    // queueSegment.
    void deliver(const MPlayRange& range, MContext& context, PEvent* event) override;
    // The segment of one event into the queue; the source stays what the segment set.
    bool playEvent(MEvent* event, MContext& context, MPlayRange range) override;

    bool canDescend(MEvent* event) const;
    bool acceptsTrack(MEvent* event) const;
    // The segment for one audio event (one reference for the caller), or null.
    PAudioSegment* createSegment(MContext& context, MEvent* event);
    // Inserts the segment by time when its length is above 0.
    void queueSegment(const MPlayRange& range, MContext& context, PEvent* segment);

    // Muted (unless kTakeMuted), volume at or below 0, no clip or media not available:
    // false.
    bool isEventPlayable(MAudioEvent* event) const;
    // The event's playable stream, built at most once per player and cached on the
    // event; not referenced for the caller. Null when none can be built.
    AudioStream* eventStream(MAudioEvent* event, MContext& context);

    // The frame values of an event through the context.
    bool computeEventFrames(MAudioEvent* event, MContext& context, EventFrames& frames) const;
    // The z-order key of an event seen through the context.
    static std::int64_t zOrderKey(MAudioEvent* event, MContext& context);
    // Seconds to frames at the rate, rounded half up.
    static std::int64_t secondsToFrames(double seconds, double rate) noexcept;
    // The project's sample rate of the context (44100 without a root).
    static double sampleRateOf(const MContext& context);
    // The muted-as-deleted switch from the defaults pool.
    static bool mutedAsDeleted();

    // Sets or clears kNoAutoFades.
    void setNoAutoFades(bool on) noexcept { setFlags(kNoAutoFades, on); }
    // The context from the project root to the track event of a track record (one
    // reference for the caller), or null.
    MPlayContext* findRecordContext(MTrack* record);
    // The track event whose record is `record`, searched from the root (folders
    // included); null when none.
    static MEvent* findTrackEvent(MRoot* root, MTrack* record, MPlayContext** trackContext);

    // --- IEventQueue ---
    PEvent* next() override;

    // --- state, for the passes and tests ---
    PEventQueue& getQueue() noexcept { return queue; }
    const CmLinkedList& getCachedEvents() const noexcept { return cachedEvents; }
    // Remembers an event whose cache this player filled, so that the cache is cleared
    // when the player goes.
    void noteCachedEvent(MAudioEvent* event);

protected:
    // Walks the children of the context's event over the window into the queue.
    void collectNode(MContext& context, double from, double to);
    // Drops every queued segment.
    void clearQueue();

private:
    void clearCaches();

    CmLinkedList cachedEvents;  // events whose "PStm" cache this player filled; not owned
    PEventQueue queue;          // segments in time order, one reference each
    bool dropMutedForPass = false;
};

// Collects the flattened segments of a node into an output list.
class MAudioCollector : public MAudioPlayer {
    CM_DECLARE_CLASS_COMMON(MAudioCollector, MAudioPlayer)
public:
    MAudioCollector();
    MAudioCollector(const MAudioCollector& other);
    MAudioCollector& operator=(const MAudioCollector&) = delete;
    ~MAudioCollector() override;

    CmObject* clone() const override { return new MAudioCollector(*this); }

    // The flattened segments of `node` (a track or part event seen through `context`),
    // moved earlier by the node's start and `timeOffset`, trimmed at 0 and, with
    // maxLength above 0, at maxLength, into the output list; with kSplitClusters each
    // finished segment is first split along the pieces of its cluster. True when at
    // least one segment was delivered; false without a project root.
    bool collect(MContext& context, MEvent* node, double timeOffset, double maxLength);

    PEventQueue& getOutput() noexcept { return output; }

private:
    PEventQueue output;
};

// Fills a track's playlist; the playlist belongs to the audio track record, which does
// not exist yet: fillPlaylist answers false until it does.
class MAudioTrackCollector : public MAudioPlayer {
    CM_DECLARE_CLASS_COMMON(MAudioTrackCollector, MAudioPlayer)
public:
    MAudioTrackCollector() = default;
    MAudioTrackCollector(const MAudioTrackCollector& other) = default;
    MAudioTrackCollector& operator=(const MAudioTrackCollector&) = delete;
    ~MAudioTrackCollector() override = default;

    CmObject* clone() const override { return new MAudioTrackCollector(*this); }

    bool fillPlaylist(MTrack* track);
};

class MAudioPlaybackIterator;

// Fills a queue with the flattened segments of a track, crossfade regions as segments
// of their own (segment flag kSegmentCrossfadeRegion).
class MAudioTrackFlattener : public MAudioPlayer {
    CM_DECLARE_CLASS_COMMON(MAudioTrackFlattener, MAudioPlayer)
public:
    MAudioTrackFlattener() = default;
    MAudioTrackFlattener(const MAudioTrackFlattener& other) = default;
    MAudioTrackFlattener& operator=(const MAudioTrackFlattener&) = delete;
    ~MAudioTrackFlattener() override = default;

    CmObject* clone() const override { return new MAudioTrackFlattener(*this); }

    // Only audio events: the event's segment and, for a crossfade into a playable next
    // partner, the crossfade region as a segment of its own.
    bool playEvent(MEvent* event, MContext& context, MPlayRange range) override;

    // The flattened segments of the track whose record is `track` into `target` (which
    // takes references). False when the track is not found.
    bool fillQueue(MTrack* track, PEventQueue& target);
    // The same from a track event seen through its parent context.
    bool fillQueueFrom(MContext& parentContext, MEvent* trackEvent, PEventQueue& target);
    // A new iterator (one reference for the caller) at its first segment; null when the
    // track cannot be found.
    MAudioPlaybackIterator* createPlaybackIterator(MTrack* track);

private:
    // The pass over a track seen through its own context.
    void flattenInto(MContext& trackContext, PEventQueue& target);
};

// A finished segment list offered through Krelthorn::IPlaybackIterator.
class MAudioPlaybackIterator : public CmObject, public Krelthorn::IPlaybackIterator {
    CM_DECLARE_CLASS(MAudioPlaybackIterator, CmObject)
public:
    MAudioPlaybackIterator() noexcept = default;
    // A copy of the queue, positioned at the same index as the other.
    MAudioPlaybackIterator(const MAudioPlaybackIterator& other);
    MAudioPlaybackIterator& operator=(const MAudioPlaybackIterator&) = delete;
    ~MAudioPlaybackIterator() override = default;

    // --- CmObject / FUnknown ---
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // --- Krelthorn::IPlaybackIterator ---
    // The segment at the position (borrowed) and advances; null at the end.
    Krelthorn::IPlaybackObject* next() override;
    bool isDone() override;
    void reset() override;
    // The first segment whose end is at or after the time (borrowed), or null; the
    // position stays.
    Krelthorn::IPlaybackObject* seek(double time) override;

    PEventQueue& getQueue() noexcept { return queue; }

private:
    PEventQueue queue;
    PEvent* position = nullptr;  // in `queue`; null at the end
};
