#pragma once
// The project's marker track: a track event whose list node holds the project's markers
// (position markers, cycle markers and locator events) in start order.
//
// MMarkerTrackEvent hands out the IDs of new markers, keeps the IDs of copied markers
// unique among the markers of their kind, answers other components through
// Krelthorn::IMarkerTrack (all times there are global project seconds) and converts its
// markers when the track switches between musical and linear time, so that every marker
// keeps its place on the time line. Position markers and locators share one ID space,
// cycle markers have their own.
//
// MZeroLengthFilter: the walk filter that lets only point events through (position
// markers and locators); made on the stack for one walk.
//
// The marker track is never duplicated: copy answers none, copying is inhibited, and the
// class system's clone is refused (a clone would have to share the node and the device
// record without owning them).
//
// Threading: the UI thread only. The walks take read accessors (the root's shared lock);
// edits go through commands or write accessors.

#include <cstdint>

#include "vizo/source/marker/imarker.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/project/mtrackevent.h"

class MListNode;
class MMarkerEvent;
class MRangeMarkerEvent;
class MRoot;

// Lets only events without extent through.
class MZeroLengthFilter : public MEventFilter {
public:
    bool accept(MEvent* event) override;
};

// Adds the track class "Marker" (category "Track Class") to the component registry; its
// factory makes a marker track for a project root only. Runs at start-up; repeated calls
// do nothing. True when registered.
bool registerMarkerTrackClass();

class MMarkerTrackEvent : public MTrackEvent, public Krelthorn::IMarkerTrack {
    MTRACK_DECLARE_CLASS(MMarkerTrackEvent, MTrackEvent)
public:
    // The class name under which the track kind is registered (category "Track Class")
    // and the name the root gives its marker track.
    static constexpr const char* kTrackClassName = "Marker";
    // Undo step names.
    static constexpr const char* kInsertMarkerName = "Insert Marker";
    static constexpr const char* kMoveEventsName = "Move Events";
    // How close a start must lie to count as "at" a time.
    static constexpr double kPositionTolerance = 0.0001;
    // How close start and length must be for findCycleMarker.
    static constexpr double kCycleTolerance = 0.00001;
    // At most this many locator events are taken out of a track read from the binary form.
    static constexpr std::int32_t kMaxLocatorsRemoved = 2;

    // No node and no device record (creation by class name; the reader fills it).
    MMarkerTrackEvent();
    // A track with an empty marker list named `name`, a device-side record over an empty
    // connection for the root, and the default time domain for new tracks of the root.
    // The root may be none (the default domain is then the program's).
    MMarkerTrackEvent(MRoot* root, const char* name);
    ~MMarkerTrackEvent() override;

    // --- CmObject / FUnknown ---
    // Krelthorn::IMarkerTrack for its id; every other id as the track event.
    Krelthorn::tresult queryInterface(const Krelthorn::TUID iid, void** obj) override;
    Krelthorn::uint32 addRef() override { return addRefCount(); }
    Krelthorn::uint32 release() override { return releaseCount(); }
    // A change of the own node is passed on as the track's own change with the same
    // message, so that the track's dependents hear of every marker change.
    void update(CmObject* changedObject, std::int32_t message) override;
    // The track event's form, then the locator events (at most two, in list order) are
    // taken out of the node and handed to the archive, which releases them when it ends.
    bool readBinary(FBinaryArchive& archive) override;

    // --- MEvent / MTrackEvent ---
    // None: the marker track is never copied.
    MEvent* copy(Krelthorn::int32 mode) override;
    // Nothing to bind: no device and no studio channel. True.
    bool activate() override { return true; }
    bool deactivate() override { return true; }
    // The marker list comes into use (the project's first activation, or the track
    // placed in a container): the track event's part, then every locator event of the
    // list that is not linked yet links to the transport and hands it its position. A
    // list read with the project is not walked event by event otherwise.
    bool attachTo(MDataNode* container) override;
    // Taken out of a container: nothing to do (the marker list keeps its use).
    bool detachFrom(MDataNode* /*container*/) override { return true; }
    // "marker" besides the track event's kinds (letter case ignored).
    bool isKind(const char* kind) override;
    // Size commands that keep every marker at its global time, then a node-domain
    // command; true without a node or when the node is already in the domain.
    bool convertTimeDomain(MContext* context, MMacroCommand* macro, const TTimeDomain& domain,
                           CmContainer* visited) override;
    // The one shared MMarkerTrackEditMethods. Borrowed.
    MEditMethods* getEditMethods() const override;

    // --- Krelthorn::IMarkerTrack ---
    Krelthorn::int32 getMarkerCount() override;
    Krelthorn::tresult addMarker(double time, Krelthorn::int32 id) override;
    bool getMarkerPosition(Krelthorn::int32 id, double& time) override;
    bool findMarkerPosition(bool backwards, double& time) override;
    Krelthorn::int32 getCycleMarkerCount() override;
    Krelthorn::tresult addCycleMarker(double start, double end, Krelthorn::int32 id) override;
    bool getCycleMarker(Krelthorn::int32 id, double& start, double& end) override;
    Krelthorn::IProjectObject* findCycleMarker(double start, double end) override;
    // The marker window does not exist yet: kNotImplemented, nothing opened.
    Krelthorn::tresult openMarkerWindow() override;

    // --- ID allocation (position IDs: point events that are markers; cycle IDs: cycle
    // markers) ---
    // The smallest positive ID that no marker of the kind uses.
    std::int32_t nextFreeMarkerId();
    std::int32_t nextFreeCycleMarkerId();
    bool isMarkerIdFree(std::int32_t id);
    bool isCycleMarkerIdFree(std::int32_t id);
    // The first marker of the kind with that ID in start order; none. Borrowed.
    MMarkerEvent* findMarker(std::int32_t id);
    MRangeMarkerEvent* findCycleMarkerById(std::int32_t id);
    // When another marker of exactly the marker's class in this track has its ID, the
    // marker gets the next free ID of its kind; otherwise it keeps its ID.
    void makeIdUnique(MMarkerEvent* marker);
    // Whether the last point event starting at or before the time (the track's own
    // domain) is a marker starting at the time (within kPositionTolerance).
    bool isMarkerAt(double time);

    // The marker list; none for a track that has no list node. Borrowed.
    MListNode* getMarkerNode() const;

private:
    // Track domain <-> global seconds.
    double toTrackTime(double seconds) const;
    double toGlobalTime(double local) const;
};
