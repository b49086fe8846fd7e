#pragma once
// CmIDLink and CmIDLinkedList: the intrusive doubly linked list. Every element carries
// its own next and previous links, so linking and unlinking allocate nothing and take an
// element out in constant time wherever it sits. Project events, parts, tracks,
// transport commands and audio blocks are CmIDLinks; their lists derive from
// CmIDLinkedList.
//
// An element is in at most one list at a time. Each element also remembers the list it
// is in, so a list refuses to link an element that is already in a list (or to use a
// foreign anchor) and to unlink an element of another list: a mistaken call fails
// instead of corrupting two lists. The price is that moving a whole chain to another
// list (takeOver, appendList, prependList, swapContents) writes one pointer per moved
// element, and that emptying or destroying a list touches its elements in every mode:
// an element must leave its list before it is destroyed, even a list in mode 0.
//
// Threading: no locks; the owner guards a list shared between threads (the playback
// queues). Nothing here allocates, so the linking operations are usable from the audio
// thread under the owner's guard.

#include <cstdint>
#include <memory>

#include "frame/source/base/cmcontainer.h"

class CmIDLinkedList;

class CmIDLink : public CmObject {
    CM_DECLARE_CLASS(CmIDLink, CmObject)
public:
    // Both links null, in no list.
    CmIDLink() noexcept = default;
    // The copy keeps the link values (linking it overwrites them) but is in no list.
    CmIDLink(const CmIDLink& other) noexcept
        : CmObject(other), nextLink(other.nextLink), previousLink(other.previousLink) {}
    // Assigning content leaves the target's place in its list alone.
    CmIDLink& operator=(const CmIDLink& other) noexcept {
        CmObject::operator=(other);
        return *this;
    }
    // Does not unlink: the element must be out of every list, or be released by the
    // list that owns it, before it goes.
    ~CmIDLink() override = default;

    CmIDLink* getNextLink() const noexcept { return nextLink; }
    CmIDLink* getPreviousLink() const noexcept { return previousLink; }
    // Whether some list holds it now. An element that removeFirst, removeLast or
    // removeAll dropped keeps stale link values but is not linked.
    bool isLinked() const noexcept { return ownerList != nullptr; }

private:
    friend class CmIDLinkedList;

    CmIDLink* nextLink = nullptr;
    CmIDLink* previousLink = nullptr;
    const CmIDLinkedList* ownerList = nullptr;
};

class CmIDLinkedList : public CmContainer {
    CM_DECLARE_CLASS(CmIDLinkedList, CmContainer)
public:
    // Empty, in mode 0.
    CmIDLinkedList() noexcept = default;
    // Empty, then copyFrom the other: takes its mode and adds its elements, clones in
    // mode 1. Elements that are already in a list are refused, so copying another
    // intrusive list only works in mode 1.
    explicit CmIDLinkedList(const CmContainer& other);
    CmIDLinkedList(const CmIDLinkedList& other);
    CmIDLinkedList& operator=(const CmIDLinkedList& other) {
        assign(other);
        return *this;
    }
    // Releases the elements as removeAll does.
    ~CmIDLinkedList() override;

    // Unless it is this very list: removeAll, then copyFrom.
    bool assign(const CmContainer& other);
    // Empties this list (releasing by the mode), then takes the other's mode and
    // elements; the other is left empty. Nothing is retained or released on the move.
    bool takeOver(CmIDLinkedList& other);
    // Exchanges elements and modes.
    bool swapContents(CmIDLinkedList& other);
    // Moves the other's elements behind this tail (in front of this head); the other
    // is left empty. An empty list takes the other over, mode included. False for this
    // list itself, and when both hold elements and only one of them releases its
    // elements (mode 0 against 1 or 2): the moved references would leak or be released
    // once too often.
    bool appendList(CmIDLinkedList& other);
    bool prependList(CmIDLinkedList& other);

