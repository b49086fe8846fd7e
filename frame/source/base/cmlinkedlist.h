#pragma once
// CmLinkedList: the singly linked object list, the framework's general-purpose
// collection. Appends and removes at the head in constant time; everything that needs
// the node before another (removeLast, previous, at, insertAt) walks from the head.
//
// Threading: no locks; the owner guards a list shared between threads.

#include <cstdint>
#include <memory>

#include "frame/source/base/cmcontainer.h"

class CmLinkedList : public CmContainer {
    CM_DECLARE_CLASS(CmLinkedList, CmContainer)
public:
    // Empty, in mode 0.
    CmLinkedList() noexcept = default;
    // Empty, then copyFrom the other: takes its mode and, in mode 1, clones its elements.
    CmLinkedList(const CmLinkedList& other);
    CmLinkedList& operator=(const CmLinkedList& other) {
        assign(other);
        return *this;
    }
    // Releases the elements as removeAll does.
    ~CmLinkedList() override;

    // Unless it is this very list: removeAll, then copyFrom.
    bool assign(const CmContainer& other);

    // Appends.
    bool add(CmObject* element) override;
    // Removes the iterator's current element as remove does; when the iterator stands on
    // the node that goes, it moves on to the following one.
    bool removeAtIterator(CmIterator& iterator) override;
    // Unlinks the first node holding this very object.
    bool remove(CmObject* element) override;
    // Removes the element found by at; when the object is held twice, the first node
    // holding it goes.
    bool removeAt(std::int32_t index) override;
    void removeAll() override;

    CmObject* at(std::int32_t index) const override;
    // These ask each element's isEqual about the key (the base asks the key).
    CmObject* findEqual(const CmObject* key) const override;
    bool containsEqual(const CmObject* key) const override;
    std::int32_t countEqual(const CmObject* key) const override;
    bool contains(const CmObject* element) const override;
    std::unique_ptr<CmIterator> newIterator() const override;

    // Every insertion refuses a null element, adds a reference in mode 2 and returns
    // false with the list unchanged when no node can be allocated.
    bool append(CmObject* element);
    bool prepend(CmObject* element);
    // 0..count: at the count it appends. Otherwise the element goes before the first
    // node holding the index-th element.
    bool insertAt(std::int32_t index, CmObject* element);
    // By the new element's compare: after the elements equal to it, except that an
    // element less than the tail and equal to the head goes before the head.
    bool insertSorted(CmObject* element);
    // Anchored at the first node whose element's isEqual accepts the key.
    bool insertBefore(const CmObject* key, CmObject* element);
    bool insertAfter(const CmObject* key, CmObject* element);
    // Releases the old element as removal does and puts the new one in its node.
    bool replaceAt(std::int32_t index, CmObject* element);

    // Unlink the head or tail and hand its element, with the list's reference, to the
    // caller. Null for an empty list.
    CmObject* removeFirst();
    CmObject* removeLast();
    CmObject* getFirst() const { return head ? head->element : nullptr; }

    // The index of the first element whose isEqual accepts the key; -1 when none.
    std::int32_t indexOfEqual(const CmObject* key) const;
    // Adds each element of the other with add, never cloning.
    bool addAllFrom(const CmContainer& other);

private:
    friend class CmLinkedListIterator;

    struct Node {
        Node* next;
        CmObject* element;
    };

    // Links a new node after `anchor`, or at the head when it is null.
    bool linkAfter(Node* anchor, CmObject* element);
    // Unlinks `node`, whose predecessor is `before` (null for the head), and frees it;
    // the element's reference is the caller's business.
    CmObject* unlink(Node* before, Node* node);
    // The first node holding that very object, and the node before it.
    Node* findNode(const CmObject* element, Node** before) const;
    Node* nodeAt(std::int32_t index) const;
    Node* nodeBefore(const Node* node) const;
    void clear();

    Node* head = nullptr;
    Node* tail = nullptr;
};

class CmLinkedListIterator : public CmIterator {
public:
    // Positioned on the head.
    explicit CmLinkedListIterator(const CmLinkedList* list) noexcept;

    bool isDone() const override { return node == nullptr; }
    CmObject* next() override;
    // Finds the node before the current one by walking from the head; done before the
    // head.
    CmObject* previous() override;
    CmObject* current() const override { return node ? node->element : nullptr; }
    void first() override;
    void last() override;

private:
    friend class CmLinkedList;

    const CmLinkedList* list;
    CmLinkedList::Node* node;
};
