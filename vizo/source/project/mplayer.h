#pragma once
// Playback of the project: players turn project events into playback events (PEvent)
// a short time ahead of the running transport and hand them to the device-side track
// records (MTrack) that queue them.
//
// MPlayContext: an edit context used for playback, the path from the root through
// tracks and parts to the event being played, with the sum of the track delays on it.
//
// MPlayer: the player base. It is a transport client (ITransport: start, stop, locate)
// and is woken from the transport's timer thread (IWakeup). At every wake-up it keeps
// between wakeupPeriod and lookAhead seconds of playback events ahead of the transport's
// eternal time; a locate first runs a chase pass over everything before the locate time
// (pass 1) and then fills from there. Player kinds decide which tracks they walk
// (wantsTrack), which they own (ownsTrack) and how a project event becomes a playback
// event (createPlaybackEvent).
//
// Threading: wakeup, prepareLocate and stop run on the transport's timer thread;
// addTrack, removeTrack, markChanged, the "Idle" refresh and activation run on the UI
// thread. `lock` serialises all of them and is held for a whole fill. Lock order: the
// transport's own locks (held while it calls its clients), then `lock`, then the
// project root's data lock (taken shared once for a whole fill), then a
// track record's queue lock (inside its operations). Because the transport calls its
// clients under its locks, the player never calls the transport's registration while it
// holds `lock`. The project manager's current context and its root are taken as counted
// references (MProject::acquireCurrentContext) and held for the whole fill, so the UI
// thread may replace the context or close the root at any time; they are released
// after `lock` (the timer thread hands them to the UI controller, which releases them on
// the UI thread). Callers must not hold a write accessor of the project while they call
// into a player: a fill waits for that accessor while holding `lock`. The idle pass
// calls "Idle" under the idle lock, so the order there is the idle lock, then `lock`;
// the player never takes the idle lock while it holds `lock`.
//
// Lifetime: a player must be unregistered from the transport before it is destroyed
// (removing its last record does that unless keepsRunning); its records must have left.
// A player is never copied (clone answers null).

#include <atomic>
#include <cstdint>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/flock.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/transport/tgtransport.h"
#include "vizo/source/transport/ttime.h"

class FMessage;
class MEvent;
class MRoot;
class MTrack;
class PEvent;

class MPlayContext : public MContext {
    CM_DECLARE_CLASS(MPlayContext, MContext)
public:
    // A context on nothing; the class record's form.
    MPlayContext() noexcept = default;
    // The root context of an event: for a project root the root's own context, for any
    // other event a context without parent for that event.
    explicit MPlayContext(MEvent* event);
    // A copy of another context (of any context class).
    explicit MPlayContext(const MContext& other) : MContext(other) {}
    MPlayContext(const MPlayContext& other) : MContext(other) {}
    // The child context of `event` seen through `parent`; a track adds its total delay
    // to the delay sum.
    MPlayContext(const MContext& parent, MEvent* event) : MContext(parent, event) {}
    MPlayContext& operator=(const MPlayContext&) = delete;
    ~MPlayContext() override = default;
};

// --- play filters ---

// Accepts audible events (not muted).
class MCanPlayFilter : public MEventFilter {
public:
    bool accept(MEvent* event) override;
};

// Accepts events that are not temporary (not being recorded).
class MEventNotRecording : public MEventFilter {
public:
    bool accept(MEvent* event) override;
};

// Accepts one object itself and every event whose node is that object. The object is
// borrowed and must outlive the filter.
class MObjFilter : public MEventFilter {
public:
    explicit MObjFilter(CmObject* held) noexcept : object(held) {}
    bool accept(MEvent* event) override;
    CmObject* getObject() const noexcept { return object; }

private:
    CmObject* object;
};

// The stretch of time one walk plays, passed by value to the walk operations.
struct MPlayRange {
    bool firstSlice = false;  // events that started before `from` and still sound play from `from`
    bool cutAtLimit = false;  // playback events are cut at `limit`
    double limit = 0.0;
    double from = 0.0;
    double to = 0.0;
    double offset = 0.0;      // added to every playback event's start
    std::int32_t pass = 0;    // copied into every playback event: 1 chase, 0 otherwise
    bool markedOnly = false;  // only tracks whose record carries the refresh mark
};

// How far a player has handed out playback events.
struct MPlayFillState {
    TTime filledTo;          // eternal transport time, seconds
    double chaseTime = 0.0;  // up to where the last chase pass ran
    double reserved = 0.0;   // kept for the player kinds; the base does not read it
    bool markedOnly = false;
    bool chasing = false;   // while the chase pass of a locate runs
    TTime filledToProject;  // the project time the transformer gave for filledTo
};

