#pragma once
// The start-sorted storage of a data node's events and its accessor.
//
// MEventArray: a pointer array of events in ascending start order (equal starts keep
// their order of arrival), with an intrusive chain through the same events in the same
// order, so that a holder can walk from an event to its neighbours without the array.
// In ownership mode 0 (the default) adding takes over the caller's reference and
// removing hands it back; in the owning mode removal releases it.
//
// MArrayNode: the data node whose children lie in one MEventArray (the tempo track's
// node derives from it). MArrayAccessor: the cursor over it.
//
// Threading: the events of an array node in a project are guarded by the root's data
// lock. Readers (accessors of mode 0, getEvent) share it; writers (accessors of mode 1,
// addEvent, removeEvent) hold it alone, and the writing thread may take it again.
// Editing through an accessor relies on the lock of its mode: only a mode 1 accessor
// may add or remove. A node without a root takes no lock. The array itself has no lock.

#include <cstdint>

#include "frame/source/base/cmidlinkedlist.h"
#include "frame/source/base/cmorderedarray.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mdatanode.h"

class FRwLock;
class MEvent;
class MEventArray;
class MRoot;

// Fills the array of a copied node (an object of the editing layer, which decides how
// the events are copied: shared or full copies).
class MEventCopier {
public:
    virtual ~MEventCopier() = default;
    // `target` is empty and in ownership mode 0; whatever the copier adds, it adds with
    // a reference that the array takes over.
    virtual bool fill(MRoot* root, const MEventArray& source, MEventArray& target) = 0;
};

class MEventArray : public CmOrderedArray {
    CM_DECLARE_CLASS(MEventArray, CmOrderedArray)
public:
    // Capacity 0, growth step 10, mode 0.
    MEventArray() noexcept : CmOrderedArray(0, 10) {}
    // Empty with the source's mode, then a clone of each source event.
    MEventArray(const MEventArray& other);
    // Releases the old events, then adds a clone of each source event; the mode stays.
    MEventArray& operator=(const MEventArray& other);
    // Unlinks the chain, then empties the array by its mode.
    ~MEventArray() override;

    // Only events go in: anything else is refused. After every event with an equal
    // start; linked into the chain at the same place. False when the array cannot grow
    // (see makeRoomForOne) and for an event that lies in a chain already.
    bool add(CmObject* element) override;
    bool addEvent(MEvent* event);
    std::int32_t findInsertPosition(const CmObject* element) const override;
    // Unlinks from the chain, then removes from the array (releasing in the owning mode).
    bool removeAt(std::int32_t index) override;
    // This very event.
    bool remove(CmObject* element) override;
    void removeAll() override;
    // Whether this very event is held (an equal start is not enough).
    bool contains(const CmObject* element) const override;

    MEvent* eventAt(std::int32_t index) const noexcept;
    // The position of this very event; -1 when absent. A binary search by start, then a
    // scan over the events of that start.
    std::int32_t indexOfEvent(const MEvent* event) const;
    // Where an event starting at that time would go (after every equal start).
    std::int32_t upperIndex(double start) const;
    // The first position whose start is not before the time.
    std::int32_t lowerIndex(double start) const;
    const CmIDLinkedList& getChain() const noexcept { return chain; }

    // The count (32 bits), then each event as an archived object; false at the first
    // failure.
    bool writeBinary(FBinaryArchive& archive) override;
    // Reads that form. A count the stream cannot hold fails at once (error -97);
    // otherwise room grows with the events that really arrive. The events read are
    // put in start order (a stored order that is not sorted would break every search);
    // a missing event ends the reading with false, keeping those read before it.
    bool readBinary(FBinaryArchive& archive) override;
    // Every event queued under "Events".
    bool storeAttributes(FAttributes& attributes) override;
    // Every object of class "MEvent" queued under "Events", put in start order.
    bool restoreAttributes(FAttributes& attributes) override;

private:
    // Room for one more event. Full, it grows by the growth step or by half its
    // capacity, whichever is more: by the step alone a large array would copy its whole
    // block every few additions. False when full with step 0 or when the block cannot
    // grow.
    bool makeRoomForOne();
    // Adds events read from an archive (each with a reference the array takes over) in
    // start order; equal starts keep their stored order. Events that cannot be added are
    // released. False when one could not be added.
    bool addRead(MEvent** events, std::int32_t number);

