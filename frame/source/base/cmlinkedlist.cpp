#include "frame/source/base/cmlinkedlist.h"

#include <new>
#include "frame/source/base/cmnodechain.h"

CM_DEFINE_CLASS(CmLinkedList, CmContainer);

CmLinkedList::CmLinkedList(const CmLinkedList& other) : CmContainer(other) { copyFrom(other); }

CmLinkedList::~CmLinkedList() { clear(); }

bool CmLinkedList::assign(const CmContainer& other) {
    if (&other == this) return true;
    clear();
    return copyFrom(other);
}

bool CmLinkedList::linkAfter(Node* anchor, CmObject* element) {
    if (!element) return false;
    Node* node = new (std::nothrow) Node{nullptr, element};
    if (!node) return false;
    if (anchor) {
        node->next = anchor->next;
        anchor->next = node;
    } else {
        node->next = head;
        head = node;
    }
    if (tail == anchor) tail = node;
    retainInserted(element);
    ++count;
    return true;
}

CmObject* CmLinkedList::unlink(Node* before, Node* node) {
    if (before)
        before->next = node->next;
    else
        head = node->next;
    if (tail == node) tail = before;
    --count;
    CmObject* element = node->element;
    delete node;
    return element;
}

CmLinkedList::Node* CmLinkedList::findNode(const CmObject* element, Node** before) const {
    Node* previous = nullptr;
    for (Node* node = head; node; previous = node, node = node->next) {
        if (node->element == element) {
            if (before) *before = previous;
            return node;
        }
    }
    return nullptr;
}

CmLinkedList::Node* CmLinkedList::nodeAt(std::int32_t index) const {
    if (index < 0 || index >= count) return nullptr;
    Node* node = head;
    while (index-- > 0 && node)
        node = node->next;
    return node;
}

CmLinkedList::Node* CmLinkedList::nodeBefore(const Node* node) const {
    for (Node* walk = head; walk; walk = walk->next) {
        if (walk->next == node) return walk;
    }
    return nullptr;
}

void CmLinkedList::clear() {
    // Detach first: an element's destructor may look at this list again.
    Node* node = head;
    head = tail = nullptr;
    count = 0;
    while (node) {
        Node* following = node->next;
        CmObject* element = node->element;
        delete node;
        releaseRemoved(element);
        node = following;
    }
}

bool CmLinkedList::add(CmObject* element) { return linkAfter(tail, element); }

bool CmLinkedList::append(CmObject* element) { return linkAfter(tail, element); }

bool CmLinkedList::prepend(CmObject* element) { return linkAfter(nullptr, element); }

bool CmLinkedList::insertAt(std::int32_t index, CmObject* element) {
    if (!element || index < 0 || index > count) return false;
    if (index == count) return linkAfter(tail, element);
    if (index == 0) return linkAfter(nullptr, element);
    Node* before = nullptr;
    if (!findNode(nodeAt(index)->element, &before)) return false;
    return linkAfter(before, element);
}

bool CmLinkedList::insertSorted(CmObject* element) {
    if (!element) return false;
    if (!head) return linkAfter(nullptr, element);
    if (element->compare(tail->element) >= 0) return linkAfter(tail, element);
    if (element->compare(head->element) <= 0) return linkAfter(nullptr, element);
    Node* before = head;
    // The tail compares greater, so the walk stops before running off the end.
    while (before->next && element->compare(before->next->element) >= 0)
        before = before->next;
    return linkAfter(before, element);
}

bool CmLinkedList::insertBefore(const CmObject* key, CmObject* element) {
    if (!key || !element) return false;
    Node* before = nullptr;
    for (Node* node = head; node; before = node, node = node->next) {
        if (node->element->isEqual(key)) return linkAfter(before, element);
    }
    return false;
}

bool CmLinkedList::insertAfter(const CmObject* key, CmObject* element) {
    if (!element) return false;
    Node* node = CmNodeChain::firstEqual(head, key);
    return node ? linkAfter(node, element) : false;
}

bool CmLinkedList::replaceAt(std::int32_t index, CmObject* element) {
    Node* node = nodeAt(index);
    if (!node || !element) return false;
    CmObject* old = node->element;
    // Take the new reference first: the new element may be the old one.
    retainInserted(element);
    node->element = element;
    releaseRemoved(old);
    return true;
}

bool CmLinkedList::remove(CmObject* element) {
    if (!element) return false;
    Node* before = nullptr;
    Node* node = findNode(element, &before);
    if (!node) return false;
    releaseRemoved(unlink(before, node));
    return true;
}

bool CmLinkedList::removeAtIterator(CmIterator& iterator) {
    CmObject* element = iterator.current();
    if (!element) return false;
    Node* before = nullptr;
    Node* node = findNode(element, &before);
    if (!node) return false;
    if (iterator.getContainer() == this) {
        // Keep the caller's iterator off the freed node.
        auto* walker = dynamic_cast<CmLinkedListIterator*>(&iterator);
        if (walker && walker->node == node) walker->node = node->next;
    }
    releaseRemoved(unlink(before, node));
    return true;
}

bool CmLinkedList::removeAt(std::int32_t index) { return remove(at(index)); }

void CmLinkedList::removeAll() { clear(); }

CmObject* CmLinkedList::removeFirst() {
    if (!head) return nullptr;
    return unlink(nullptr, head);
}

CmObject* CmLinkedList::removeLast() {
    if (!tail) return nullptr;
    return unlink(nodeBefore(tail), tail);
}

CmObject* CmLinkedList::at(std::int32_t index) const {
    Node* node = nodeAt(index);
    return node ? node->element : nullptr;
}

CmObject* CmLinkedList::findEqual(const CmObject* key) const {
    Node* node = CmNodeChain::firstEqual(head, key);
    return node ? node->element : nullptr;
}

bool CmLinkedList::containsEqual(const CmObject* key) const { return findEqual(key) != nullptr; }

std::int32_t CmLinkedList::countEqual(const CmObject* key) const {
    return CmNodeChain::countEqual(head, key);
}

bool CmLinkedList::contains(const CmObject* element) const {
    return element && findNode(element, nullptr) != nullptr;
}

std::int32_t CmLinkedList::indexOfEqual(const CmObject* key) const {
    std::int32_t index = -1;
    CmNodeChain::firstEqual(head, key, &index);
    return index;
}

std::unique_ptr<CmIterator> CmLinkedList::newIterator() const {
    return std::make_unique<CmLinkedListIterator>(this);
}

bool CmLinkedList::addAllFrom(const CmContainer& other) {
    // Only the elements present at the start, so that a list can take its own.
    const std::int32_t elements = other.getCount();
    std::unique_ptr<CmIterator> iterator = other.newIterator();
    bool allAdded = true;
    for (std::int32_t i = 0; i < elements && !iterator->isDone(); ++i) {
        if (!add(iterator->next())) allAdded = false;
    }
    return allAdded;
}

CmLinkedListIterator::CmLinkedListIterator(const CmLinkedList* walked) noexcept
    : CmIterator(walked), list(walked), node(walked ? walked->head : nullptr) {}

CmObject* CmLinkedListIterator::next() {
    if (!node) return nullptr;
    CmObject* element = node->element;
    node = node->next;
    return element;
}

CmObject* CmLinkedListIterator::previous() {
    if (!node) return nullptr;
    CmObject* element = node->element;
    node = list->nodeBefore(node);
    return element;
}

void CmLinkedListIterator::first() { node = list ? list->head : nullptr; }

void CmLinkedListIterator::last() { node = list ? list->tail : nullptr; }
