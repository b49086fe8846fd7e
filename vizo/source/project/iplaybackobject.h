#pragma once
// Krelthorn::IPlaybackObject: a playback event as components outside the players see
// it (an engine, an output, a plug-in walking a queue): its times, the project object it
// plays and the event that follows it in its queue.
//
// The slot order after the three operations of FUnknown and the argument types are
// binary interface with plug-in libraries: do not change them. The queries are const:
// asking never changes the event.
//
// Threading: the thread of the player that owns the queue holding the event.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

namespace Krelthorn {

class IProjectObject;

class IPlaybackObject : public FUnknown {
public:
    // The project-object interface of the object the event plays, borrowed (no
    // reference is kept for the caller); null without a source or when it has none.
    virtual IProjectObject* getSourceInterface() const = 0;
    // When the given object is a playback event: the interface of the event that
    // follows it in its chain, borrowed; else null.
    virtual IPlaybackObject* getNextObject(IPlaybackObject* object) const = 0;
    virtual double getTime() const = 0;
    virtual double getDuration() const = 0;
    virtual double getEndTime() const = 0;
    virtual double getOffset() const = 0;
    // A property of the event's kind; the plain playback event has none (false).
    virtual bool getProperty(int32 kind) const = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x55223642, 0xA9BE4038, 0xB59DDB9A, 0x7CF6D8F8);

protected:
    ~IPlaybackObject() = default;
};

// A finished list of playback objects walked by components outside the players. The slot
// order after the three operations of FUnknown is binary interface: do not change it.
class IPlaybackIterator : public FUnknown {
public:
    // The object at the position (borrowed) and advances; null at the end.
    virtual IPlaybackObject* next() = 0;
    virtual bool isDone() = 0;
    // Back to the first object.
    virtual void reset() = 0;
    // The first object whose end is at or after the time (borrowed), or null; the
    // position is not changed.
    virtual IPlaybackObject* seek(double time) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0xC9F642A9, 0x309247BC, 0x87CD9394, 0x5CAB3212);

protected:
    ~IPlaybackIterator() = default;
};

}  // namespace Krelthorn
