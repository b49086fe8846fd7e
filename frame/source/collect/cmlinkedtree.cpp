#include "frame/source/collect/cmlinkedtree.h"

#include <new>

CM_DEFINE_CLASS(CmLinkedTree, CmTree);

namespace {

std::int32_t linkedTreeSubtreeSize(const CmLinkedTreeNode* node) {
    std::int32_t size = 1;
    const std::int32_t children = node->countChildNodes();
    for (std::int32_t i = 0; i < children; ++i)
        size += linkedTreeSubtreeSize(node->childNodeAt(i));
    return size;
}

}  // namespace

// --- CmLinkedTreeNode ---------------------------------------------------------------

CmLinkedTreeNode::~CmLinkedTreeNode() {
    if (element && tree) {
        const std::uint16_t mode = tree->getOwnership();
        if (mode == kCmOwning || mode == kCmSharing) element->releaseCount();
    }
    if (children) {
        CmLinkedList* list = children;
        children = nullptr;
        list->removeAll();
        list->releaseCount();
    }
}

CmLinkedTreeNode* CmLinkedTreeNode::childNodeAt(std::int32_t index) const {
    return children ? static_cast<CmLinkedTreeNode*>(children->at(index)) : nullptr;
}

CmLinkedTreeNode* CmLinkedTreeNode::lastChildNode() const {
    return children ? childNodeAt(children->getCount() - 1) : nullptr;
}

CmLinkedTreeNode* CmLinkedTreeNode::nextSibling() const {
    if (!parent || !parent->children) return nullptr;
    std::unique_ptr<CmIterator> iterator = parent->children->newIterator();
    while (!iterator->isDone()) {
        if (iterator->next() == this) return static_cast<CmLinkedTreeNode*>(iterator->current());
    }
    return nullptr;
}

CmLinkedTreeNode* CmLinkedTreeNode::previousSibling() const {
    if (!parent || !parent->children) return nullptr;
    CmObject* before = nullptr;
    std::unique_ptr<CmIterator> iterator = parent->children->newIterator();
    while (!iterator->isDone()) {
        CmObject* sibling = iterator->next();
        if (sibling == this) return static_cast<CmLinkedTreeNode*>(before);
        before = sibling;
    }
    return nullptr;
}

// --- CmLinkedTree -------------------------------------------------------------------

CmLinkedTree::CmLinkedTree(const CmLinkedTree& other) : CmTree(other) {
    ownership = other.getOwnership();
    if (other.root) copyNodes(other.root, nullptr);
}

CmLinkedTree& CmLinkedTree::operator=(const CmLinkedTree& other) {
    if (&other == this) return *this;
    removeAll();
    ownership = other.getOwnership();
    if (other.root) copyNodes(other.root, nullptr);
    return *this;
}

CmLinkedTree::~CmLinkedTree() { removeAll(); }

bool CmLinkedTree::copyNodes(const CmLinkedTreeNode* source, CmLinkedTreeNode* into) {
    CmObject* element = source->getElement();
    if (ownership == kCmOwning) {
        element = element->clone();
        if (!element) return false;
    }
    CmLinkedTreeNode* copy = attach(element, into);
    if (!copy) {
        if (ownership == kCmOwning) element->releaseCount();
        return false;
    }
    bool allCopied = true;
    const std::int32_t children = source->countChildNodes();
    for (std::int32_t i = 0; i < children; ++i) {
        if (!copyNodes(source->childNodeAt(i), copy)) allCopied = false;
    }
    return allCopied;
}

CmLinkedTreeNode* CmLinkedTree::attach(CmObject* element, CmLinkedTreeNode* parentNode) {
    if (!element) return nullptr;
    if (!parentNode && root) return nullptr;
    auto* node = new (std::nothrow) CmLinkedTreeNode(this, parentNode, element);
    if (!node) return nullptr;
    if (parentNode) {
        if (!parentNode->children) {
            parentNode->children = new (std::nothrow) CmLinkedList;
            if (!parentNode->children) {
                node->element = nullptr;  // still the caller's
                node->releaseCount();
                return nullptr;
            }
            parentNode->children->setOwnership(kCmOwning);
        }
        if (!parentNode->children->append(node)) {
            node->element = nullptr;
            node->releaseCount();
            return nullptr;
        }
    } else {
        root = node;
    }
    retainInserted(element);
    ++count;
    return node;
}

CmLinkedTreeNode* CmLinkedTree::findNode(const CmObject* element) const {
    if (!element) return nullptr;
    for (CmLinkedTreeNode* node = root; node; node = CmLinkedTreeIterator::following(node, true)) {
        if (node->getElement() == element) return node;
    }
    return nullptr;
}