class MPlayer : public CmObject, public ITransport, public IWakeup {
    CM_DECLARE_CLASS_COMMON(MPlayer, CmObject)
public:
    // Bits of the player's flags: 0x2 plays every node even while the root's edit solo
    // is on; 0x4 leaves the delay sum out of the earliest start of part content; 0x8 is
    // the video collector's; 0x10 a refresh waits for the next idle pass; 0x20 walks
    // through the not-recording filter (temporary events skipped, muted ones played).
    static constexpr std::uint32_t kPlayAllNodes = 0x2;
    static constexpr std::uint32_t kNoDelayAtPartStart = 0x4;
    static constexpr std::uint32_t kVideoCollector = 0x8;
    static constexpr std::uint32_t kRefreshPending = 0x10;
    static constexpr std::uint32_t kWalkNotRecording = 0x20;

    // The wake-up id the player registers with.
    static constexpr Krelthorn::int32 kWakeupId = 0;
    // Tolerance of the walks' time comparisons, and of the transformer check.
    static constexpr double kTimeTolerance = 1e-4;
    static constexpr double kTransformerTolerance = 1e-5;
    // Seeks start this much before the range so that an event on the border is seen.
    static constexpr double kSeekLead = 0.001;

    // No registration, no records, everything 0.
    MPlayer();
    MPlayer(const MPlayer&) = delete;
    MPlayer& operator=(const MPlayer&) = delete;
    // Does not unregister (see Lifetime above); releases the held context.
    ~MPlayer() override;

    // A copy would share the registered records: none.
    CmObject* clone() const override { return nullptr; }

    // "Idle": the deferred refresh (1); any other message 0.
    std::int32_t handleMessage(FMessage* message) override;

    // --- the player's own operations, in slot order ---
    // Whether the player stays registered for wake-ups without records.
    virtual bool keepsRunning() { return false; }
    // Walks the project from the player's event over from..to with the fill state and
    // pass; then the state's filledTo is `to`. Nothing when the player is inactive.
    virtual void fillRange(double from, double to, MPlayFillState& state, std::int32_t pass);
    // A playback event for an event that lies in the range; false when none was made.
    virtual bool playEvent(MEvent* event, MContext& context, MPlayRange range);
    // The content of a part that lies in the range (context: the part's holder's).
    virtual bool playPart(MEvent* part, MContext& context, MPlayRange range);
    // A hook of the MIDI kinds; the base neither fills nor calls it.
    virtual void kindHook1() {}
    // A served track whose start lies in the range; nothing in the base.
    virtual void playTrack(MEvent* track, MContext& context, MPlayRange range);
    // Whether the player walks into the track.
    virtual bool wantsTrack(MEvent* event) {
        (void)event;
        return false;
    }
    // Whether the track is of the player's own class.
    virtual bool ownsTrack(MEvent* event) {
        (void)event;
        return false;
    }
    // A second hook of the MIDI kinds; the base neither fills nor calls it.
    virtual void kindHook2() {}
    // Seconds of playback events kept ahead of the transport.
    virtual double lookAhead() { return 0.5; }
    // Seconds between wake-ups (0: no wake-up registration).
    virtual double wakeupPeriod() { return 0.25; }
    // A new playback event (one reference for the caller) for the event seen through
    // the context, or null; null in the base.
    virtual PEvent* createPlaybackEvent(MContext& context, MEvent* event);
    // Hands the playback event to the context's track record; nothing without one.
    virtual void deliver(const MPlayRange& range, MContext& context, PEvent* event);
    // Called before the chase pass of a locate; nothing in the base.
    virtual void beforeChase(MContext& context) { (void)context; }

    // --- ITransport (timer thread) ---
    bool start() override { return true; }
    bool stop() override;
    bool locate(const TTime& time) override {
        (void)time;
        return true;
    }
    bool prepareLocate(const TTime& time) override;
    bool locateDone() override { return true; }
    bool locatorsChanged(const TTime& left, const TTime& right) override {
        (void)left;
        (void)right;
        return true;
    }
    bool positionJumped() override { return true; }
    double getLatency() override { return 0.0; }
    bool setMode(Krelthorn::int32 mode) override {
        runMode.store(mode);
        return true;
    }

    // --- IWakeup (timer thread) ---
    void wakeup(Krelthorn::int32 id, double time) override;

    // --- records (UI thread) ---
    // Appends the record unless listed; the first record registers the player.
    void addTrack(MTrack* record);
    // Removes it; without records the player unregisters unless keepsRunning.
    void removeTrack(MTrack* record);
    // Marks the record for a refresh: now (atOnce) or at the next idle pass.
    void markChanged(MTrack* record, bool atOnce);
    bool hasTrack(MTrack* record);
    std::int32_t getTrackCount();