    // Mode 0: the array's mode decides about references.
    CmIDLinkedList chain;
};

class MArrayNode : public MDataNode {
    CM_DECLARE_CLASS(MArrayNode, MDataNode)
public:
    // An empty node; the class record makes an unnamed one.
    explicit MArrayNode(const char* name = nullptr);
    // The data node copy and the source's largest priority; the copier fills the new
    // array (which is then in mode 0), else the array gets clones of the source's
    // events. Every event is told that this node holds it.
    MArrayNode(const MArrayNode& other, MEventCopier* copier = nullptr);
    // Releases every event.
    ~MArrayNode() override;

    std::int32_t getEventCount() const override;
    // Under the root's shared lock. Not referenced for the caller.
    MEvent* getEvent(std::int32_t index) const override;
    // A new MArrayAccessor over this node (one reference for the caller).
    MAccessor* createAccessor(std::int32_t mode) override;
    // Under the root's exclusive lock: takes over the caller's reference, tells the event
    // its node and root, raises the largest priority, sets change bit 0x8.
    bool addEvent(MEvent* event) override;
    // Under the root's exclusive lock: hands the reference back to the caller; the event
    // lies in no node afterwards; change bit 0x8.
    bool removeEvent(MEvent* event) override;
    // A priority above that of every event of the node.
    std::int32_t nextPriority() override;
    // Announces the collected changes when the changed range is present.
    virtual void flushChanges();
    // The position of this very event; -1 when absent.
    std::int32_t indexOf(const MEvent* event) const;

    // The data node's form, then the array's; afterwards the largest priority is the
    // largest absolute priority of the events and each event knows its node.
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    // Unlocked access for accessors and the node's own walks: the caller holds the
    // root's lock or needs none.
    MEventArray& getEvents() noexcept { return events; }
    const MEventArray& getEvents() const noexcept { return events; }
    std::int32_t getLargestPriority() const noexcept { return largestPriority; }
    // The root's data lock; none outside a project.
    FRwLock* getRootLock() const;

    // What every path that puts an event into the node does afterwards: the event learns
    // its node (and the root when there is one) and the largest priority rises to its
    // priority.
    void adoptEvent(MEvent* event);

private:
    // After reading: every event knows its node; the largest absolute priority.
    void adoptReadEvents();

    std::int32_t largestPriority = 0;
    MEventArray events;
};

class MArrayAccessor : public MAccessor {
    CM_DECLARE_CLASS(MArrayAccessor, MAccessor)
public:
    // Mode 0, no node, index -1 (the class record's accessor).
    MArrayAccessor() noexcept = default;
    // Index 0, or -1 for an empty node. Mode 0 takes the root's shared lock, mode 1 its
    // exclusive lock, for the accessor's life; mode 2, and a node without a root, none.
    MArrayAccessor(MArrayNode* walked, std::int32_t accessMode);
    // The same mode, filter, node and index, with a lock of its own.
    MArrayAccessor(const MArrayAccessor& other);
    // Mode 1 releases the exclusive lock and then publishes the node's changes; mode 0
    // releases the shared lock.
    ~MArrayAccessor() override;

    MEvent* next() override;
    MEvent* previous() override;
    MEvent* current() override;
    // Walks from the start to that event (no filter test); done when it is not there.
    void setCurrent(MEvent* event) override;
    void seek(double time) override;
    // Take the event out: the node's range is extended by it (change bit 0x1), change
    // bit 0x8, it lies in no node afterwards, and its reference goes back to the caller.
    bool removeCurrent() override;
    bool remove(MEvent* event) override;
    // Takes over the caller's reference.
    bool add(MEvent* event) override;
    bool contains(MEvent* event) override;
    // With a filter: the position among the accepted events.
    std::int32_t indexOf(MEvent* event) override;
    MEvent* at(std::int32_t position) override;
    std::int32_t count() override;
    // Removes and releases every event the filter accepts; true.
    bool removeAll() override;

    bool isDone() override;
    void first() override;
    void last() override;

    MArrayNode* getNode() const noexcept { return node; }
    std::int32_t getIndex() const noexcept { return index; }

private:
    // The removal steps at a valid position; the reference goes to the caller.
    void removeAtIndex(std::int32_t position);

    MArrayNode* node = nullptr;  // not referenced
    std::int32_t index = -1;
};
