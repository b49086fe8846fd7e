#pragma once
// MLinkedEventAccessor: the cursor over the events of a data node that keeps them in one
// intrusive id-linked list, optionally through an event filter. It steps over the events
// the filter accepts, finds, indexes and counts them and takes them out of the list; the
// node kinds add how events come in, what taking one out tells the node and what a write
// accessor announces at its end. It holds the project root's lock of its mode (0 shared,
// 1 exclusive, 2 none) from its construction on; a kind that announces releases it in its
// own destructor first, so listeners never run under the lock.
//
// Only a shared implementation: it has no class record of its own, so the class chains
// of the kinds read as before (kind, MAccessor, CmObject).
//
// Threading: as every accessor, it belongs to the thread that made it.

#include <cstdint>

#include "vizo/source/project/maccessor.h"

class CmIDLink;
class CmIDLinkedList;
class FAttributes;
class FBinaryArchive;
class FRwLock;
class MDataNode;
class MEvent;

// --- for the data nodes that keep their events in an id-linked list ---

// The event at the position; none outside the range. No lock.
MEvent* linkedEventAt(const CmIDLinkedList& list, std::int32_t index);
// Whether this very event lies in the list. No lock.
bool linkedListHolds(const CmIDLinkedList& list, const MEvent* event);
// The data lock of the node's root; none without a node or a root.
FRwLock* rootDataLockOf(const MDataNode* node);
// Each event written as an object, first to last; false at the first that fails or when
// the archive holds an error afterwards.
bool writeLinkedEvents(FBinaryArchive& archive, const CmIDLinkedList& list);
// Each event queued under the name, borrowed (the list keeps its reference); false at
// the first that fails.
bool queueLinkedEvents(FAttributes& attributes, const char* name, const CmIDLinkedList& list);
// For a node's readers: unlinks and releases each event of the list through whose own
// node the walk down the children's nodes reaches `node` again, and answers how many
// went. A stored stream can make such an event with a back-reference to the node while
// it is still being read; kept, it would hold the node, and itself, alive for ever.
// Each node is walked once, at most MDataNode::kMaxUseDepth levels down. Only for events
// that are not yet told their container: nothing else is told of their going.
std::int32_t dropLinkedEventsReaching(CmIDLinkedList& list, const MDataNode& node);

class MLinkedEventAccessor : public MAccessor {
public:
    MLinkedEventAccessor& operator=(const MLinkedEventAccessor&) = delete;
    // Releases the lock unless the kind did already.
    ~MLinkedEventAccessor() override { releaseRootLock(); }

    // The event at the cursor; the cursor then moves to the next (previous) accepted event.
    MEvent* next() override;
    MEvent* previous() override;
    MEvent* current() override { return position; }
    // The cursor steps one event forward (without the filter), then the event that stood
    // there is removed; false at the end.
    bool removeCurrent() override;
    // Marks the event's range as changed, takes it out of the list and hands the list's
    // reference back; false when it is not in this list.
    bool remove(MEvent* event) override;
    // This event, or one equal to it, lies in the list.
    bool contains(MEvent* event) override;
    // Among the accepted events: a refused event answers the index of the accepted one
    // before it; -1 when absent.
    std::int32_t indexOf(MEvent* event) override { return indexAmong(event, true); }
    MEvent* at(std::int32_t index) override { return eventAmong(index, true); }
    std::int32_t count() override { return countAmong(true); }

    bool isDone() override { return position == nullptr; }
    // The first (last) accepted event, or the end.
    void first() override;
    void last() override;

protected:
    // Takes the lock of the node's root for the mode (none for mode 2 or a node without
    // a root) and stands at the first event of the list, accepted or not.
    MLinkedEventAccessor(MDataNode* walkedNode, CmIDLinkedList* walkedList, std::int32_t accessMode);
    // The same node, list, mode, filter and cursor, with a lock of its own for that mode:
    // releasing the copy never releases a lock the source took.
    MLinkedEventAccessor(const MLinkedEventAccessor& other);

    // What the node does after one of its events left the list: the event lies in no
    // node afterwards, the node marks its change.
    virtual void detached(MEvent* event) = 0;

    // Whether this very event lies in the list.
    bool holds(const MEvent* event) const { return links && linkedListHolds(*links, event); }
    // Takes an event of the list out: the cursor steps past it, the node's range takes
    // it in, it is unlinked and detached. The caller gets the list's reference.
    void takeOut(MEvent* event);
    // Through the filter (filtered) or on the whole list.
    std::int32_t indexAmong(MEvent* event, bool filtered) const;
    MEvent* eventAmong(std::int32_t index, bool filtered) const;
    std::int32_t countAmong(bool filtered) const;
    // From the link on (inclusive) towards the tail (head): the first event the filter
    // accepts; none at the end.
    MEvent* acceptedFrom(CmIDLink* link, bool forwards) const;

    MDataNode* getWalkedNode() const noexcept { return owner; }
    CmIDLinkedList* getWalkedList() const noexcept { return links; }

    MEvent* position = nullptr;

private:
    MDataNode* owner = nullptr;       // not referenced
    CmIDLinkedList* links = nullptr;  // the owner's list
};
