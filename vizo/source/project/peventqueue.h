#pragma once
// Playback events and their queues. While the transport runs, players turn the events of
// a track into PEvents (time, duration, offset into a source), kept in time order in
// PEventQueues from which the engine and the outputs take what is due. PFlatTransformer
// turns a stream of possibly overlapping playback events into a flat, non-overlapping
// sequence in which the event on top wins.
//
// Threading: a queue or transformer is used by the one thread of the player owning it;
// nothing here takes a lock. Queuing allocates nothing: events carry their own links.

#include <cstdint>

#include "frame/source/base/cmidlinkedlist.h"
#include "vizo/source/project/iplaybackobject.h"

class PEvent : public CmIDLink, public Krelthorn::IPlaybackObject {
    CM_DECLARE_CLASS(PEvent, CmIDLink)
public:
    // The time is still in seconds and must be converted into the transport's running
    // time before use.
    static constexpr std::uint16_t kTimeInSeconds = 0x800;

    PEvent() noexcept = default;
    // Copies every member except the links and the player value; takes its own
    // reference on the node.
    PEvent(const PEvent& other) noexcept;
    PEvent& operator=(const PEvent&) = delete;
    ~PEvent() override;

    // --- CmObject ---
    // Also answers the playback-object id with that interface part and a reference.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }

    // The time getters are also the playback-object interface's.
    virtual void setTime(double t) { time = t; }
    double getTime() const override { return time; }
    virtual void setDuration(double d) { duration = d; }
    double getDuration() const override { return duration; }
    // Duration becomes t minus the time, 0 when that is negative.
    virtual void setEndTime(double t);
    double getEndTime() const override { return getTime() + getDuration(); }
    virtual void setOffset(double o) { offset = o; }
    double getOffset() const override { return offset; }
    // Moves the start by d keeping the end: time + d, duration - d, offset + d.
    virtual void trimStart(double d);
    // Duration minus d, not below 0.
    virtual void shorten(double d);

    // Releases the old node, retains the new one.
    void setNode(CmObject* newNode);
    CmObject* getNode() const noexcept { return node; }
    // The project object this event plays; not referenced.
    void setSource(CmObject* object) noexcept { source = object; }
    CmObject* getSource() const noexcept { return source; }

    void setPrecedence(std::int64_t value) noexcept { precedence = value; }
    std::int64_t getPrecedence() const noexcept { return precedence; }
    void setPlayerValue(std::uint32_t value) noexcept { playerValue = value; }
    std::uint32_t getPlayerValue() const noexcept { return playerValue; }
    void setSerial(std::uint32_t value) noexcept { serial = value; }
    std::uint32_t getSerial() const noexcept { return serial; }
    void setFlags(std::uint16_t value) noexcept { flags = value; }
    std::uint16_t getFlags() const noexcept { return flags; }

    // With kTimeInSeconds set and a time not negative, converts the time into the
    // transport's running time; clears the flag in any case.
    void resolveTransportTime();

    // The event following this one in its chain, when it is a playback event.
    PEvent* getNextEvent() const;

    // --- Krelthorn::IPlaybackObject ---
    // The source's project-object interface, borrowed; null without a source or when
    // the source has none.
    Krelthorn::IProjectObject* getSourceInterface() const override;
    // The interface of the event following the given playback event in its chain;
    // null when the given object is no playback event or is the last of its chain.
    Krelthorn::IPlaybackObject* getNextObject(Krelthorn::IPlaybackObject* object) const override;
    // The plain playback event has no properties.
    bool getProperty(Krelthorn::int32 /*kind*/) const override { return false; }

private:
    std::int64_t precedence = 0;
    CmObject* source = nullptr;
    CmObject* node = nullptr;
    std::uint32_t playerValue = 0;
    std::uint32_t serial = 0;
    std::uint16_t flags = 0;
    double time = -1.0;
    double duration = 0.0;
    double offset = 0.0;
};

// Converts a time in seconds into the running time of the global transport. Without a
// transport the running time is seconds, so the value comes back unchanged.
double pTransportTimeFromSeconds(double seconds);

// A time-ordered queue of playback events that owns one reference per queued event.
class PEventQueue : public CmIDLinkedList {
    CM_DECLARE_CLASS(PEventQueue, CmIDLinkedList)
public:
    PEventQueue() noexcept;
    // An event stands in one chain at a time, so the copy holds clones of the other's
    // events, in the same order.
    PEventQueue(const PEventQueue& other);
    PEventQueue& operator=(const PEventQueue&) = delete;
    ~PEventQueue() override;

    // Inserts after every queued event whose time is at most the event's, searching
    // from the tail, and adds a reference. False for null and for an event that already
    // stands in a chain (this one or another).
    virtual bool insertByTime(PEvent* event);
    // The same, not virtual.
    bool insertEventByTime(PEvent* event);

    // Every insertion goes through insertByTime; removal of an event by remove(PEvent*).
    bool add(CmObject*) override { return false; }
    bool remove(CmObject*) override { return false; }
    // Unlinks a queued event and releases it.
    bool remove(PEvent* event) { return unlink(event); }

    PEvent* getFirstEvent() const noexcept { return static_cast<PEvent*>(getHead()); }
    PEvent* getLastEvent() const noexcept { return static_cast<PEvent*>(getTail()); }
    // The head with the queue's reference handed to the caller; null when empty.
    PEvent* removeFirstEvent() { return static_cast<PEvent*>(removeFirst()); }
};

// The producer feeding a transformer: the next playback event in start order with a
// reference for the caller, or null at the end.
class PEventProducer {
public:
    virtual ~PEventProducer() = default;
    virtual PEvent* produce() = 0;
};

// The lazy flattening walk: each output event is a piece of one input event, pieces
// never overlap and come in time order; where events overlap the one on top (larger
// precedence, or equal precedence and produced later) plays and the other is cut where
// it begins and resumes where it ends.
class PFlatTransformer {
public:
    explicit PFlatTransformer(PEventProducer* producer) noexcept : source(producer) {}
    PFlatTransformer(const PFlatTransformer&) = delete;
    PFlatTransformer& operator=(const PFlatTransformer&) = delete;
    virtual ~PFlatTransformer();

    // The next piece with a reference for the caller, or null at the end.
    virtual PEvent* next();
    // Drops every queued event and the lookahead and starts the walk over.
    virtual void reset();

    static constexpr double kReleasedAtStart = -3600000.0;

protected:
    // Makes the output event for a piece of `event` ending at `until` (reference for
    // the caller) or null. Time, offset, node and end are set by the caller afterwards.
    virtual PEvent* makeSegment(PEvent* event, double until) = 0;

    const PEventQueue& getQueue() const noexcept { return queue; }

private:
    // Produces one event and queues it as the new lookahead; false at the end.
    bool produceOne();
    void dropLookahead();
    void fill(std::int32_t wanted);
    PEvent* takeFirst();
    // Queues a piece, taking over the caller's reference.
    void requeue(PEvent* piece);
    static int overlap(const PEvent* current, const PEvent* queued);
    // Makes and returns the piece of `event` up to `until`, or null; releases `event`.
    PEvent* emit(PEvent* event, double until);

    PEventQueue queue;
    PEvent* lookahead = nullptr;
    PEventProducer* source = nullptr;
    double releasedUntil = kReleasedAtStart;
    std::uint32_t serialCounter = 0;
};
