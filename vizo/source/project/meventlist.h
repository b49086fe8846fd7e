#pragma once
// MEventList: an intrusive list of events kept in order of start (each event carries
// its own links, so nothing is allocated per event), with a deep copy and both stored
// forms. The list nodes keep their events in one.
//
// MAutomationMoveData: while events are moved, the stretch of a track's automation that
// has to move with them and by how much.
//
// Threading: no locks; the owner of a list guards it.

#include <cstdint>

#include "frame/source/base/cmidlinkedlist.h"
#include "frame/source/base/cmobject.h"

class FAttributes;
class FBinaryArchive;
class MDataNode;
class MEditContext;
class MEvent;

class MAutomationMoveData : public CmObject {
    CM_DECLARE_CLASS(MAutomationMoveData, CmObject)
public:
    MAutomationMoveData() noexcept = default;
    // Neither the automation node nor the context is referenced.
    MAutomationMoveData(MDataNode* automationNode, MEditContext* editContext, double rangeStart,
                        double rangeEnd, double moveDistance) noexcept
        : automation(automationNode),
          context(editContext),
          start(rangeStart),
          end(rangeEnd),
          distance(moveDistance) {}
    MAutomationMoveData(const MAutomationMoveData& other) noexcept
        : CmObject(),
          automation(other.automation),
          context(other.context),
          start(other.start),
          end(other.end),
          distance(other.distance) {}

    MDataNode* automation = nullptr;  // of the track whose events move
    MEditContext* context = nullptr;  // of the moved events
    double start = 0.0;               // global start of the moved range
    double end = 0.0;                 // global end of the moved range
    double distance = 0.0;            // new position minus old start
};

class MEventList : public CmIDLinkedList {
    CM_DECLARE_CLASS(MEventList, CmIDLinkedList)
public:
    // Empty, in the container's default mode (0).
    MEventList() noexcept = default;
    // The source's mode and a clone of each of its events, in order. A copy of a list in
    // mode 0 owns its clones (nobody else holds them).
    MEventList(const MEventList& other);
    MEventList& operator=(const MEventList& other) {
        copyFrom(other);
        return *this;
    }
    ~MEventList() override = default;

    // Unless it is this very list: empties it (releasing by its mode) and appends a clone
    // of each event of the other, owning them for the while (the clones' references are
    // taken over); the previous mode is restored afterwards,
    // except that a list in mode 0 stays owning, since the clones have no other owner.
    bool copyFrom(const CmContainer& other) override;

    // Appends; only events go in.
    bool add(CmObject* element) override;

    // Links the event in order of start: among equal starts behind those with a smaller
    // vertical value, and behind all of them when both vertical values are 0 (arrival
    // order). False for null, for an event already in this list and for one that sits
    // in another list.
    bool insertSorted(MEvent* event);

    MEvent* getFirstEvent() const;
    MEvent* getLastEvent() const;

    // A 32-bit count, then each event as an archived object. False when an event could
    // not be written; the count then tells the events really written.
    bool writeBinary(FBinaryArchive& archive) override;
    // Appends the stored events; an empty list in mode 0 becomes owning first, as the
    // events read have no other owner. A count that is negative or beyond the bytes
    // left fails with kArchiveObjectReadFailed before anything is read; an event that
    // reads as null (an unknown class) or whose read fails (-97, -98) is skipped; any
    // other failure ends the read with false.
    bool readBinary(FBinaryArchive& archive) override;
    // Every event queued, borrowed, under "Events".
    bool storeAttributes(FAttributes& attributes) override;
    // Appends the events queued under "Events" (an empty list in mode 0 becomes owning
    // first). True.
    bool restoreAttributes(FAttributes& attributes) override;

private:
    // Makes an empty list in mode 0 own what it reads.
    void takeReadEvents();
    // Appends an event that was read with a reference for us, by the list's mode; in
    // mode 0 the reference goes to the archive when there is one.
    bool appendRead(CmObject* object, FBinaryArchive* archive);
};
