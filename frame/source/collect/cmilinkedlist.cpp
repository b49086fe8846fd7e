#include "frame/source/collect/cmilinkedlist.h"

CM_DEFINE_CLASS(CmILink, CmObject);
CM_DEFINE_CLASS(CmILinkedList, CmContainer);

CmILinkedList::CmILinkedList(const CmContainer& other) : CmContainer() { copyFrom(other); }

CmILinkedList::CmILinkedList(const CmILinkedList& other) : CmContainer(other) { copyFrom(other); }

CmILinkedList::~CmILinkedList() { clear(); }

bool CmILinkedList::assign(const CmContainer& other) {
    if (&other == this) return true;
    clear();
    return copyFrom(other);
}

void CmILinkedList::linkAfter(CmILink* before, CmILink* element) {
    if (before) {
        element->nextLink = before->nextLink;
        before->nextLink = element;
    } else {
        element->nextLink = head;
        head = element;
    }
    if (tail == before) tail = element;
    element->ownerList = this;
    retainInserted(element);
    ++count;
}

void CmILinkedList::detach(CmILink* before, CmILink* element) {
    if (before)
        before->nextLink = element->nextLink;
    else
        head = element->nextLink;
    if (tail == element) tail = before;
    element->nextLink = nullptr;
    element->ownerList = nullptr;
    --count;
}

CmILink* CmILinkedList::findEqualWithPredecessor(const CmObject* key, CmILink** before) const {
    if (!key) return nullptr;
    CmILink* previous = nullptr;
    for (CmILink* link = head; link; previous = link, link = link->nextLink) {
        if (link->isEqual(key)) {
            *before = previous;
            return link;
        }
    }
    return nullptr;
}

CmILink* CmILinkedList::predecessorOf(const CmILink* element) const {
    for (CmILink* link = head; link; link = link->nextLink) {
        if (link->nextLink == element) return link;
    }
    return nullptr;
}

CmILink* CmILinkedList::anchorOf(const CmIterator& iterator) const {
    auto* element = dynamic_cast<CmILink*>(iterator.current());
    return holds(element) ? element : nullptr;
}

CmILink* CmILinkedList::elementAt(std::int32_t index) const {
    if (index < 0 || index >= count) return nullptr;
    CmILink* link = head;
    while (index-- > 0 && link)
        link = link->nextLink;
    return link;
}

void CmILinkedList::clear() {
    // Detach first: an element's destructor may look at this list again.
    CmILink* link = head;
    head = tail = nullptr;
    count = 0;
    while (link) {
        CmILink* following = link->nextLink;
        link->nextLink = nullptr;
        link->ownerList = nullptr;
        releaseRemoved(link);
        link = following;
    }
}

bool CmILinkedList::add(CmObject* element) { return append(dynamic_cast<CmILink*>(element)); }

bool CmILinkedList::append(CmILink* element) {
    if (!canLink(element)) return false;
    linkAfter(tail, element);
    return true;
}

bool CmILinkedList::prepend(CmILink* element) {
    if (!canLink(element)) return false;
    linkAfter(nullptr, element);
    return true;
}

bool CmILinkedList::insertAfter(const CmObject* key, CmILink* element) {
    if (!canLink(element)) return false;
    CmILink* before = nullptr;
    CmILink* anchor = findEqualWithPredecessor(key, &before);
    if (!anchor) return false;
    linkAfter(anchor, element);
    return true;
}

bool CmILinkedList::insertBefore(const CmObject* key, CmILink* element) {
    if (!canLink(element)) return false;
    CmILink* before = nullptr;
    if (!findEqualWithPredecessor(key, &before)) return false;
    linkAfter(before, element);
    return true;
}

bool CmILinkedList::insertAfter(const CmIterator& iterator, CmILink* element) {
    CmILink* anchor = anchorOf(iterator);
    if (!anchor || !canLink(element)) return false;
    linkAfter(anchor, element);
    return true;
}

bool CmILinkedList::insertBefore(const CmIterator& iterator, CmILink* element) {
    CmILink* anchor = anchorOf(iterator);
    if (!anchor || !canLink(element)) return false;
    linkAfter(predecessorOf(anchor), element);
    return true;
}

