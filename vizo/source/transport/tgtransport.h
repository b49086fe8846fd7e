#pragma once
// The global transport as the project model sees it: its position, locators and cycle,
// its run state, and the conversions between seconds, ticks and its running time.
//
// The transport subsystem installs the one program-wide instance; until it does,
// `TGTransport::get` answers null and callers behave as without a transport: seconds
// pass unchanged, the cycle is off, the position is 0 and the state is 0 (stopped).
// The static helpers below give those answers so callers need not test for null.
//
// Threading: `get` and `install` are lock-free (one atomic pointer) and may be called
// from any thread, the timer and audio threads included. The installer keeps the
// instance alive until it has installed another one (or null) and no caller can still
// hold the old pointer. The implementation says which of its operations are safe on
// which thread; the project calls them from the UI and the transport's timer thread.

#include "frame/source/base/ftypes.h"
#include "vizo/source/transport/ttime.h"

class CmObject;
namespace Krelthorn {
class IMarkerTrack;
class ISignatureTrack;
class ITempoTrack;
}  // namespace Krelthorn

// A record client of the transport: told when recording starts and stops (times in
// seconds). The transport calls it from the thread that switches recording; a client
// that must act on the UI thread posts a message to itself.
class IRecord {
public:
    virtual void startRecording(const TTime& time) = 0;
    virtual void stopRecording(const TTime& time) = 0;

protected:
    ~IRecord() = default;
};

// --- transport clients and wake-ups (players and other clients) ---
// A client of the transport's run state. The transport calls every registered client
// under its client-list lock, from the thread that carries out the request (the timer
// thread while it runs); a locate calls prepareLocate, locate and locateDone in this
// order. Every operation but getLatency answers true when it succeeded.
class ITransport {
public:
    virtual bool start() = 0;
    virtual bool stop() = 0;
    virtual bool locate(const TTime& time) = 0;
    virtual bool prepareLocate(const TTime& time) = 0;
    virtual bool locateDone() = 0;
    // The locators changed (left, right).
    virtual bool locatorsChanged(const TTime& left, const TTime& right) = 0;
    // While running the position jumped back (a cycle wrap or a play-order jump).
    virtual bool positionJumped() = 0;
    // Seconds ahead of the audible time this client must be told to start.
    virtual double getLatency() = 0;
    // The transport's run mode (0 normal, 1 offline, 2 externally synchronised).
    virtual bool setMode(Krelthorn::int32 mode) = 0;

protected:
    ~ITransport() = default;
};

// A client woken from the transport's timer thread at the period it registered with;
// `time` is the current value of the time the registration runs on, in seconds.
class IWakeup {
public:
    virtual void wakeup(Krelthorn::int32 id, double time) = 0;

protected:
    ~IWakeup() = default;
};

// The handle of one wake-up registration; the transport derives its entry from it and
// alone looks inside.
class TWakeupRegistration {
public:
    virtual ~TWakeupRegistration() = default;
};

class TGTransport {
public:
    // Run state values.
    enum State : Krelthorn::int32 {
        kStopped = 0,
        kLocating = 1,  // a locate is in progress; track loops do not apply
        kRunning = 3,
    };

    virtual ~TGTransport() = default;

    // The installed transport or null. Swapping in a new one returns the previous one.
    static TGTransport* get() noexcept;
    static TGTransport* install(TGTransport* transport) noexcept;

    // The position in seconds, and as a time (in seconds).
    virtual double getPosition() = 0;
    virtual TTime getPositionTime() = 0;
    // The locators, in seconds.
    virtual double getLeftLocator() = 0;
    virtual double getRightLocator() = 0;
    // The transport's value ids of the two locators (the marker track's locator events
    // follow them).
    static constexpr Krelthorn::int32 kLeftLocatorValue = 4030;
    static constexpr Krelthorn::int32 kRightLocatorValue = 4031;
    // Moves the locator with that value id to a time in seconds (other ids do nothing).
    // UI thread.
    virtual void setLocator(Krelthorn::int32 valueId, double seconds) = 0;
    virtual bool isCycleActive() = 0;
    // The run state value (State above).
    virtual Krelthorn::int32 getState() = 0;
    // The run-mode field; mode 1 runs without the position transformer (no cycle jumps).
    virtual Krelthorn::int32 getRunMode() = 0;

