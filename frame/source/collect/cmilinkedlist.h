#pragma once
// CmILink and CmILinkedList: the intrusive singly linked list, for registries and trees
// whose entries are objects in their own right (view and control class registries,
// resource archive nodes, icon entries). Every element carries its successor link, so
// no node is allocated; append, prepend and removeFirst take constant time, everything
// else walks from the head.
//
// An element is in at most one list at a time. Each element also remembers the list it
// is in, so a list refuses to link an element that is already in a list: a tail, whose
// successor link is empty, could not be told apart from a free element otherwise.
// Emptying or destroying a list touches its elements in every mode: an element must
// leave its list before it is destroyed, even a list in mode 0.
//
// Threading: no locks. A list belongs to one thread at a time; the registries are
// filled during start-up on the UI thread and read there afterwards.

#include <cstdint>
#include <memory>

#include "frame/source/base/cmcontainer.h"

class CmILinkedList;

class CmILink : public CmObject {
    CM_DECLARE_CLASS(CmILink, CmObject)
public:
    // Outside every list.
    CmILink() noexcept = default;
    // A copy has the same content and is outside every list.
    CmILink(const CmILink& other) noexcept : CmObject(other) {}
    // Assigning content leaves the target's place in its list alone.
    CmILink& operator=(const CmILink& other) noexcept {
        CmObject::operator=(other);
        return *this;
    }
    // Does not unlink: the element must be removed from its list before its last
    // reference goes.
    ~CmILink() override = default;

    // The successor; null for the last element of a list and outside every list.
    CmILink* getNextLink() const noexcept { return nextLink; }
    bool isLinked() const noexcept { return ownerList != nullptr; }

private:
    friend class CmILinkedList;

    CmILink* nextLink = nullptr;
    const CmILinkedList* ownerList = nullptr;
};

class CmILinkedList : public CmContainer {
    CM_DECLARE_CLASS(CmILinkedList, CmContainer)
public:
    // Empty, in mode 0.
    CmILinkedList() noexcept = default;
    // Empty, then copyFrom the other: takes its mode and adds its elements, clones in
    // mode 1. Elements that are already in a list are refused, so copying another
    // intrusive list only works in mode 1.
    explicit CmILinkedList(const CmContainer& other);
    CmILinkedList(const CmILinkedList& other);
    CmILinkedList& operator=(const CmILinkedList& other) {
        assign(other);
        return *this;
    }
    // Releases the elements as removeAll does.
    ~CmILinkedList() override;

    // Unless it is this very list: removeAll, then copyFrom.
    bool assign(const CmContainer& other);

    // Container interface. add appends; it refuses objects that are no CmILink.
    bool add(CmObject* element) override;
    // Removes the iterator's current element as remove does. An iterator of this list
    // standing on it moves on to the following element.
    bool removeAtIterator(CmIterator& iterator) override;
    // Unlinks this very element when it is in this list and releases it by the mode;
    // false (nothing changed) for null, an empty list or an element of no or another
    // list.
    bool remove(CmObject* element) override;
    bool removeAt(std::int32_t index) override;
    // Releases every element by the mode; each leaves with an empty successor link.
    void removeAll() override;
    CmILink* at(std::int32_t index) const override;
    // No equality search through the container interface; findEqualLink and its kin
    // serve.
    CmObject* findEqual(const CmObject*) const override { return nullptr; }
    bool containsEqual(const CmObject*) const override { return false; }
    std::int32_t countEqual(const CmObject*) const override { return 0; }
    std::unique_ptr<CmIterator> newIterator() const override;

    // Every insertion refuses a null element and an element that is already in a list
    // (this one included), changing nothing; a successful one adds a reference in
    // mode 2 and raises the count.
    bool append(CmILink* element);
    bool prepend(CmILink* element);
    // Anchored at the first element whose isEqual accepts the key.
    bool insertAfter(const CmObject* key, CmILink* element);
    bool insertBefore(const CmObject* key, CmILink* element);
    // Anchored at the iterator's current element, which must be in this list.
    bool insertAfter(const CmIterator& iterator, CmILink* element);
    bool insertBefore(const CmIterator& iterator, CmILink* element);
    // Before the element at the index: 0 <= index < count (append adds at the end).
    bool insertAt(std::int32_t index, CmILink* element);
    // Puts the element in place of the one at the index, which leaves and is released
    // by the mode; the count stays. 1 <= index < count: the head cannot be replaced.
    bool replaceAt(std::int32_t index, CmILink* element);

    // Take the head or tail out and hand it, with the list's reference, to the caller;
    // null for an empty list.
    CmILink* removeFirst();
    CmILink* removeLast();
    // When some element's isEqual accepts the given object, removes that very object
    // as remove does.
    bool removeChecked(CmObject* element);

    // Searches ask each element's isEqual about the key; a null key finds nothing.
    std::int32_t indexOfEqual(const CmObject* key) const;
    CmILink* findEqualLink(const CmObject* key) const;
    bool containsEqualLink(const CmObject* key) const;
    std::int32_t countEqualLinks(const CmObject* key) const;
    // The index of the iterator's current element in this list; -1 when none.
    std::int32_t indexOfIterator(const CmIterator& iterator) const;

    CmILink* getHead() const noexcept { return head; }
    CmILink* getTail() const noexcept { return tail; }

private:
    friend class CmILinkedListIterator;

    bool canLink(const CmILink* element) const noexcept {
        return element && element->ownerList == nullptr;
    }
    bool holds(const CmILink* element) const noexcept {
        return element && element->ownerList == this;
    }
    // Links the element after `before`, or at the head when it is null.
    void linkAfter(CmILink* before, CmILink* element);
    // Takes an element of this list out, `before` being its predecessor (null for the
    // head), and empties its link; no release.
    void detach(CmILink* before, CmILink* element);
    // The first element whose isEqual accepts the key, and its predecessor.
    CmILink* findEqualWithPredecessor(const CmObject* key, CmILink** before) const;
    CmILink* predecessorOf(const CmILink* element) const;
    // The iterator's current element when it is in this list.
    CmILink* anchorOf(const CmIterator& iterator) const;
    CmILink* elementAt(std::int32_t index) const;
    void clear();

    CmILink* head = nullptr;
    CmILink* tail = nullptr;
};

class CmILinkedListIterator : public CmIterator {
public:
    // Positioned on the head.
    explicit CmILinkedListIterator(const CmILinkedList* list) noexcept;

    bool isDone() const override { return link == nullptr; }
    CmObject* next() override;
    // Finds the element before the current one by walking from the head; done before
    // the head.
    CmObject* previous() override;
    CmObject* current() const override { return link; }
    void first() override;
    void last() override;

private:
    friend class CmILinkedList;

    const CmILinkedList* list;
    CmILink* link;
};