    // --- transport registration (UI thread; never while holding `lock`) ---
    void registerWakeup();
    void unregisterWakeup();
    bool isRegistered() const noexcept { return registered.load(); }

    // Fills from filledTo up to the later of `time` and filledTo plus one period when
    // filledTo is at or before `time`.
    void fillTo(double time);
    // A new play context (one reference for the caller) for the track that owns the
    // record; null when the player is inactive or no owned track has the record.
    MPlayContext* contextForTrack(MTrack* record);
    // The track whose record is `record`, found from `context`, and a copy of the
    // context it was found in (one reference for the caller). False when none.
    bool findTrack(MContext* context, MTrack* record, MEvent*& track, MPlayContext*& parentContext);
    // resetPlayback on every registered record.
    void flushAll();
    // A chase over the marked records up to now and a refill of what was handed out.
    void refresh();
    // Whether the project manager's current context is one this player plays. Every
    // entry (transport call, fill, refresh) decides this afresh and holds the context
    // and its event until it ends.
    bool checkActive();

    // Program-wide: while on, "Idle" does not refresh (the tempo editor drags).
    static void setRefreshSuspended(bool on) noexcept;
    static bool isRefreshSuspended() noexcept;

    // --- state, for the kinds and for tests ---
    std::uint32_t getFlags() const noexcept { return flags.load(); }
    void setFlags(std::uint32_t bits, bool on) noexcept {
        if (on)
            flags.fetch_or(bits);
        else
            flags.fetch_and(~bits);
    }
    Krelthorn::int32 getRunMode() const noexcept { return runMode.load(); }
    // A copy of the fill state, taken under the lock.
    MPlayFillState getFillState();
    Krelthorn::int32 getTransformerRevision();
    FLock& getLock() noexcept { return lock; }

protected:
    // The walk of fillRange for a range a kind filled itself (first slices, offsets,
    // limits): from the player's event with a copy of the current context. False, and
    // nothing walked, when the player is inactive.
    bool walkRange(const MPlayRange& range);
    // The walk of one level: the children of `context`'s event.
    void collect(MContext& context, const MPlayRange& range);
    // Whether the node's edit-solo state lets the event play.
    bool passesEditSolo(MEvent* event, MContext& context) const;
    // Whether the context's record may play in the range.
    static bool passesMarked(const MPlayRange& range, MContext& context);
    // The event and context the last checkActive stored (the context referenced).
    MEvent* getPlayedEvent() const noexcept { return event; }
    MContext* getCurrentPlayContext() const noexcept { return context.get(); }

private:
    // One entry from the transport, the UI or a kind: holds `lock`, and at the
    // outermost entry takes the current context and decides whether the player is
    // active; the context is dropped when the outermost entry ends.
    class Entry;
    friend class Entry;

    // Takes the manager's current context (a counted reference) and its event; whether
    // the player is active with them. Under `lock`.
    bool takeCurrentContext();
    // Forgets the event and hands back the held context and root (the caller's
    // references now), so that they are released once `lock` is free (releaseHeld).
    MContext* dropCurrentContext(MRoot*& heldRoot);
    // Releases what an entry held; off the UI thread through the UI controller, which
    // releases it there.
    static void releaseHeld(CmObject* held);
    // fillRange's walk with the lock and the context already held.
    void walkFrom(MContext& start, const MPlayRange& range);
    void collectLevel(MContext& levelContext, const MPlayRange& range, int depth);
    bool searchTrack(MContext& levelContext, MTrack* record, bool owned, MEvent*& track,
                     MPlayContext*& found, int depth);
    // The common end of playPart's pieces: limit, offset, source, pass, deliver.
    void deliverPiece(PEvent* piece, MEvent* part, MContext& partContext, const MPlayRange& range);

    std::atomic<Krelthorn::int32> runMode{0};
    MEvent* event = nullptr;  // not owned; kept alive by `context`
    CmRef<MContext> context;  // held only while an entry runs
    CmRef<MRoot> contextRoot;  // the context's root, likewise (a context holds none)
    CmLinkedList tracks;      // the registered records, not owned
    FLock lock{"FLock"};
    // Serialises registering and unregistering (UI side only; never taken by the
    // transport's threads), so that the decision and the transport call stay together
    // while `lock` is free.
    FLock registrationLock{"FLock"};
    TGTransport* registeredWith = nullptr;
    TWakeupRegistration* wakeupRegistration = nullptr;
    std::atomic<bool> registered{false};
    std::atomic<std::uint32_t> flags{0};
    MPlayFillState fillState;
    Krelthorn::int32 transformerRevision = 0;
    std::int32_t entryDepth = 0;
    bool active = false;
};
