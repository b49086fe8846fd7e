#pragma once
// CmDLinkedList: the doubly linked object list; the selection list keeps its objects in
// one and view layout uses it as a work list. Ends are reached in constant time in both
// directions; indexed access walks from the head.
//
// Threading: no locks; the owner guards a list shared between threads.

#include <cstdint>
#include <memory>

#include "frame/source/base/cmcontainer.h"

class CmDLinkedList : public CmContainer {
    CM_DECLARE_CLASS(CmDLinkedList, CmContainer)
public:
    // Empty, in mode 0.
    CmDLinkedList() noexcept = default;
    // Empty, then copyFrom the other: takes its mode and, in mode 1, clones its elements.
    explicit CmDLinkedList(const CmContainer& other);
    CmDLinkedList(const CmDLinkedList& other);
    CmDLinkedList& operator=(const CmDLinkedList& other) {
        assign(other);
        return *this;
    }
    // Releases the elements as removeAll does.
    ~CmDLinkedList() override;

    // Unless it is this very list: removeAll, then copyFrom.
    bool assign(const CmContainer& other);

    // Appends.
    bool add(CmObject* element) override;
    // Removes the node the iterator stands on (for an iterator of another kind, the
    // first node holding its current element) and moves the iterator to the next node.
    bool removeAtIterator(CmIterator& iterator) override;
    // Unlinks the first node holding this very object.
    bool remove(CmObject* element) override;
    // Removes the element found by at, by identity.
    bool removeAt(std::int32_t index) override;
    void removeAll() override;

    CmObject* at(std::int32_t index) const override;
    // These ask each element's isEqual about the object.
    CmObject* findEqual(const CmObject* key) const override;
    bool containsEqual(const CmObject* key) const override;
    std::int32_t countEqual(const CmObject* key) const override;
    std::unique_ptr<CmIterator> newIterator() const override;

    // Every insertion refuses a null element, adds a reference in mode 2 and returns
    // false with the list unchanged when no node can be allocated.
    bool append(CmObject* element);
    bool prepend(CmObject* element);
    // Before the element at the index; 0 <= index < count (append adds at the end).
    bool insertAt(std::int32_t index, CmObject* element);
    // Anchored at the first element whose isEqual accepts the reference.
    bool insertAfter(const CmObject* reference, CmObject* element);
    bool insertBefore(const CmObject* reference, CmObject* element);
    // Anchored at the node an iterator of this list stands on.
    bool insertAfter(const CmIterator& iterator, CmObject* element);
    bool insertBefore(const CmIterator& iterator, CmObject* element);
    // Releases the old element as removal does and stores the new one with the
    // ownership effect of an insertion.
    bool replaceAt(std::int32_t index, CmObject* element);

    // Unlink the head or tail and hand its element, with the list's reference, to the
    // caller. Null for an empty list.
    CmObject* removeFirst();
    CmObject* removeLast();

    // The index of the first element whose isEqual accepts the object; -1 when none.
    std::int32_t indexOfEqual(const CmObject* key) const;
    // The index of the first node holding the iterator's current element; -1 when none.
    std::int32_t indexOfEqual(const CmIterator& iterator) const;

private:
    friend class CmDLinkedListIterator;

    struct Node {
        Node* next;
        CmObject* element;
        Node* previous;
    };

    // Links a new node between `before` and `after` (either null at an end).
    bool link(Node* before, Node* after, CmObject* element);
    // Unlinks and frees the node; the element's reference is the caller's business.
    CmObject* unlink(Node* node);
    Node* findNode(const CmObject* element) const;
    Node* nodeAt(std::int32_t index) const;
    // The node an iterator of this very list stands on, else null.
    Node* nodeOf(const CmIterator& iterator) const;
    void clear();

    Node* head = nullptr;
    Node* tail = nullptr;
};

class CmDLinkedListIterator : public CmIterator {
public:
    // Positioned on the head.
    explicit CmDLinkedListIterator(const CmDLinkedList* list) noexcept;

    bool isDone() const override { return node == nullptr; }
    CmObject* next() override;
    CmObject* previous() override;
    CmObject* current() const override { return node ? node->element : nullptr; }
    void first() override;
    void last() override;

private:
    friend class CmDLinkedList;

    const CmDLinkedList* list;
    CmDLinkedList::Node* node;
};