bool CmLinkedTree::addUnder(CmObject* element, CmObject* parentElement) {
    if (!element) return false;
    CmLinkedTreeNode* parentNode = findNode(parentElement);
    if (!parentNode && root) return false;
    return attach(element, parentNode) != nullptr;
}

bool CmLinkedTree::add(CmObject* element) {
    if (!element) return false;
    if (!root) return attach(element, nullptr) != nullptr;
    CmLinkedTreeNode* last = root;
    while (CmLinkedTreeNode* child = last->lastChildNode())
        last = child;
    return attach(element, last == root ? root : last->getParentNode()) != nullptr;
}

void CmLinkedTree::removeNode(CmLinkedTreeNode* node) {
    if (node == root) {
        removeAll();
        return;
    }
    count -= linkedTreeSubtreeSize(node);
    // The list owns its nodes: this frees the node and everything under it.
    node->getParentNode()->children->remove(node);
}

bool CmLinkedTree::remove(CmObject* element) {
    CmLinkedTreeNode* node = findNode(element);
    if (!node) return false;
    removeNode(node);
    return true;
}

bool CmLinkedTree::removeAtIterator(CmIterator& iterator) {
    auto* walker = dynamic_cast<CmLinkedTreeIterator*>(&iterator);
    if (walker && walker->tree == this) {
        CmLinkedTreeNode* node = walker->node;
        if (!node) return false;
        // Off the subtree before it is freed.
        walker->node = CmLinkedTreeIterator::following(node, false);
        removeNode(node);
        return true;
    }
    return remove(iterator.current());
}

bool CmLinkedTree::removeAt(std::int32_t index) { return remove(at(index)); }

void CmLinkedTree::removeAll() {
    CmLinkedTreeNode* old = root;
    root = nullptr;
    count = 0;
    if (old) old->releaseCount();
}

CmObject* CmLinkedTree::getParent(const CmObject* element) const {
    CmLinkedTreeNode* node = findNode(element);
    if (!node || !node->getParentNode()) return nullptr;
    return node->getParentNode()->getElement();
}

bool CmLinkedTree::collectChildren(CmContainer& container, const CmObject* element) const {
    CmLinkedTreeNode* node = findNode(element);
    if (!node) return true;
    const std::int32_t children = node->countChildNodes();
    for (std::int32_t i = 0; i < children; ++i)
        container.add(node->childNodeAt(i)->getElement());
    return true;
}

std::int32_t CmLinkedTree::countChildren(const CmObject* element) const {
    CmLinkedTreeNode* node = findNode(element);
    return node ? node->countChildNodes() : 0;
}

CmObject* CmLinkedTree::childAt(const CmObject* element, std::int32_t index) const {
    if (index < 0) return nullptr;
    CmLinkedTreeNode* node = findNode(element);
    if (!node) return nullptr;
    CmLinkedTreeNode* child = node->childNodeAt(index);
    return child ? child->getElement() : nullptr;
}

bool CmLinkedTree::readBinary(FBinaryArchive& /*archive*/) { return false; }

bool CmLinkedTree::writeBinary(FBinaryArchive& /*archive*/) { return false; }

std::unique_ptr<CmIterator> CmLinkedTree::newIterator() const {
    return std::make_unique<CmLinkedTreeIterator>(this);
}

// --- CmLinkedTreeIterator -----------------------------------------------------------

CmLinkedTreeIterator::CmLinkedTreeIterator(const CmLinkedTree* walked) noexcept
    : CmIterator(walked), tree(walked) {
    first();
}

CmLinkedTreeNode* CmLinkedTreeIterator::following(const CmLinkedTreeNode* from, bool intoChildren) {
    if (!from) return nullptr;
    if (intoChildren && from->countChildNodes() > 0) return from->childNodeAt(0);
    for (const CmLinkedTreeNode* node = from; node; node = node->getParentNode()) {
        if (CmLinkedTreeNode* sibling = node->nextSibling()) return sibling;
    }
    return nullptr;
}

CmObject* CmLinkedTreeIterator::next() {
    if (!node) return nullptr;
    CmObject* element = node->getElement();
    node = following(node, true);
    return element;
}

CmObject* CmLinkedTreeIterator::previous() {
    if (!node) return nullptr;
    CmObject* element = node->getElement();
    if (CmLinkedTreeNode* sibling = node->previousSibling()) {
        node = sibling;
        while (CmLinkedTreeNode* child = node->lastChildNode())
            node = child;
    } else {
        node = node->getParentNode();
    }
    return element;
}

void CmLinkedTreeIterator::first() { node = tree ? tree->getRootNode() : nullptr; }

void CmLinkedTreeIterator::last() {
    node = tree ? tree->getRootNode() : nullptr;
    if (!node) return;
    while (CmLinkedTreeNode* child = node->lastChildNode())
        node = child;
}
