#include "frame/source/collect/cmbtree.h"

#include <new>

CM_DEFINE_CLASS(CmBTree, CmContainer);

namespace {

// Deeper than any tree of 2^31 keys can grow, for the nodes an insertion may need.
constexpr int kBTreeMaxSplits = 64;

}  // namespace

CmBTree::CmBTree(std::int32_t treeOrder) noexcept : order(treeOrder < 3 ? 3 : treeOrder) {}

CmBTree::CmBTree(const CmBTree& other) : CmContainer(other), order(other.order) { copyFrom(other); }

CmBTree::CmBTree(const CmContainer& other) : order(3) { copyFrom(other); }

CmBTree& CmBTree::operator=(const CmBTree& other) {
    if (&other == this) return *this;
    removeAll();
    order = other.order;
    copyFrom(other);
    return *this;
}

CmBTree::~CmBTree() {
    CmBTreeNode* old = root;
    root = nullptr;
    count = 0;
    freeSubtree(old);
}

// --- nodes ----------------------------------------------------------------------------

CmBTreeNode* CmBTree::newNode() const {
    auto* node = new (std::nothrow) CmBTreeNode;
    if (!node) return nullptr;
    node->keys = new (std::nothrow) CmObject*[static_cast<std::size_t>(order)]();
    node->children = new (std::nothrow) CmBTreeNode*[static_cast<std::size_t>(order) + 1]();
    if (!node->keys || !node->children) {
        freeNode(node);
        return nullptr;
    }
    return node;
}

void CmBTree::freeNode(CmBTreeNode* node) {
    if (!node) return;
    delete[] node->keys;
    delete[] node->children;
    delete node;
}

void CmBTree::freeSubtree(CmBTreeNode* node) {
    if (!node) return;
    for (std::int32_t i = 0; i < node->keyCount; ++i)
        releaseRemoved(node->keys[i]);
    if (!node->isLeaf()) {
        for (std::int32_t i = 0; i <= node->keyCount; ++i)
            freeSubtree(node->children[i]);
    }
    freeNode(node);
}

std::int32_t CmBTree::positionIn(const CmBTreeNode* node, const CmObject* element) {
    const std::int32_t keys = node->keyCount;
    if (keys == 0 || element->compare(node->keys[0]) < 0) return 0;
    if (element->compare(node->keys[keys - 1]) >= 0) return keys;
    for (std::int32_t i = keys - 2; i >= 0; --i) {
        if (element->compare(node->keys[i]) >= 0) return i + 1;
    }
    return 0;  // unreachable: key 0 compared at most equal above
}

std::int32_t CmBTree::childIndex(const CmBTreeNode* parent, const CmBTreeNode* child) {
    for (std::int32_t i = 0; i <= parent->keyCount; ++i) {
        if (parent->children[i] == child) return i;
    }
    return -1;
}

// --- insertion ------------------------------------------------------------------------

namespace {

// Puts the key at the index and its right-hand child after it.
void bTreeInsertKey(CmBTreeNode* node, std::int32_t index, CmObject* key, CmBTreeNode* right) {
    for (std::int32_t i = node->keyCount; i > index; --i) {
        node->keys[i] = node->keys[i - 1];
        node->children[i + 1] = node->children[i];
    }
    node->keys[index] = key;
    node->children[index + 1] = right;
    if (right) right->parent = node;
    ++node->keyCount;
}

}  // namespace

