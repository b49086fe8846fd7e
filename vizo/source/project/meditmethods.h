#pragma once
// MEditMethods: the editing strategy of a kind of track or event. It decides which
// events a container accepts, in which domain an event's times count, how events are
// placed, copied and made, and answers the editing preferences. A strategy never changes
// the project itself. Strategies are stateless; the base serves as the one shared
// default strategy of every event without one of its own (getDefault).
//
// The program-wide editing preferences are reached through pointers that the editors'
// preference registration binds; each reads false while unbound.
//
// Threading: the UI thread.

#include <cstdint>

#include "vizo/source/transport/ttime.h"

class CmContainer;
class MContext;
class MEvent;
class MRoot;

class MEditMethods {
public:
    MEditMethods() noexcept = default;
    MEditMethods(const MEditMethods&) = delete;
    MEditMethods& operator=(const MEditMethods&) = delete;
    virtual ~MEditMethods() = default;

    // The shared default strategy; lives for the program's lifetime.
    static MEditMethods* getDefault();

    // Insertion tests: both must pass before an event is inserted. The base accepts no
    // event of its own (false) and prepares every event without change (true).
    virtual bool acceptsEvent(MEvent* event, MContext* context);
    virtual bool prepareEvent(MContext* context, MEvent* event);
    // The domain of the event's own node, else the context's domain (seconds without
    // a context).
    virtual TTimeDomain timeDomainFor(const MContext* context, const MEvent* event) const;
    // Moves the event's start to the global position through the context and returns
    // it; none without an event or a context.
    virtual MEvent* placeEvent(MContext* context, MEvent* event, double position);
    // Appends to the target a copy of each event of the source, in order: mode 0 full
    // copies, 1 shared copies, 2 shared copies of events whose node is already shared,
    // full copies of the others. When a copy fails the target owns and releases the
    // copies made so far, is emptied, and the answer is false.
    virtual bool copyEvents(MRoot* root, const CmContainer& source, CmContainer& target,
                            std::int32_t mode);
    // None: the base makes no event of its own.
    virtual MEvent* createEvent(MContext* context, std::uint8_t kind);
    // False for an event with the edits lock (0x4000) and for point events.
    virtual bool canSplit(const MEvent* event) const;
    // The bound "Delete Overlaps" preference; false while unbound.
    virtual bool deletesOverlaps() const;
    // The length an event occupies (also in shuffle mode): its length in the context's
    // domain.
    virtual double getEventLength(const MContext* context, const MEvent* event) const;
    // False: only the folder strategy answers for events shown through its folder.
    virtual bool isSelectedThroughTrack(MEvent* track, MEvent* event, MContext* context);

    // --- program-wide preferences (bound once at start-up; null unbinds) ---
    static void bindDeleteOverlaps(const bool* flag) noexcept;
    static void bindPartNameToTrack(const bool* flag) noexcept;
    static void bindAutomationFollowsEvents(bool* flag) noexcept;
    static bool isPartNameToTrack() noexcept;
    static bool isAutomationFollowingEvents() noexcept;
    // Nothing while unbound.
    static void setAutomationFollowingEvents(bool on) noexcept;
};
