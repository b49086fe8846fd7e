#pragma once
// MListNode: the data node that keeps the child events of a part in one intrusive list
// ordered by start time (equal starts keep their order of arrival). It remembers the
// largest drawing priority of its children, so a new part can be laid on top, and keeps
// an index of every 200th event, so a walk can start near a given time in a long list.
//
// MListAccessor: the cursor over such a list, optionally through an event filter. It
// holds the project root's lock of its mode for its whole life (0 shared, 1 exclusive,
// 2 none) and inserts and removes events.
//
// Threading: the list is changed on the UI thread under the root's exclusive lock; the
// players walk it with read accessors on their own threads. Several readers may meet a
// stale index at once: only the one that wins a non-blocking claim rebuilds it, the
// others walk without it, so no reader ever waits for another.

#include <atomic>
#include <cstdint>
#include <vector>

#include "frame/source/base/cmidlinkedlist.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mlinkedeventaccessor.h"
#include "vizo/source/project/mdatanode.h"

class FRwLock;
class MEditMethods;
class MEvent;

class MListNode : public MDataNode {
    CM_DECLARE_CLASS(MListNode, MDataNode)
public:
    // Bits of the data node's flag word.
    static constexpr std::uint32_t kFlagIndexStale = 0x8;  // changed since the index was built
    static constexpr std::uint32_t kFlagIndexed = 0x10;    // the index is switched on

    // Every how many events the index keeps one; a node needs more to build it.
    static constexpr std::int32_t kIndexStep = 200;

    // The class record makes an unnamed, indexed node.
    explicit MListNode(const char* name = nullptr, bool indexed = true);
    // The data node copy, the largest priority and the index switch of the source, and
    // a clone of each of its children; every child is told this node.
    MListNode(const MListNode& other);
    // The same, except that the strategy (when given) copies the source's events, for
    // the source's root, instead of the plain clones. A failing strategy leaves the new
    // list empty.
    MListNode(const MListNode& other, MEditMethods* strategy);
    // Releases every child once.
    ~MListNode() override;

    std::int32_t getEventCount() const override;
    // Under the root's shared lock; none outside the range. Not referenced.
    MEvent* getEvent(std::int32_t index) const override;
    // A new MListAccessor over this node (one reference for the caller).
    MAccessor* createAccessor(std::int32_t mode) override;
    // Under the root's exclusive lock: takes over the caller's reference; false (the
    // event is still told its node) when it is in the list already.
    bool addEvent(MEvent* event) override;
    // Under the root's exclusive lock: hands the reference back; false when absent.
    bool removeEvent(MEvent* event) override;
    // Raises the largest priority by one and answers it.
    std::int32_t nextPriority() override;
    // Announces the collected changes when a changed range is pending.
    virtual void announceChanges();

    // The data node's form, then the count and each event; reading recomputes the
    // largest priority from the absolute priorities and tells every child this node.
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;
    // The data node's members, then every event queued under "Events" unless the
    // archive flags carry FArchiveFlags::kListNodesWithoutChildren.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    std::int32_t getMaxPriority() const noexcept { return maxPriority; }
    bool isIndexed() const noexcept { return (flags & kFlagIndexed) != 0; }
    // Whether the list changed since the index was last built.
    bool isIndexStale() const noexcept { return indexStale.load(std::memory_order_acquire); }
    // The entries of the index as last built (the caller holds the root's lock).
    std::int32_t getIndexCount() const noexcept { return static_cast<std::int32_t>(index.size()); }
    MEvent* getIndexEntry(std::int32_t position) const;
    const std::vector<MEvent*>& getIndex() const noexcept { return index; }
    // Rebuilds the index when the list changed. Answers whether the index can be read
    // now; false while another reader rebuilds it or while the owner is temporary.
    bool refreshIndex();

    // Unlocked access for accessors: the caller holds the root's lock or needs none.
    CmIDLinkedList& getList() noexcept { return events; }
    const CmIDLinkedList& getList() const noexcept { return events; }
    FRwLock* getRootLock() const;

    // Links the event in start order (behind equal starts); false when it lies in a
    // list already. No lock, no other step.
    bool linkSorted(MEvent* event);
    // What every insertion does afterwards: the event learns its node (and root), the
    // largest priority rises, the index goes stale, change bit 0x8.
    void adoptEvent(MEvent* event);
    // What every removal does: the event lies in no node, the index goes stale, change
    // bit 0x8. The event must have been unlinked by the caller.
    void releaseEvent(MEvent* event);
    void markIndexStale();

private:
    // After reading: every child knows this node; the largest absolute priority.
    void adoptReadEvents();
    // Appends events read from an archive, in start order.
    void addRead(std::vector<MEvent*>& read);

    std::int32_t maxPriority = 0;
    // Mode 0 while the node lives: adding takes over the caller's reference.
    CmIDLinkedList events;
    // Every 200th child, without references.
    std::vector<MEvent*> index;
    std::atomic<bool> indexStale{true};
    std::atomic<bool> indexBusy{false};
};

// The class chain is MListAccessor, MAccessor, CmObject: the shared walk has no record.
class MListAccessor : public MLinkedEventAccessor {
    CM_DECLARE_CLASS(MListAccessor, MAccessor)
public:
    // There is no accessor without a node: the class record makes none by name.
    // Mode 0 takes the root's shared lock, mode 1 its exclusive lock, for the accessor's
    // life; mode 2, and a node without a root, none. The cursor goes to the first event.
    MListAccessor(MListNode* walked, std::int32_t accessMode);
    // The same mode, filter, node and cursor, with a lock of its own for that mode.
    MListAccessor(const MListAccessor& other) = default;
    // Releases only the lock it took; a write accessor then has the node announce.
    ~MListAccessor() override;

    // Puts the cursor on that event directly.
    void setCurrent(MEvent* event) override;
    // From the index entry at or before the time (when there is an index), then the
    // linear walk.
    void seek(double time) override;
    // Takes over the caller's reference; false when it is in a list already.
    bool add(MEvent* event) override;
    // Removes and releases every accepted event; true.
    bool removeAll() override;

    MListNode* getNode() const noexcept { return node; }

protected:
    // The event lies in no node, the index goes stale, change bit 0x8.
    void detached(MEvent* event) override;

private:
    MListNode* node = nullptr;  // not referenced
};