bool CmBTree::add(CmObject* element) {
    if (!element) return false;
    if (!root) {
        root = newNode();
        if (!root) return false;
        root->keys[0] = element;
        root->keyCount = 1;
        retainInserted(element);
        ++count;
        return true;
    }

    CmBTreeNode* node = root;
    while (!node->isLeaf())
        node = node->children[positionIn(node, element)];

    // Every node a split will need is allocated first, so that a failure leaves the
    // tree as it was.
    CmBTreeNode* spare[kBTreeMaxSplits + 1] = {};
    int needed = 0;
    for (CmBTreeNode* full = node; full && full->keyCount == order - 1; full = full->parent) {
        ++needed;
        if (!full->parent) ++needed;  // a new root
    }
    if (needed > kBTreeMaxSplits) return false;
    for (int i = 0; i < needed; ++i) {
        spare[i] = newNode();
        if (!spare[i]) {
            for (int j = 0; j < i; ++j)
                freeNode(spare[j]);
            return false;
        }
    }
    int used = 0;

    bTreeInsertKey(node, positionIn(node, element), element, nullptr);
    while (node->keyCount == order) {
        const std::int32_t keys = node->keyCount;
        const std::int32_t middle = keys / 2;
        CmBTreeNode* right = spare[used++];
        right->keyCount = keys - middle - 1;
        for (std::int32_t i = middle + 1; i < keys; ++i) {
            right->keys[i - middle - 1] = node->keys[i];
            node->keys[i] = nullptr;
        }
        for (std::int32_t i = middle + 1; i <= keys; ++i) {
            right->children[i - middle - 1] = node->children[i];
            if (node->children[i]) node->children[i]->parent = right;
            node->children[i] = nullptr;
        }
        CmObject* up = node->keys[middle];
        node->keys[middle] = nullptr;
        node->keyCount = middle;

        CmBTreeNode* parent = node->parent;
        if (!parent) {
            CmBTreeNode* newRoot = spare[used++];
            newRoot->keys[0] = up;
            newRoot->keyCount = 1;
            newRoot->children[0] = node;
            newRoot->children[1] = right;
            node->parent = newRoot;
            right->parent = newRoot;
            root = newRoot;
            break;
        }
        // Beside the node that split, which keeps equal keys in arrival order.
        bTreeInsertKey(parent, childIndex(parent, node), up, right);
        node = parent;
    }
    retainInserted(element);
    ++count;
    return true;
}

// --- search ---------------------------------------------------------------------------

CmBTree::Position CmBTree::findEqualPosition(const CmObject* probe) const {
    CmBTreeNode* node = root;
    while (node) {
        // One compare per key: the first key above the probe names the child to descend.
        std::int32_t i = 0;
        for (; i < node->keyCount; ++i) {
            const std::int32_t order = probe->compare(node->keys[i]);
            if (order == 0) return Position{node, i};
            if (order < 0) break;
        }
        node = node->children[i];
    }
    return Position{};
}

CmBTree::Position CmBTree::findIdentical(CmBTreeNode* node, const CmObject* element) const {
    if (!node) return Position{};
    for (std::int32_t i = 0; i < node->keyCount; ++i) {
        if (node->keys[i] == element) return Position{node, i};
    }
    if (node->isLeaf()) return Position{};
    // Only the children whose bounds admit an equal key can hold it.
    for (std::int32_t i = 0; i <= node->keyCount; ++i) {
        if (i > 0 && element->compare(node->keys[i - 1]) < 0) break;
        if (i < node->keyCount && element->compare(node->keys[i]) > 0) continue;
        Position found = findIdentical(node->children[i], element);
        if (found.node) return found;
    }
    return Position{};
}

CmObject* CmBTree::findEqual(const CmObject* probe) const {
    if (!probe) return nullptr;
    Position position = findEqualPosition(probe);
    return position.node ? position.node->keys[position.index] : nullptr;
}

bool CmBTree::containsEqual(const CmObject* probe) const { return findEqual(probe) != nullptr; }

std::int32_t CmBTree::countEqualIn(const CmBTreeNode* node, const CmObject* probe) const {
    if (!node) return 0;
    std::int32_t found = 0;
    for (std::int32_t i = 0; i < node->keyCount; ++i) {
        if (probe->compare(node->keys[i]) == 0) ++found;
    }
    if (!node->isLeaf()) {
        for (std::int32_t i = 0; i <= node->keyCount; ++i)
            found += countEqualIn(node->children[i], probe);
    }
    return found;
}

std::int32_t CmBTree::countEqual(const CmObject* probe) const {
    return probe ? countEqualIn(root, probe) : 0;
}

