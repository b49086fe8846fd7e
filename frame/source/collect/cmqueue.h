#pragma once
// CmQueue: a first-in first-out queue of objects on the singly linked list. The list's
// head is the front of the queue, its tail the back, so enqueue and dequeue take
// constant time.
//
// Threading: none; users that share a queue between threads serialise access
// themselves.

#include "frame/source/base/cmlinkedlist.h"

class CmQueue : public CmLinkedList {
    CM_DECLARE_CLASS(CmQueue, CmLinkedList)
public:
    // Empty, in mode 0.
    CmQueue() noexcept = default;
    // The other container's elements and mode, as CmLinkedList copies them.
    CmQueue(const CmQueue& other) = default;
    CmQueue& operator=(const CmQueue& other) = default;
    ~CmQueue() override = default;

    // Appends at the back (adding a reference in mode 2); false for null or when no
    // node can be allocated.
    bool enqueue(CmObject* object) { return append(object); }
    // Unlinks the front and hands its object, with the queue's reference, to the
    // caller; null when empty.
    CmObject* dequeue() { return removeFirst(); }
    // The front object without removing it (no reference added); null when empty.
    CmObject* peek() const { return getFirst(); }
};
