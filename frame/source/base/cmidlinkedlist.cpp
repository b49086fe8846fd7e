#include "frame/source/base/cmidlinkedlist.h"

#include <utility>

CM_DEFINE_CLASS(CmIDLink, CmObject);
CM_DEFINE_CLASS(CmIDLinkedList, CmContainer);

namespace {

// Modes 1 and 2 hold one reference per element; any other mode holds none.
bool idLinkedModeReleases(std::uint16_t mode) { return mode == kCmOwning || mode == kCmSharing; }

}  // namespace

CmIDLinkedList::CmIDLinkedList(const CmContainer& other) : CmContainer() { copyFrom(other); }

CmIDLinkedList::CmIDLinkedList(const CmIDLinkedList& other) : CmContainer(other) {
    copyFrom(other);
}

CmIDLinkedList::~CmIDLinkedList() { clear(); }

bool CmIDLinkedList::assign(const CmContainer& other) {
    if (&other == this) return true;
    clear();
    return copyFrom(other);
}

void CmIDLinkedList::adoptChain(CmIDLink* first, const CmIDLinkedList* owner) {
    for (CmIDLink* link = first; link; link = link->nextLink)
        link->ownerList = owner;
}

void CmIDLinkedList::moveFrom(CmIDLinkedList& other) {
    ownership = other.ownership;
    head = std::exchange(other.head, nullptr);
    tail = std::exchange(other.tail, nullptr);
    count = std::exchange(other.count, 0);
    adoptChain(head, this);
}

bool CmIDLinkedList::takeOver(CmIDLinkedList& other) {
    if (&other == this) return false;
    clear();
    moveFrom(other);
    return true;
}

bool CmIDLinkedList::swapContents(CmIDLinkedList& other) {
    if (&other == this) return false;
    std::swap(head, other.head);
    std::swap(tail, other.tail);
    std::swap(count, other.count);
    std::swap(ownership, other.ownership);
    adoptChain(head, this);
    adoptChain(other.head, &other);
    return true;
}

bool CmIDLinkedList::appendList(CmIDLinkedList& other) {
    if (&other == this) return false;
    if (!head) return takeOver(other);
    if (!other.head) return true;
    if (idLinkedModeReleases(ownership) != idLinkedModeReleases(other.ownership)) return false;
    adoptChain(other.head, this);
    tail->nextLink = other.head;
    other.head->previousLink = tail;
    tail = std::exchange(other.tail, nullptr);
    other.head = nullptr;
    count += std::exchange(other.count, 0);
    return true;
}

bool CmIDLinkedList::prependList(CmIDLinkedList& other) {
    if (&other == this) return false;
    if (!head) return takeOver(other);
    if (!other.head) return true;
    if (idLinkedModeReleases(ownership) != idLinkedModeReleases(other.ownership)) return false;
    adoptChain(other.head, this);
    other.tail->nextLink = head;
    head->previousLink = other.tail;
    head = std::exchange(other.head, nullptr);
    other.tail = nullptr;
    count += std::exchange(other.count, 0);
    return true;
}

void CmIDLinkedList::linkBetween(CmIDLink* before, CmIDLink* after, CmIDLink* element) {
    element->previousLink = before;
    element->nextLink = after;
    element->ownerList = this;
    if (before)
        before->nextLink = element;
    else
        head = element;
    if (after)
        after->previousLink = element;
    else
        tail = element;
    retainInserted(element);
    ++count;
}

void CmIDLinkedList::detach(CmIDLink* element) {
    if (element == head) head = element->nextLink;
    if (element == tail) tail = element->previousLink;
    if (element->previousLink) element->previousLink->nextLink = element->nextLink;
    if (element->nextLink) element->nextLink->previousLink = element->previousLink;
    element->nextLink = nullptr;
    element->previousLink = nullptr;
    element->ownerList = nullptr;
    --count;
}

CmIDLink* CmIDLinkedList::anchorOf(const CmIterator& iterator) const {
    auto* element = dynamic_cast<CmIDLink*>(iterator.current());
    return holds(element) ? element : nullptr;
}

CmIDLink* CmIDLinkedList::elementAt(std::int32_t index) const {
    if (index < 0 || index >= count) return nullptr;
    CmIDLink* link = head;
    while (index-- > 0 && link)
        link = link->nextLink;
    return link;
}

void CmIDLinkedList::clear() {
    // Detach first: an element's destructor may look at this list again.
    CmIDLink* link = head;
    head = tail = nullptr;
    count = 0;
    while (link) {
        CmIDLink* following = link->nextLink;
        link->ownerList = nullptr;
        releaseRemoved(link);
        link = following;
    }
}

bool CmIDLinkedList::add(CmObject* element) { return append(dynamic_cast<CmIDLink*>(element)); }

bool CmIDLinkedList::append(CmIDLink* element) {
    if (!canLink(element)) return false;
    linkBetween(tail, nullptr, element);
    return true;
}

bool CmIDLinkedList::prepend(CmIDLink* element) {
    if (!canLink(element)) return false;
    linkBetween(nullptr, head, element);
    return true;
}

bool CmIDLinkedList::insertAt(std::int32_t index, CmIDLink* element) {
    if (!canLink(element) || index < 0 || index > count) return false;
    if (index == count) return append(element);
    CmIDLink* anchor = elementAt(index);
    linkBetween(anchor->previousLink, anchor, element);
    return true;
}