// --- removal --------------------------------------------------------------------------

bool CmBTree::removeAtPosition(Position position) {
    CmBTreeNode* node = position.node;
    std::int32_t index = position.index;
    CmObject* removed = node->keys[index];
    --count;

    if (!node->isLeaf()) {
        // The in-order successor takes the key's place; its leaf loses a key instead.
        CmBTreeNode* leaf = node->children[index + 1];
        while (!leaf->isLeaf())
            leaf = leaf->children[0];
        node->keys[index] = leaf->keys[0];
        node = leaf;
        index = 0;
    }
    for (std::int32_t i = index; i < node->keyCount - 1; ++i)
        node->keys[i] = node->keys[i + 1];
    node->keys[--node->keyCount] = nullptr;

    rebalance(node);

    if (root->keyCount == 0) {
        CmBTreeNode* old = root;
        root = old->children[0];
        if (root) root->parent = nullptr;
        freeNode(old);
    }
    // Released last: the element's destructor may look at this tree again.
    releaseRemoved(removed);
    return true;
}

void CmBTree::rebalance(CmBTreeNode* node) {
    const std::int32_t minimum = minimumKeys();
    while (node != root && node->keyCount < minimum) {
        CmBTreeNode* parent = node->parent;
        const std::int32_t h = childIndex(parent, node);
        if (parent->keyCount == 0 || h < 0) return;  // not a valid tree
        // Where no rotation serves, `right` merges into `left` around the parent's key at
        // `separator`.
        CmBTreeNode* left = nullptr;
        CmBTreeNode* right = nullptr;
        std::int32_t separator = 0;
        if (h < parent->keyCount) {
            CmBTreeNode* sibling = parent->children[h + 1];
            if (sibling->keyCount > minimum) {
                // Rotate: the separator comes down, the sibling's first key goes up.
                node->keys[node->keyCount] = parent->keys[h];
                node->children[node->keyCount + 1] = sibling->children[0];
                if (sibling->children[0]) sibling->children[0]->parent = node;
                ++node->keyCount;
                parent->keys[h] = sibling->keys[0];
                for (std::int32_t i = 0; i < sibling->keyCount - 1; ++i)
                    sibling->keys[i] = sibling->keys[i + 1];
                for (std::int32_t i = 0; i < sibling->keyCount; ++i)
                    sibling->children[i] = sibling->children[i + 1];
                sibling->children[sibling->keyCount] = nullptr;
                sibling->keys[--sibling->keyCount] = nullptr;
                return;
            }
            // Merge the sibling into the node, with the separator between them.
            left = node;
            right = sibling;
            separator = h;
        } else {
            CmBTreeNode* sibling = parent->children[h - 1];
            if (sibling->keyCount > minimum) {
                // Rotate: the separator comes down to the front, the sibling's last
                // key goes up.
                node->children[node->keyCount + 1] = node->children[node->keyCount];
                for (std::int32_t i = node->keyCount; i > 0; --i) {
                    node->keys[i] = node->keys[i - 1];
                    node->children[i] = node->children[i - 1];
                }
                node->keys[0] = parent->keys[h - 1];
                node->children[0] = sibling->children[sibling->keyCount];
                if (node->children[0]) node->children[0]->parent = node;
                ++node->keyCount;
                parent->keys[h - 1] = sibling->keys[sibling->keyCount - 1];
                sibling->children[sibling->keyCount] = nullptr;
                sibling->keys[--sibling->keyCount] = nullptr;
                return;
            }
            // Merge the node into its left sibling.
            left = sibling;
            right = node;
            separator = h - 1;
        }
        left->keys[left->keyCount++] = parent->keys[separator];
        for (std::int32_t i = 0; i <= right->keyCount; ++i) {
            if (i < right->keyCount) left->keys[left->keyCount + i] = right->keys[i];
            left->children[left->keyCount + i] = right->children[i];
            if (right->children[i]) right->children[i]->parent = left;
        }
        left->keyCount += right->keyCount;
        freeNode(right);
        for (std::int32_t i = separator; i < parent->keyCount - 1; ++i) {
            parent->keys[i] = parent->keys[i + 1];
            parent->children[i + 1] = parent->children[i + 2];
        }
        parent->children[parent->keyCount] = nullptr;
        parent->keys[--parent->keyCount] = nullptr;
        node = parent;
    }
}

