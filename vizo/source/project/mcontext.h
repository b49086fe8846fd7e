#pragma once
// MContext: how the events inside one event of the project tree lie on the project's
// time line. Every event keeps its start, length and offset relative to the content of
// the event that holds it, in the domain of the node that holds it. A context is made
// for one event of the path root > track > part > ... and records where that event's
// content begins (the origin) and ends, in the domain its children count in, together
// with the root, track and part on the path. Editors, commands and players read an
// event's global values through it, convert between the event's domain, the context's
// domain and global time (seconds), and write global values back into events.
//
// Local values are in the context's domain relative to the origin. The event domain is
// the domain the context event's editing strategy gives for an event (timeDomainFor).
//
// Contexts are short-lived and reference counted; a context holds one reference on its
// event and none on its root, node, track or part. It is never re-targeted: when the
// path changes a new context is made.
//
// Threading: the UI thread (or a thread that holds the project's data lock); nothing
// here locks.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "vizo/source/transport/ttime.h"

class MDataNode;
class MEditMethods;
class MEvent;
class MRoot;
class MTrack;

class MContext : public CmObject {
    CM_DECLARE_CLASS(MContext, CmObject)
public:
    // A context on nothing: no root, no event, seconds. The class record's form.
    MContext() noexcept = default;
    // The context of the root itself: the root's node, seconds, origin the root's start
    // and end its start plus its length.
    explicit MContext(MRoot* root);
    // The same with the given node, whose domain the context adopts.
    MContext(MRoot* root, MDataNode* node);
    // The context of an event seen through a parent context.
    MContext(const MContext& parent, MEvent* event);
    // Copies every member; takes its own reference on the event.
    MContext(const MContext& other);
    MContext& operator=(const MContext&) = delete;
    // Releases the event.
    ~MContext() override;

    // A new context (one reference for the caller) through which the events of the node
    // are seen; none when no event refers to the node or the path up to the root breaks.
    static MContext* createForNode(MDataNode* node);

    // --- virtual members ---
    // The origin takes the time converted into the context's domain; returns the value.
    virtual double setOrigin(const TTime& time);
    virtual const TTime& getOrigin() const { return origin; }
    virtual double setEnd(const TTime& time);
    virtual const TTime& getEnd() const { return end; }
    // Converts origin and end into the domain, then adopts it; a domain of the same type
    // and factor (or tempo track) changes nothing.
    virtual void setDomain(const TTimeDomain& domain);
    virtual const TTimeDomain& getDomain() const { return domain; }
    // Hands the part and the flags to the path's track model; nothing without one. Only
    // MIDI and instrument records take the part, and those kinds do not exist yet: the
    // plain record has no such hook, so nothing is told so far.
    virtual void notifyTrackPart(bool first, bool second);
    // Fills the path members for the event; only the constructors call it.
    virtual void attach(const MContext* parent, MEvent* event, MDataNode* node);

    // --- members ---
    bool getFlag() const noexcept { return flag; }
    void setFlag(bool on) noexcept { flag = on; }
    std::intptr_t getUserValue() const noexcept { return userValue; }
    void setUserValue(std::intptr_t value) noexcept { userValue = value; }
    MRoot* getRoot() const noexcept { return root; }
    MEvent* getEvent() const noexcept { return event; }
    // The same under a name no interface shares.
    MEvent* getContextEvent() const noexcept { return event; }
    MDataNode* getNode() const noexcept { return node; }
    MEvent* getTrack() const noexcept { return track; }
    // The device-side record of the path's track; none off a track path.
    MTrack* getTrackModel() const noexcept { return trackModel; }
    MDataNode* getTrackNode() const noexcept { return trackNode; }
    MEvent* getPart() const noexcept { return part; }
    // The sum of the delays (own and device) of the tracks on the path, in seconds.
    double getTrackDelay() const noexcept { return trackDelay; }

    // --- conversions (all values 64-bit floats; global means seconds) ---
    double localToGlobal(double local) const;
    double globalToLocal(double global) const;
    double toAbsoluteValue(double local) const { return local + origin.getValue(); }
    double toLocalValue(double absolute) const { return absolute - origin.getValue(); }
    // time = origin + local, in the time's own domain; returns the time's value.
    double localToTime(double local, TTime& time) const;
    // out = local + origin (origin taken in local's domain), converted into out's domain.
    double localToAbsolute(const TTime& local, TTime& out) const;
    // out = absolute - origin, both taken in out's domain.
    double toContextValue(const TTime& absolute, TTime& out) const;
    // b takes a: directly when both are linear, else through absolute values.
    double convertLocal(const TTime& a, TTime& b) const;
    // The musical domain of the root's tempo and signature tracks.
    double localToPpq(double local) const;
    double ppqToLocal(double ticks) const;
    double secondsToPpq(double seconds) const;
    double ppqToSeconds(double ticks) const;

