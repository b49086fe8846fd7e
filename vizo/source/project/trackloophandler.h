#pragma once
// TrackLoopHandler: a track's own loop, independent of the transport's cycle. While the
// loop is on, playback of the track wraps inside the handler's range. Every track event
// owns one. The handler keeps the range, switches the loop on and off for the track and
// all its automation tracks together, and maps positions into the loop for the players.
//
// The on state lives in the track's flags (MTrackEvent::kTrackLoopOn); kTrackLoopRemembered
// keeps it while no time editor shows the track. The time editors count themselves in
// and out (editorOpened / editorClosed): closing the last one switches the loop off and
// remembers it, opening one again switches a remembered loop back on.
//
// Range ends passed as -1.0 leave that end unchanged. A range whose end is not after its
// start maps every time to itself.
//
// Threading: setters and the editor counting on the UI thread; wrap, setAnchor and
// mapTime also on the transport's timer thread. mapTime allocates nothing and takes no
// lock; it reads the range as it stands (a range changed on the UI thread meanwhile
// resets the track's playback anyway).

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "vizo/source/transport/ttime.h"

class MTrackEvent;

class TrackLoopHandler : public CmObject {
    CM_DECLARE_CLASS(TrackLoopHandler, CmObject)
public:
    // A handler of no track (the class record's form): the loop never applies.
    TrackLoopHandler() noexcept = default;
    // The track is not referenced: it owns the handler.
    explicit TrackLoopHandler(MTrackEvent* owner) noexcept : track(owner) {}
    // Same track, same values, its own copies of the two times.
    TrackLoopHandler(const TrackLoopHandler& other) = default;
    TrackLoopHandler& operator=(const TrackLoopHandler&) = delete;
    ~TrackLoopHandler() override = default;

    // Set the range end (seconds) and reset the track's playback.
    void setLoopStart(double seconds);
    void setLoopEnd(double seconds);
    // With a time: it takes the loop time converted into its own domain, and that value
    // is returned; without one: the loop time's value (seconds).
    double getLoopStart(TTime* time = nullptr) const;
    double getLoopEnd(TTime* time = nullptr) const;

    // The track's loopApplies; false without a track.
    bool isActive() const;
    // Switches the loop (and every automation track's loop, with this range) and sets
    // the range ends that are not -1.0; resets playback only when something changed.
    void setLoop(bool on, double start, double end);

    // A time editor showing the track opens or closes.
    void editorOpened();
    void editorClosed();

    // loopStart + fmod(position, length), in seconds; the position unchanged when the
    // range is empty or reversed.
    double wrap(double position) const;
    // Takes the position as the reference of mapTime; returns the loop start (seconds).
    double setAnchor(double position);
    // The time's place in the loop, in the time's own domain: the position moves
    // through the loop at the project's musical speed from the anchor's wrapped place.
    // Without a transport ticks count as seconds.
    double mapTime(const TTime& time) const;

    MTrackEvent* getTrack() const noexcept { return track; }
    // A copied track's handler moves to its new owner.
    void setTrack(MTrackEvent* owner) noexcept { track = owner; }
    std::int32_t getOpenEditorCount() const noexcept { return openEditorCount; }
    double getAnchor() const noexcept { return anchor; }
    double getAnchorOffset() const noexcept { return anchorOffset; }
    double getAnchorPhase() const noexcept { return anchorPhase; }
    double getLastPosition() const noexcept { return lastPosition; }

private:
    // The track record's resetPlayback; nothing without track or record.
    void resetTrackPlayback();

    TTime loopStart;
    TTime loopEnd;
    double anchor = 0.0;
    double anchorOffset = 0.0;
    double anchorPhase = 0.0;
    double lastPosition = 0.0;
    std::int32_t openEditorCount = 0;
    MTrackEvent* track = nullptr;  // not referenced: the owner
};