bool CmIDLinkedList::insertAfter(CmIDLink* anchor, CmIDLink* element) {
    if (!holds(anchor) || !canLink(element)) return false;
    linkBetween(anchor, anchor->nextLink, element);
    return true;
}

bool CmIDLinkedList::insertBefore(CmIDLink* anchor, CmIDLink* element) {
    if (!holds(anchor) || !canLink(element)) return false;
    linkBetween(anchor->previousLink, anchor, element);
    return true;
}

bool CmIDLinkedList::insertAfterIterator(const CmIterator& iterator, CmIDLink* element) {
    return insertAfter(anchorOf(iterator), element);
}

bool CmIDLinkedList::insertBeforeIterator(const CmIterator& iterator, CmIDLink* element) {
    return insertBefore(anchorOf(iterator), element);
}

bool CmIDLinkedList::addSorted(CmIDLink* element) {
    if (!canLink(element)) return false;
    if (!head || element->compare(tail) >= 0) return append(element);
    if (element->compare(head) <= 0) return prepend(element);
    // The tail compares greater, so the walk stops on an element.
    CmIDLink* anchor = head;
    while (element->compare(anchor) >= 0)
        anchor = anchor->nextLink;
    linkBetween(anchor->previousLink, anchor, element);
    return true;
}

bool CmIDLinkedList::unlink(CmIDLink* element) {
    if (!holds(element)) return false;
    detach(element);
    releaseRemoved(element);
    return true;
}

bool CmIDLinkedList::remove(CmObject* element) {
    if (!element || !head) return false;
    if (!containsEqual(element)) return false;
    return unlink(dynamic_cast<CmIDLink*>(element));
}

bool CmIDLinkedList::removeEqual(CmIDLink* element) {
    return containsEqualElement(element) && unlink(element);
}

bool CmIDLinkedList::removeAtIterator(CmIterator& iterator) {
    CmIDLink* element = anchorOf(iterator);
    if (!element) return false;
    if (iterator.getContainer() == this) {
        // Keep the caller's iterator off an element that may be released now.
        auto* walker = dynamic_cast<CmIDLinkedListIterator*>(&iterator);
        if (walker && walker->link == element) walker->link = element->nextLink;
    }
    return unlink(element);
}

bool CmIDLinkedList::removeAt(std::int32_t index) { return unlink(elementAt(index)); }

void CmIDLinkedList::removeAll() { clear(); }

CmIDLink* CmIDLinkedList::removeFirst() {
    CmIDLink* element = head;
    if (!element) return nullptr;
    head = element->nextLink;
    if (head)
        head->previousLink = nullptr;
    else
        tail = nullptr;
    element->ownerList = nullptr;
    --count;
    return element;
}

CmIDLink* CmIDLinkedList::removeLast() {
    CmIDLink* element = tail;
    if (!element) return nullptr;
    tail = element->previousLink;
    if (tail)
        tail->nextLink = nullptr;
    else
        head = nullptr;
    element->ownerList = nullptr;
    --count;
    return element;
}

CmIDLink* CmIDLinkedList::at(std::int32_t index) const { return elementAt(index); }

std::int32_t CmIDLinkedList::indexOfEqual(const CmObject* key) const {
    if (!key) return -1;
    std::int32_t index = 0;
    for (CmIDLink* link = head; link; link = link->nextLink, ++index) {
        if (link->isEqual(key)) return index;
    }
    return -1;
}

CmIDLink* CmIDLinkedList::findEqualElement(const CmObject* key) const {
    if (!key) return nullptr;
    for (CmIDLink* link = head; link; link = link->nextLink) {
        if (link->isEqual(key)) return link;
    }
    return nullptr;
}

bool CmIDLinkedList::containsEqualElement(const CmObject* key) const {
    return findEqualElement(key) != nullptr;
}

std::int32_t CmIDLinkedList::countEqualElements(const CmObject* key) const {
    if (!key) return 0;
    std::int32_t found = 0;
    for (CmIDLink* link = head; link; link = link->nextLink) {
        if (link->isEqual(key)) ++found;
    }
    return found;
}

std::int32_t CmIDLinkedList::indexOfIteratorElement(const CmIterator& iterator) const {
    const CmIDLink* element = anchorOf(iterator);
    if (!element) return -1;
    std::int32_t index = 0;
    for (CmIDLink* link = head; link; link = link->nextLink, ++index) {
        if (link == element) return index;
    }
    return -1;
}

std::unique_ptr<CmIterator> CmIDLinkedList::newIterator() const {
    return std::make_unique<CmIDLinkedListIterator>(this);
}

CmIDLinkedListIterator::CmIDLinkedListIterator(const CmIDLinkedList* walked) noexcept
    : CmIterator(walked), list(walked), link(walked ? walked->head : nullptr) {}

CmObject* CmIDLinkedListIterator::next() {
    CmIDLink* element = link;
    if (element) link = element->getNextLink();
    return element;
}

CmObject* CmIDLinkedListIterator::previous() {
    CmIDLink* element = link;
    if (element) link = element->getPreviousLink();
    return element;
}

void CmIDLinkedListIterator::first() { link = list ? list->head : nullptr; }

void CmIDLinkedListIterator::last() { link = list ? list->tail : nullptr; }