bool CmBTree::removeIdentical(CmObject* element) {
    if (!element) return false;
    Position position = findIdentical(root, element);
    if (!position.node) return false;
    return removeAtPosition(position);
}

bool CmBTree::remove(CmObject* element) {
    if (!element) return false;
    Position position = findEqualPosition(element);
    if (!position.node) return false;
    return removeAtPosition(position);
}

bool CmBTree::removeAtIterator(CmIterator& iterator) {
    auto* walker = dynamic_cast<CmBTreeIterator*>(&iterator);
    if (!walker || walker->tree != this) return removeIdentical(iterator.current());
    if (!walker->position.node) return false;
    // Nodes move during rebalancing: the iterator finds its next element again after.
    Position following = successor(walker->position);
    CmObject* next = following.node ? following.node->keys[following.index] : nullptr;
    removeAtPosition(walker->position);
    walker->position = next ? findIdentical(root, next) : Position{};
    return true;
}

bool CmBTree::removeAt(std::int32_t index) { return removeIdentical(at(index)); }

void CmBTree::removeAll() {
    CmBTreeNode* old = root;
    root = nullptr;
    count = 0;
    freeSubtree(old);
}

// --- walking --------------------------------------------------------------------------

CmBTree::Position CmBTree::leftmost(CmBTreeNode* node) {
    if (!node) return Position{};
    while (!node->isLeaf())
        node = node->children[0];
    return Position{node, 0};
}

CmBTree::Position CmBTree::rightmost(CmBTreeNode* node) {
    if (!node) return Position{};
    while (!node->isLeaf())
        node = node->children[node->keyCount];
    return Position{node, node->keyCount - 1};
}

CmBTree::Position CmBTree::successor(Position position) {
    CmBTreeNode* node = position.node;
    if (!node) return Position{};
    if (!node->isLeaf()) return leftmost(node->children[position.index + 1]);
    if (position.index + 1 < node->keyCount) return Position{node, position.index + 1};
    for (CmBTreeNode* child = node; child->parent; child = child->parent) {
        const std::int32_t index = childIndex(child->parent, child);
        if (index < child->parent->keyCount) return Position{child->parent, index};
    }
    return Position{};
}

CmBTree::Position CmBTree::predecessor(Position position) {
    CmBTreeNode* node = position.node;
    if (!node) return Position{};
    if (!node->isLeaf()) return rightmost(node->children[position.index]);
    if (position.index > 0) return Position{node, position.index - 1};
    for (CmBTreeNode* child = node; child->parent; child = child->parent) {
        const std::int32_t index = childIndex(child->parent, child);
        if (index > 0) return Position{child->parent, index - 1};
    }
    return Position{};
}

std::unique_ptr<CmIterator> CmBTree::newIterator() const {
    return std::make_unique<CmBTreeIterator>(this);
}

CmBTreeIterator::CmBTreeIterator(const CmBTree* walked) noexcept
    : CmIterator(walked), tree(walked) {
    first();
}

CmObject* CmBTreeIterator::current() const {
    return position.node ? position.node->keys[position.index] : nullptr;
}

CmObject* CmBTreeIterator::next() {
    CmObject* element = current();
    if (element) position = CmBTree::successor(position);
    return element;
}

CmObject* CmBTreeIterator::previous() {
    CmObject* element = current();
    if (element) position = CmBTree::predecessor(position);
    return element;
}

void CmBTreeIterator::first() { position = CmBTree::leftmost(tree ? tree->root : nullptr); }

void CmBTreeIterator::last() { position = CmBTree::rightmost(tree ? tree->root : nullptr); }