    double eventStart(const MEvent* ev) const;
    double eventLength(const MEvent* ev) const;
    double eventEnd(const MEvent* ev) const;
    double eventOffset(const MEvent* ev) const;
    double eventContentStart(const MEvent* ev) const;
    double eventLocalEnd(const MEvent* ev) const;
    // Rule A: a length in the event domain to seconds, measured forward from the start.
    double eventLengthToGlobal(const MEvent* ev, double length) const;
    double eventLengthFromGlobal(const MEvent* ev, double length) const;
    // Rule B: an offset in the event domain to seconds, measured back from the start.
    double offsetToGlobal(const MEvent* ev, double offset) const;
    double offsetToEvent(const MEvent* ev, double offset) const;
    double eventPositionAt(const MEvent* ev, double x) const;
    double eventPositionFromGlobal(const MEvent* ev, double t) const;
    double contentPositionAt(const MEvent* ev, double x) const;
    double contentPositionFromGlobal(const MEvent* ev, double t) const;
    double eventPositionBeforeEnd(const MEvent* ev, double x) const;
    double eventDistanceToEnd(const MEvent* ev, double t) const;
    double lengthBeforeEndToGlobal(const MEvent* ev, double x) const;
    double contextLengthToEvent(const MEvent* ev, double x) const;
    double contextOffsetToEvent(const MEvent* ev, double x) const;
    double eventLengthToContext(const MEvent* ev, double x) const;
    double eventLengthInContext(const MEvent* ev) const;
    double eventOffsetInContext(const MEvent* ev) const;
    double eventOffsetInOwnDomain(const MEvent* ev) const;

    // --- writing through the context ---
    void moveEventStart(MEvent* ev, double globalStart, bool keep) const;
    void setEventLength(MEvent* ev, double globalLength) const;
    void setEventEnd(MEvent* ev, double globalEnd) const;
    // Never below 0.
    void shortenEvent(MEvent* ev, double amount) const;
    void setEventOffset(MEvent* ev, double globalOffset) const;
    // The start moves while end and content stay in place.
    void sizeEventStart(MEvent* ev, double globalStart) const;
    // Start later by d, length and offset adjusted.
    void shiftEventStart(MEvent* ev, double amount) const;
    // Touching ranges overlap by 0.
    bool eventsOverlap(const MEvent* a, const MEvent* b, double minimum) const;
    void markEventRange(const MEvent* ev, bool flag) const;

    // The editing strategy of the context's event; none without an event.
    MEditMethods* getTimeDomainProvider() const;
    // The domain an event's times count in.
    TTimeDomain timeDomainOf(const MEvent* ev) const;
    // The musical domain of the root's tracks.
    TTimeDomain musicalDomain() const;

protected:
    // The conversions of rules A and B and their inverses at the global position a.
    double lengthToGlobalAt(const TTimeDomain& evDomain, double a, double length) const;
    double lengthFromGlobalAt(const TTimeDomain& evDomain, double a, double length) const;
    double offsetToGlobalAt(const TTimeDomain& evDomain, double a, double offset) const;
    double offsetFromGlobalAt(const TTimeDomain& evDomain, double a, double offset) const;
    // Resets every path member to its value after default construction, releasing the
    // event; for a context that re-resolves its path.
    void clearPath();
    // Copies the members a child context inherits.
    void copyPathFrom(const MContext& other);
    void setPathRoot(MRoot* newRoot) noexcept { root = newRoot; }
    // The musical tracks of the root (none when it has none).
    void rootTracks(Krelthorn::ITempoTrack*& tempo, Krelthorn::ISignatureTrack*& signature) const;

private:
    bool flag = false;
    std::intptr_t userValue = 0;
    MRoot* root = nullptr;
    MEvent* event = nullptr;  // one reference
    MDataNode* node = nullptr;
    MEvent* track = nullptr;
    MTrack* trackModel = nullptr;
    MDataNode* trackNode = nullptr;
    MEvent* part = nullptr;
    TTimeDomain domain;
    TTime origin;
    TTime end;
    double trackDelay = 0.0;
};