    // Container interface. add appends; it refuses objects that are no CmIDLink.
    bool add(CmObject* element) override;
    // Unlinks and releases the iterator's current element. An iterator of this list
    // standing on it moves on to the following element.
    bool removeAtIterator(CmIterator& iterator) override;
    // Unlinks and releases the element only when containsEqual accepts it. This list
    // answers containsEqual with false, so only subclasses that supply it remove here;
    // unlink is the removal of this list.
    bool remove(CmObject* element) override;
    bool removeAt(std::int32_t index) override;
    // Releases the elements by the mode; their links keep stale values.
    void removeAll() override;
    CmIDLink* at(std::int32_t index) const override;
    // No equality search through the container interface; subclasses may supply it.
    // findEqualElement and its kin search by equality.
    CmObject* findEqual(const CmObject*) const override { return nullptr; }
    bool containsEqual(const CmObject*) const override { return false; }
    std::int32_t countEqual(const CmObject*) const override { return 0; }
    std::unique_ptr<CmIterator> newIterator() const override;

    // Every linking operation refuses a null element and an element that is already in
    // a list (this one included), changing nothing; a successful one adds a reference
    // in mode 2 and raises the count.
    bool append(CmIDLink* element);
    bool prepend(CmIDLink* element);
    // 0..count: 0 prepends, the count appends.
    bool insertAt(std::int32_t index, CmIDLink* element);
    // The anchor must be an element of this list.
    bool insertAfter(CmIDLink* anchor, CmIDLink* element);
    bool insertBefore(CmIDLink* anchor, CmIDLink* element);
    // Anchored at the iterator's current element, which must be in this list.
    bool insertAfterIterator(const CmIterator& iterator, CmIDLink* element);
    bool insertBeforeIterator(const CmIterator& iterator, CmIDLink* element);
    // In ascending order of the element's compare: behind the elements equal to it,
    // except that an element equal to the head and less than the tail goes in front.
    bool addSorted(CmIDLink* element);

    // Takes an element of this list out and releases it by the mode; false (nothing
    // changed) for null, an empty list or an element that is not in this list.
    bool unlink(CmIDLink* element);
    // When some element's isEqual accepts the given one, unlinks the given element
    // itself (which must be in this list).
    bool removeEqual(CmIDLink* element);
    // Take the head or tail out and hand it, with the list's reference, to the caller;
    // null for an empty list. Its own outward link keeps its old value.
    CmIDLink* removeFirst();
    CmIDLink* removeLast();

    // Searches ask each element's isEqual about the key; a null key finds nothing.
    std::int32_t indexOfEqual(const CmObject* key) const;
    CmIDLink* findEqualElement(const CmObject* key) const;
    bool containsEqualElement(const CmObject* key) const;
    std::int32_t countEqualElements(const CmObject* key) const;
    // The index of the iterator's current element in this list; -1 when none.
    std::int32_t indexOfIteratorElement(const CmIterator& iterator) const;

    CmIDLink* getHead() const noexcept { return head; }
    CmIDLink* getTail() const noexcept { return tail; }

private:
    friend class CmIDLinkedListIterator;

    bool canLink(const CmIDLink* element) const noexcept {
        return element && element->ownerList == nullptr;
    }
    bool holds(const CmIDLink* element) const noexcept {
        return element && element->ownerList == this;
    }
    // Links the element between two neighbours of this list (null at an end).
    void linkBetween(CmIDLink* before, CmIDLink* after, CmIDLink* element);
    // Takes an element of this list out and clears its links; no release.
    void detach(CmIDLink* element);
    // The iterator's current element when it is in this list.
    CmIDLink* anchorOf(const CmIterator& iterator) const;
    CmIDLink* elementAt(std::int32_t index) const;
    // Marks a whole chain as belonging to `owner`.
    static void adoptChain(CmIDLink* first, const CmIDLinkedList* owner);
    // Moves the other's chain into this empty list, mode included.
    void moveFrom(CmIDLinkedList& other);
    void clear();

    CmIDLink* head = nullptr;
    CmIDLink* tail = nullptr;
};

class CmIDLinkedListIterator : public CmIterator {
public:
    // Positioned on the head.
    explicit CmIDLinkedListIterator(const CmIDLinkedList* list) noexcept;

    bool isDone() const override { return link == nullptr; }
    CmObject* next() override;
    CmObject* previous() override;
    CmObject* current() const override { return link; }
    void first() override;
    void last() override;

private:
    friend class CmIDLinkedList;

    const CmIDLinkedList* list;
    CmIDLink* link;
};
