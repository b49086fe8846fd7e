#pragma once
// CmStack: last in, first out, on a CmLinkedList whose head is the top. Count,
// iteration (top to bottom), ownership mode and removal of all elements are the list's.
//
// Threading: no locks; the owner guards a stack shared between threads.

#include "frame/source/base/cmlinkedlist.h"

class CmStack : public CmLinkedList {
    CM_DECLARE_CLASS(CmStack, CmLinkedList)
public:
    CmStack() noexcept = default;
    // Copies the elements and the ownership mode as the list does.
    CmStack(const CmStack& other) = default;
    CmStack& operator=(const CmStack& other) = default;
    ~CmStack() override = default;

    // Inserts at the top, with the list's ownership effect.
    bool push(CmObject* element) { return prepend(element); }
    // pop and removeBottom hand the element over unchanged: no reference is added or
    // released whatever the mode, so in modes 1 and 2 the caller now holds the
    // stack's reference. Null when empty.
    CmObject* pop() { return removeFirst(); }
    CmObject* top() const { return getFirst(); }
    CmObject* removeBottom() { return removeLast(); }
};
