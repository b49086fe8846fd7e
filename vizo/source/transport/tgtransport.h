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
    static double runningTime(double seconds) {
        TGTransport* t = get();
        return t ? t->toRunningTime(seconds) : seconds;
    }
};
