#pragma once
// The marker interfaces that components outside the model use.
//
// Krelthorn::IMarkerObject: the face of every marker event (position marker, cycle
// marker, locator event). A marker's ID is unique among the markers of its kind in one
// marker track; components address markers by it.
//
// The slot order after the three operations of FUnknown and the argument types are
// binary interface with plug-in libraries: do not change them.
//
// Threading: the UI thread, like the project model behind it.

#include "frame/source/base/ftypes.h"
#include "frame/source/base/funknown.h"

namespace Krelthorn {

// ---- marker object ----
class IMarkerObject : public FUnknown {
public:
    // The marker's ID (0 when none was given yet).
    virtual int32 getId() = 0;
    // Changes the ID as an undoable step. `context` must be an edit context of the
    // program whose track is a marker track, otherwise kInvalidArgument and nothing
    // changes. With a project edit as `edit` the step is handed to that edit, otherwise
    // it runs at once outside the undo history. An ID that another marker of the same
    // kind holds is swapped with it. 0 (kResultOk) otherwise.
    virtual tresult setId(int32 id, FUnknown* context, FUnknown* edit) = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x17781921, 0x331F47EA, 0xB4C223A2, 0x04C55A9F);

protected:
    ~IMarkerObject() = default;
};

// The id under which the host makes a new cycle marker (range marker) and hands out its
// IMarkerObject; IMarkerObject::iid makes a new position marker.
constexpr TUID kRangeMarkerClassId = KRELTHORN_UID(0x72E68882, 0xF91B4CA2, 0x98D99CF8, 0x3A69FC12);
// ---- end of marker object ----

}  // namespace Krelthorn

// ---- marker track ----
namespace Krelthorn {

class IProjectObject;

// The marker questions other components ask a project. Times are global project
// seconds. Slot order is binary interface with plug-in libraries.
class IMarkerTrack : public FUnknown {
public:
    // Position markers and locators.
    virtual int32 getMarkerCount() = 0;
    // A new position marker at the time with that ID (negative: the next free one) as
    // one undo step; when a position marker already has the ID, it is moved there.
    virtual tresult addMarker(double time, int32 id) = 0;
    virtual bool getMarkerPosition(int32 id, double& time) = 0;
    // The nearest marker start or range end before (after) the time, the time itself
    // excluded; the time is left alone when there is none (false).
    virtual bool findMarkerPosition(bool backwards, double& time) = 0;
    virtual int32 getCycleMarkerCount() = 0;
    // As addMarker for cycle markers; an existing one is resized.
    virtual tresult addCycleMarker(double start, double end, int32 id) = 0;
    virtual bool getCycleMarker(int32 id, double& start, double& end) = 0;
    // The cycle marker with exactly that range; null when there is none. Borrowed.
    virtual IProjectObject* findCycleMarker(double start, double end) = 0;
    virtual tresult openMarkerWindow() = 0;

    static constexpr TUID iid = KRELTHORN_UID(0x8B4FA6EF, 0xA42D4E39, 0xB4D813C1, 0x0DB5B198);

protected:
    ~IMarkerTrack() = default;
};

}  // namespace Krelthorn
// ---- end of marker track ----
