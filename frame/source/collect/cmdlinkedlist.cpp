#include "frame/source/collect/cmdlinkedlist.h"

#include <new>
#include "frame/source/base/cmnodechain.h"

CM_DEFINE_CLASS(CmDLinkedList, CmContainer);

CmDLinkedList::CmDLinkedList(const CmContainer& other) : CmContainer() { copyFrom(other); }

CmDLinkedList::CmDLinkedList(const CmDLinkedList& other) : CmContainer(other) { copyFrom(other); }

CmDLinkedList::~CmDLinkedList() { clear(); }

bool CmDLinkedList::assign(const CmContainer& other) {
    if (&other == this) return true;
    clear();
    return copyFrom(other);
}

bool CmDLinkedList::link(Node* before, Node* after, CmObject* element) {
    if (!element) return false;
    Node* node = new (std::nothrow) Node{after, element, before};
    if (!node) return false;
    if (before)
        before->next = node;
    else
        head = node;
    if (after)
        after->previous = node;
    else
        tail = node;
    retainInserted(element);
    ++count;
    return true;
}

CmObject* CmDLinkedList::unlink(Node* node) {
    if (node->previous)
        node->previous->next = node->next;
    else
        head = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        tail = node->previous;
    --count;
    CmObject* element = node->element;
    delete node;
    return element;
}

CmDLinkedList::Node* CmDLinkedList::findNode(const CmObject* element) const {
    for (Node* node = head; node; node = node->next) {
        if (node->element == element) return node;
    }
    return nullptr;
}

CmDLinkedList::Node* CmDLinkedList::nodeAt(std::int32_t index) const {
    if (index < 0 || index >= count) return nullptr;
    Node* node = head;
    while (index-- > 0 && node)
        node = node->next;
    return node;
}

CmDLinkedList::Node* CmDLinkedList::nodeOf(const CmIterator& iterator) const {
    if (iterator.getContainer() != this) return nullptr;
    auto* walker = dynamic_cast<const CmDLinkedListIterator*>(&iterator);
    return walker ? walker->node : nullptr;
}

void CmDLinkedList::clear() {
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

bool CmDLinkedList::add(CmObject* element) { return link(tail, nullptr, element); }

bool CmDLinkedList::append(CmObject* element) { return link(tail, nullptr, element); }

bool CmDLinkedList::prepend(CmObject* element) { return link(nullptr, head, element); }

bool CmDLinkedList::insertAt(std::int32_t index, CmObject* element) {
    Node* anchor = nodeAt(index);
    if (!anchor) return false;
    return link(anchor->previous, anchor, element);
}

bool CmDLinkedList::insertAfter(const CmObject* reference, CmObject* element) {
    if (!element) return false;
    Node* node = CmNodeChain::firstEqual(head, reference);
    return node ? link(node, node->next, element) : false;
}

bool CmDLinkedList::insertBefore(const CmObject* reference, CmObject* element) {
    if (!element) return false;
    Node* node = CmNodeChain::firstEqual(head, reference);
    return node ? link(node->previous, node, element) : false;
}

bool CmDLinkedList::insertAfter(const CmIterator& iterator, CmObject* element) {
    Node* anchor = nodeOf(iterator);
    if (!anchor) return false;
    return link(anchor, anchor->next, element);
}

bool CmDLinkedList::insertBefore(const CmIterator& iterator, CmObject* element) {
    Node* anchor = nodeOf(iterator);
    if (!anchor) return false;
    return link(anchor->previous, anchor, element);
}

bool CmDLinkedList::replaceAt(std::int32_t index, CmObject* element) {
    Node* node = nodeAt(index);
    if (!node || !element) return false;
    CmObject* old = node->element;
    // The removal below releases in mode 2 as well, so the new element needs the
    // reference an insertion gives it. Taken first: it may be the old element.
    retainInserted(element);
    node->element = element;
    releaseRemoved(old);
    return true;
}

bool CmDLinkedList::remove(CmObject* element) {
    if (!element) return false;
    Node* node = findNode(element);
    if (!node) return false;
    releaseRemoved(unlink(node));
    return true;
}

bool CmDLinkedList::removeAtIterator(CmIterator& iterator) {
    Node* node = nodeOf(iterator);
    if (!node) node = findNode(iterator.current());
    if (!node) return false;
    if (iterator.getContainer() == this) {
        // Keep the caller's iterator off the freed node.
        auto* walker = dynamic_cast<CmDLinkedListIterator*>(&iterator);
        if (walker && walker->node == node) walker->node = node->next;
    }
    releaseRemoved(unlink(node));
    return true;
}

bool CmDLinkedList::removeAt(std::int32_t index) { return remove(at(index)); }

void CmDLinkedList::removeAll() { clear(); }

CmObject* CmDLinkedList::removeFirst() { return head ? unlink(head) : nullptr; }

CmObject* CmDLinkedList::removeLast() { return tail ? unlink(tail) : nullptr; }

CmObject* CmDLinkedList::at(std::int32_t index) const {
    Node* node = nodeAt(index);
    return node ? node->element : nullptr;
}

CmObject* CmDLinkedList::findEqual(const CmObject* key) const {
    Node* node = CmNodeChain::firstEqual(head, key);
    return node ? node->element : nullptr;
}

bool CmDLinkedList::containsEqual(const CmObject* key) const { return findEqual(key) != nullptr; }

std::int32_t CmDLinkedList::countEqual(const CmObject* key) const {
    return CmNodeChain::countEqual(head, key);
}

std::int32_t CmDLinkedList::indexOfEqual(const CmObject* key) const {
    std::int32_t index = -1;
    CmNodeChain::firstEqual(head, key, &index);
    return index;
}

std::int32_t CmDLinkedList::indexOfEqual(const CmIterator& iterator) const {
    const CmObject* element = iterator.current();
    if (!element) return -1;
    std::int32_t index = 0;
    for (Node* node = head; node; node = node->next, ++index) {
        if (node->element == element) return index;
    }
    return -1;
}

std::unique_ptr<CmIterator> CmDLinkedList::newIterator() const {
    return std::make_unique<CmDLinkedListIterator>(this);
}

CmDLinkedListIterator::CmDLinkedListIterator(const CmDLinkedList* walked) noexcept
    : CmIterator(walked), list(walked), node(walked ? walked->head : nullptr) {}

CmObject* CmDLinkedListIterator::next() {
    if (!node) return nullptr;
    CmObject* element = node->element;
    node = node->next;
    return element;
}

CmObject* CmDLinkedListIterator::previous() {
    if (!node) return nullptr;
    CmObject* element = node->element;
    node = node->previous;
    return element;
}

void CmDLinkedListIterator::first() { node = list ? list->head : nullptr; }

void CmDLinkedListIterator::last() { node = list ? list->tail : nullptr; }