bool CmILinkedList::insertAt(std::int32_t index, CmILink* element) {
    if (!canLink(element) || index < 0 || index >= count) return false;
    linkAfter(index == 0 ? nullptr : elementAt(index - 1), element);
    return true;
}

bool CmILinkedList::replaceAt(std::int32_t index, CmILink* element) {
    if (!canLink(element) || index < 1 || index >= count) return false;
    CmILink* before = elementAt(index - 1);
    CmILink* old = before->nextLink;
    element->nextLink = old->nextLink;
    element->ownerList = this;
    before->nextLink = element;
    if (tail == old) tail = element;
    retainInserted(element);
    old->nextLink = nullptr;
    old->ownerList = nullptr;
    releaseRemoved(old);
    return true;
}

bool CmILinkedList::remove(CmObject* element) {
    auto* link = dynamic_cast<CmILink*>(element);
    if (!holds(link)) return false;
    detach(predecessorOf(link), link);
    releaseRemoved(link);
    return true;
}

bool CmILinkedList::removeChecked(CmObject* element) {
    return containsEqualLink(element) && remove(element);
}

bool CmILinkedList::removeAtIterator(CmIterator& iterator) {
    CmILink* element = anchorOf(iterator);
    if (!element) return false;
    if (iterator.getContainer() == this) {
        // Keep the caller's iterator off an element that may be released now.
        auto* walker = dynamic_cast<CmILinkedListIterator*>(&iterator);
        if (walker && walker->link == element) walker->link = element->nextLink;
    }
    return remove(element);
}

bool CmILinkedList::removeAt(std::int32_t index) { return remove(elementAt(index)); }

void CmILinkedList::removeAll() { clear(); }

CmILink* CmILinkedList::removeFirst() {
    CmILink* element = head;
    if (element) detach(nullptr, element);
    return element;
}

CmILink* CmILinkedList::removeLast() {
    CmILink* element = tail;
    if (element) detach(predecessorOf(element), element);
    return element;
}

CmILink* CmILinkedList::at(std::int32_t index) const { return elementAt(index); }

std::int32_t CmILinkedList::indexOfEqual(const CmObject* key) const {
    if (!key) return -1;
    std::int32_t index = 0;
    for (CmILink* link = head; link; link = link->nextLink, ++index) {
        if (link->isEqual(key)) return index;
    }
    return -1;
}

CmILink* CmILinkedList::findEqualLink(const CmObject* key) const {
    CmILink* before = nullptr;
    return findEqualWithPredecessor(key, &before);
}

bool CmILinkedList::containsEqualLink(const CmObject* key) const {
    return findEqualLink(key) != nullptr;
}

std::int32_t CmILinkedList::countEqualLinks(const CmObject* key) const {
    if (!key) return 0;
    std::int32_t found = 0;
    for (CmILink* link = head; link; link = link->nextLink) {
        if (link->isEqual(key)) ++found;
    }
    return found;
}

std::int32_t CmILinkedList::indexOfIterator(const CmIterator& iterator) const {
    const CmILink* element = anchorOf(iterator);
    if (!element) return -1;
    std::int32_t index = 0;
    for (CmILink* link = head; link; link = link->nextLink, ++index) {
        if (link == element) return index;
    }
    return -1;
}

std::unique_ptr<CmIterator> CmILinkedList::newIterator() const {
    return std::make_unique<CmILinkedListIterator>(this);
}

CmILinkedListIterator::CmILinkedListIterator(const CmILinkedList* walked) noexcept
    : CmIterator(walked), list(walked), link(walked ? walked->head : nullptr) {}

CmObject* CmILinkedListIterator::next() {
    CmILink* element = link;
    if (element) link = element->getNextLink();
    return element;
}

CmObject* CmILinkedListIterator::previous() {
    CmILink* element = link;
    if (element) link = list->predecessorOf(element);
    return element;
}

void CmILinkedListIterator::first() { link = list ? list->head : nullptr; }

void CmILinkedListIterator::last() { link = list ? list->tail : nullptr; }
