#pragma once
// The editing strategy of the marker track. It accepts marker events only, makes new
// position or cycle markers with the next free ID of the track, gives a marker without
// an ID (0) one before it is inserted, and moves markers along when time is inserted or
// deleted, so that markers stay with the music around them. Stateless; one shared
// instance, handed out by the marker track's getEditMethods.
//
// Every change goes into the caller's MCommandPreparer as undoable commands; a test run
// (testOnly) adds nothing and answers whether the edit would change something.
//
// Threading: the UI thread.

#include <cstdint>

#include "vizo/source/project/meditmethods.h"

class MMarkerTrackEvent;

class MMarkerTrackEditMethods : public MEditMethods {
public:
    static constexpr const char* kClassName = "MMarkerTrackEditMethods";

    // The one shared strategy of every marker track; lives for the program's lifetime.
    static MMarkerTrackEditMethods* instance();

    // Markers only (anything passing "MMarkerEvent").
    bool acceptsEvent(MEvent* event, MContext* context) override;
    // False unless the context's track is a marker track and the event a marker. A
    // marker with ID 0 gets the next free ID of its kind; any other ID stays. True.
    bool prepareEvent(MContext* context, MEvent* event) override;
    // A marker: its start set from the global position through the context, then
    // prepareEvent; the marker is returned. None for anything else.
    MEvent* placeEvent(MContext* context, MEvent* event, double position) override;
    // In a marker track: a new cycle marker (kind not 0) or position marker (kind 0) with
    // the next free ID of its kind, not inserted (one reference for the caller). Else
    // none.
    MEvent* createEvent(MContext* context, std::uint8_t kind) override;
    // Markers at or after the insert point move by the inserted time; a cycle marker
    // that spans the insert point grows by it. A position-locked marker that would have
    // to move refuses the edit (false; commands added so far stay in the preparer).
    bool insertTime(MCommandPreparer* preparer, MContext* context, const MRange* range,
                    bool testOnly, bool keepLocalDistance, MAccessor* accessor,
                    BarsOperation* barsOperation) override;
    // Markers wholly inside the deleted time go, later ones move back by it, cycle
    // markers that reach into it shrink.
    bool deleteTime(MCommandPreparer* preparer, MContext* context, double start, double length,
                    bool testOnly, bool keepLocalDistance, MAccessor* accessor,
                    BarsOperation* barsOperation) override;
    // No marker is split (a cycle marker is resized as a whole).
    bool canSplit(const MEvent* event) const override;
    // Markers never delete each other.
    bool deletesOverlaps() const override { return false; }

    // The marker track the context is on (its track, else its event); none.
    static MMarkerTrackEvent* markerTrackOf(const MContext* context);
};