    // Seconds to ticks (480 to the quarter note) and back through the project's tempo.
    virtual double secondsToPpq(double seconds) = 0;
    virtual double ppqToSeconds(double ppq) = 0;
    // A clock time (seconds) as project seconds: the transport's time conversion; with
    // `modeFlag` the conversion of the current run mode.
    virtual double convertTime(double seconds, bool modeFlag) = 0;
    // The position transformer: a running position folded through the cycle's jumps
    // into project seconds.
    virtual double transformPosition(double seconds) = 0;
    // Seconds as the transport's running time: unchanged when it runs in seconds,
    // otherwise ticks through its tempo track.
    virtual double toRunningTime(double seconds) = 0;
    // The musical domain over the project's tempo and signature tracks.
    virtual TTimeDomain getMusicalDomain() = 0;
    // A project's tempo or signature track changed (the track event and the node's
    // message); the project root passes the change on so that what the transport
    // derived from the map can be rebuilt. UI thread. Nothing by default.
    virtual void trackChanged(CmObject* track, Krelthorn::int32 message) {
        (void)track;
        (void)message;
    }
    // Record clients (not counted: a client removes itself before it goes). Until the
    // transport subsystem provides them nobody is told, so both do nothing by default.
    virtual void addRecordClient(IRecord* client) { (void)client; }
    virtual void removeRecordClient(IRecord* client) { (void)client; }
    // Run-state clients (not counted: a client removes itself before it goes). Until the
    // transport subsystem provides them nobody is told, so both do nothing by default.
    virtual void addTransportClient(ITransport* client) { (void)client; }
    virtual void removeTransportClient(ITransport* client) { (void)client; }
    // Registers `client` to be woken every `period` seconds (greater than 0) from the
    // timer thread with `id`; the handle removes it again. Null when nothing was
    // registered (so without a transport subsystem). Removing waits for a wake-up that
    // runs: once removeWakeupClient returns, the client is not called again. Removing
    // null does nothing.
    virtual TWakeupRegistration* addWakeupClient(IWakeup* client, Krelthorn::int32 id, double period) {
        (void)client;
        (void)id;
        (void)period;
        return nullptr;
    }
    virtual void removeWakeupClient(TWakeupRegistration* registration) { (void)registration; }
    // The transport's ever-running time in seconds: equal to the position right after a
    // locate, then advancing with it and never moved back at a cycle jump. Any thread.
    virtual double getEternalTime() { return getPosition(); }
    // The eternal-to-project transformer: an eternal time as project seconds through
    // the cycle and the play order, and the transformer's revision, which changes with
    // the mapping (-1 when it has no engine). Any thread.
    virtual double eternalToProject(double eternalSeconds) { return eternalSeconds; }
    virtual Krelthorn::int32 getTransformerRevision() { return -1; }
    // --- the active project (called by the project root on the UI thread) ---
    // True between record start and record stop. False by default.
    virtual bool isRecording() { return false; }
    // The project's tempo and signature tracks (not counted: the root hands them in when
    // it activates and takes them back, with null for the transport's own defaults,
    // when it deactivates). The transport does not listen to their nodes itself: the
    // root forwards their changes through trackChanged. Nothing by default.
    virtual void setTempoTrack(Krelthorn::ITempoTrack* track) { (void)track; }
    virtual void setSignatureTrack(Krelthorn::ISignatureTrack* track) { (void)track; }

    // --- the answers with the "no transport" fall-back ---
    static double currentPosition() {
        TGTransport* t = get();
        return t ? t->getPosition() : 0.0;
    }
    static bool cycleActive() {
        TGTransport* t = get();
        return t && t->isCycleActive();
    }
    static Krelthorn::int32 currentState() {
        TGTransport* t = get();
        return t ? t->getState() : kStopped;
    }
    static Krelthorn::int32 currentRunMode() {
        TGTransport* t = get();
        return t ? t->getRunMode() : 0;
    }
    // Without a transport a tick counts as a second: the mapping stays linear and
    // loop arithmetic in "ticks" is then plain seconds.
    static double toPpq(double seconds) {
        TGTransport* t = get();
        return t ? t->secondsToPpq(seconds) : seconds;
    }
    static double fromPpq(double ppq) {
        TGTransport* t = get();
        return t ? t->ppqToSeconds(ppq) : ppq;
    }
    // Compares the transformer's revision with `stored` and stores the current one;
    // true when it changed. Without a transport the revision is -1.
    static bool checkTransformerRevision(Krelthorn::int32& stored) {
        TGTransport* t = get();
        const Krelthorn::int32 current = t ? t->getTransformerRevision() : -1;
        if (current == stored) return false;
        stored = current;
        return true;
    }
    static double runningTime(double seconds) {
        TGTransport* t = get();
        return t ? t->toRunningTime(seconds) : seconds;
    }
};

// The transport device: the project cursor, the project end and the marker track the
// transport panel shows. The transport subsystem installs the one program-wide
// instance; until it does `get` answers null and the project root skips these calls.
//
// Threading: UI thread; `get` and `set` are plain pointer accesses on it.
class TransportDevice {
public:
    // Reasons of locate.
    static constexpr Krelthorn::int32 kLocateUser = 0;
    static constexpr Krelthorn::int32 kLocateProjectSwitch = 7;  // the cursor again, for a new project

    virtual ~TransportDevice() = default;

    // The end of the active project (a time in seconds).
    virtual void setProjectEnd(const TTime& end) = 0;
    // The marker track of the active project; null when there is none. Not counted: the
    // root takes it back (null) before the track can go.
    virtual void setMarkerTrack(Krelthorn::IMarkerTrack* track) = 0;
    // Moves the project cursor to the time, for the reason.
    virtual void locate(const TTime& time, Krelthorn::int32 reason) = 0;
    // Where the project cursor stands.
    virtual TTime getCursorTime() = 0;

    // The installed device or null. Not owned.
    static TransportDevice* get() noexcept { return instance; }
    static void set(TransportDevice* device) noexcept { instance = device; }

private:
    static inline TransportDevice* instance = nullptr;
};
