#pragma once
// CmTBTree<T, Order>: an ordered multiset of plain values kept in a balanced search
// tree of order 3 (each node at most two keys and three children; every leaf at the
// same depth). The class registry keeps its records in one.
//
// Equal keys are allowed and keep their insertion order: a new key goes after every key
// that compares less than or equal to it. Removal keeps that order too.
//
// Order is a three-way comparison object: order(a, b) < 0 when a comes before b, 0 when
// they are equal, > 0 otherwise. Look-ups by another key type (findKey) call
// order(key, element) only, so Order may offer that mixed overload as well.
//
// Threading: no locks; the owner guards a tree shared between threads.

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "frame/source/base/ctcontainer.h"

// Three-way comparison through operator<.
template <typename T>
struct CmTDefaultOrder {
    int operator()(const T& a, const T& b) const { return a < b ? -1 : (b < a ? 1 : 0); }
};

template <typename T, typename Order = CmTDefaultOrder<T>>
class CmTBTree : public CmTContainer<T> {
public:
    static constexpr int order = 3;

    explicit CmTBTree(Order keyOrder = Order()) : keyOrder(std::move(keyOrder)) {}
    ~CmTBTree() override { removeAll(); }

    std::unique_ptr<CmTContainer<T>> create() const override {
        return std::make_unique<CmTBTree>(keyOrder);
    }

    // False only when no node could be allocated (the tree is then unchanged) or the
    // count is at its limit.
    bool add(const T& value) override;
    bool removeAtIterator(CmTIterator<T>& iterator) override;
    // Removes the equal key that find answers.
    bool remove(const T& value) override;
    // Index in ascending order.
    bool removeAt(std::int32_t index) override;
    void removeAll() override {
        freeSubtree(root);
        root = nullptr;
        this->count = 0;
    }

    // The first equal key met on the way down from the root, or the spare element.
    T* find(const T& value) override { return findKey(value); }
    template <typename Key>
    T* findKey(const Key& key) {
        Slot slot = locate(key);
        return slot.node ? &slot.node->keys[slot.index] : this->spareElement();
    }
    bool contains(const T& value) override { return locate(value).node != nullptr; }
    std::int32_t countEqual(const T& value) override { return countEqualIn(root, value); }

    // Ascending order.
    std::unique_ptr<CmTIterator<T>> newIterator() override {
        return std::make_unique<Iterator>(this);
    }

private:
    friend struct CmTBTreeTestAccess;

    static constexpr int maxKeys = order - 1;
    static constexpr int minKeys = (order + 1) / 2 - 1;
    // A tree of at most 2^31 keys is at most 31 levels deep; one more level for the
    // root a split makes.
    static constexpr int maxDepth = 33;

    // keys has room for one key more than a node may keep, children for one child
    // more: a node holds `order` keys for the moment between an insertion and its split.
    struct Node {
        std::int32_t count = 0;
        Node* parent = nullptr;
        T keys[order]{};
        Node* children[order + 1]{};

        bool isLeaf() const noexcept { return children[0] == nullptr; }
    };

    struct Slot {
        Node* node = nullptr;
        int index = 0;
    };

    class Iterator : public CmTIterator<T> {
    public:
        explicit Iterator(CmTBTree* tree) : CmTIterator<T>(tree), tree(tree) { first(); }

        bool isDone() const override { return slot.node == nullptr; }
        T* next() override {
            T* element = current();
            if (element) slot = CmTBTree::successor(slot);
            return element;
        }
        T* previous() override {
            T* element = current();
            if (element) slot = CmTBTree::predecessor(slot);
            return element;
        }
        T* current() const override { return slot.node ? &slot.node->keys[slot.index] : nullptr; }
        void first() override { slot = CmTBTree::leftmost(tree->root); }
        void last() override { slot = CmTBTree::rightmost(tree->root); }

    private:
        friend class CmTBTree;
        CmTBTree* tree;
        Slot slot;
    };

    // Position of the first key that compares greater than the key: the child to
    // descend into, and where the key goes among equal ones.
    template <typename Key>
    int upperBound(const Node* node, const Key& key) const {
        int position = 0;
        while (position < node->count && keyOrder(key, node->keys[position]) >= 0)
            ++position;
        return position;
    }

    template <typename Key>
    Slot locate(const Key& key) const {
        Node* node = root;
        while (node) {
            int position = 0;
            for (; position < node->count; ++position) {
                int relation = keyOrder(key, node->keys[position]);
                if (relation == 0) return Slot{node, position};
                if (relation < 0) break;
            }
            node = node->children[position];
        }
        return Slot{};
    }

    // Every key of child i lies between keys i-1 and i inclusive, so equal keys can
    // only be in the children whose bounds admit the value.
    std::int32_t countEqualIn(const Node* node, const T& value) const {
        if (!node) return 0;
        std::int32_t equal = 0;
        for (int i = 0; i <= node->count; ++i) {
            bool aboveLow = i == 0 || keyOrder(value, node->keys[i - 1]) >= 0;
            bool belowHigh = i == node->count || keyOrder(value, node->keys[i]) <= 0;
            if (aboveLow && belowHigh) equal += countEqualIn(node->children[i], value);
            if (i < node->count && keyOrder(value, node->keys[i]) == 0) ++equal;
        }
        return equal;
    }

    static int childIndex(const Node* parent, const Node* child) noexcept {
        int position = 0;
        while (parent->children[position] != child)
            ++position;
        return position;
    }

    static Slot leftmost(Node* node) noexcept {
        if (!node) return Slot{};
        while (!node->isLeaf())
            node = node->children[0];
        return Slot{node, 0};
    }
    static Slot rightmost(Node* node) noexcept {
        if (!node) return Slot{};
        while (!node->isLeaf())
            node = node->children[node->count];
        return Slot{node, node->count - 1};
    }
    static Slot successor(Slot slot) noexcept {
        Node* node = slot.node;
        if (!node->isLeaf()) return leftmost(node->children[slot.index + 1]);
        if (slot.index + 1 < node->count) return Slot{node, slot.index + 1};
        while (node->parent) {
            int position = childIndex(node->parent, node);
            node = node->parent;
            if (position < node->count) return Slot{node, position};
        }
        return Slot{};
    }
    static Slot predecessor(Slot slot) noexcept {
        Node* node = slot.node;
        if (!node->isLeaf()) return rightmost(node->children[slot.index]);
        if (slot.index > 0) return Slot{node, slot.index - 1};
        while (node->parent) {
            int position = childIndex(node->parent, node);
            node = node->parent;
            if (position > 0) return Slot{node, position - 1};
        }
        return Slot{};
    }

    // Puts a key at a position and, for an inner node, the child to its right.
    static void insertInto(Node* node, int position, const T& key, Node* rightChild) {
        for (int i = node->count; i > position; --i) {
            node->keys[i] = std::move(node->keys[i - 1]);
            node->children[i + 1] = node->children[i];
        }
        node->keys[position] = key;
        node->children[position + 1] = rightChild;
        if (rightChild) rightChild->parent = node;
        ++node->count;
    }

    // Takes the key at a position out of a node together with the child to its right.
    static void eraseFrom(Node* node, int position) {
        for (int i = position; i + 1 < node->count; ++i) {
            node->keys[i] = std::move(node->keys[i + 1]);
            node->children[i + 1] = node->children[i + 2];
        }
        --node->count;
        node->keys[node->count] = T();
        node->children[node->count + 1] = nullptr;
    }

    void eraseSlot(Slot slot);
    void rebalance(Node* node);

    static void freeSubtree(Node* node) noexcept {
        if (!node) return;
        for (int i = 0; i <= node->count; ++i)
            freeSubtree(node->children[i]);
        delete node;
    }

    Order keyOrder;
    Node* root = nullptr;
};

template <typename T, typename Order>
bool CmTBTree<T, Order>::add(const T& value) {
    if (this->count == INT32_MAX) return false;

    Node* leaf = root;
    while (leaf && !leaf->isLeaf())
        leaf = leaf->children[upperBound(leaf, value)];

    // Every full node from the leaf up splits and needs a new right sibling; a full root
    // also needs a new root above it. Allocate them all first so that a failure leaves
    // the tree as it was.
    int needed = 1;
    if (leaf) {
        needed = 0;
        const Node* node = leaf;
        while (node && node->count == maxKeys) {
            ++needed;
            node = node->parent;
        }
        if (!node) ++needed;
    }
    Node* fresh[maxDepth + 1] = {};
    for (int i = 0; i < needed; ++i) {
        fresh[i] = new (std::nothrow) Node;
        if (!fresh[i]) {
            for (int j = 0; j < i; ++j)
                delete fresh[j];
            return false;
        }
    }
    int used = 0;

    if (!leaf) {
        root = fresh[used++];
        insertInto(root, 0, value, nullptr);
        ++this->count;
        return true;
    }

    insertInto(leaf, upperBound(leaf, value), value, nullptr);
    Node* node = leaf;
    while (node->count == order) {
        // Left keeps the first key, a new right node takes the last one with the
        // matching children, and the middle key moves up between the two.
        Node* right = fresh[used++];
        right->keys[0] = std::move(node->keys[2]);
        right->children[0] = node->children[2];
        right->children[1] = node->children[3];
        right->count = 1;
        for (int i = 0; i < 2; ++i) {
            if (right->children[i]) right->children[i]->parent = right;
        }
        T middle = std::move(node->keys[1]);
        node->keys[1] = T();
        node->keys[2] = T();
        node->children[2] = nullptr;
        node->children[3] = nullptr;
        node->count = 1;

        Node* parent = node->parent;
        if (!parent) {
            parent = fresh[used++];
            parent->children[0] = node;
            node->parent = parent;
            root = parent;
            insertInto(parent, 0, middle, right);
            break;
        }
        // The middle key sits between the node and its new sibling; by the descent rule
        // that is also after every key of the parent that compares less or equal.
        insertInto(parent, childIndex(parent, node), middle, right);
        node = parent;
    }
    ++this->count;
    return true;
}

template <typename T, typename Order>
bool CmTBTree<T, Order>::removeAtIterator(CmTIterator<T>& iterator) {
    // Only this tree's own iterators walk it.
    if (iterator.getContainer() != this || iterator.isDone()) return false;
    Iterator& own = static_cast<Iterator&>(iterator);
    eraseSlot(own.slot);
    own.slot = Slot{};
    return true;
}

template <typename T, typename Order>
bool CmTBTree<T, Order>::remove(const T& value) {
    Slot slot = locate(value);
    if (!slot.node) return false;
    eraseSlot(slot);
    return true;
}

template <typename T, typename Order>
bool CmTBTree<T, Order>::removeAt(std::int32_t index) {
    if (index < 0 || index >= this->count) return false;
    Slot slot = leftmost(root);
    for (std::int32_t i = 0; i < index; ++i)
        slot = successor(slot);
    eraseSlot(slot);
    return true;
}

template <typename T, typename Order>
void CmTBTree<T, Order>::eraseSlot(Slot slot) {
    Node* node = slot.node;
    int position = slot.index;
    if (!node->isLeaf()) {
        // Its in-order predecessor, from a leaf, takes its place; the sequence of keys
        // (equal ones included) stays as it was, less this key.
        Slot before = rightmost(node->children[position]);
        node->keys[position] = std::move(before.node->keys[before.index]);
        node = before.node;
        position = before.index;
    }
    eraseFrom(node, position);
    --this->count;
    rebalance(node);
}

template <typename T, typename Order>
void CmTBTree<T, Order>::rebalance(Node* node) {
    while (node->count < minKeys) {
        Node* parent = node->parent;
        if (!parent) {
            // An empty root hands the tree to its only child (or leaves it empty).
            if (node->count == 0) {
                root = node->children[0];
                if (root) root->parent = nullptr;
                delete node;
            }
            return;
        }
        int position = childIndex(parent, node);
        Node* left = position > 0 ? parent->children[position - 1] : nullptr;
        Node* right = position < parent->count ? parent->children[position + 1] : nullptr;

        if (left && left->count > minKeys) {
            // Rotate: the separator comes down to the front, the left's last key goes up.
            Node* moved = left->children[left->count];
            for (int i = node->count; i > 0; --i)
                node->keys[i] = std::move(node->keys[i - 1]);
            for (int i = node->count + 1; i > 0; --i)
                node->children[i] = node->children[i - 1];
            node->keys[0] = std::move(parent->keys[position - 1]);
            node->children[0] = moved;
            if (moved) moved->parent = node;
            ++node->count;
            parent->keys[position - 1] = std::move(left->keys[left->count - 1]);
            left->keys[left->count - 1] = T();
            left->children[left->count] = nullptr;
            --left->count;
            return;
        }
        if (right && right->count > minKeys) {
            // Rotate: the separator comes down to the back, the right's first key goes up.
            Node* moved = right->children[0];
            node->keys[node->count] = std::move(parent->keys[position]);
            node->children[node->count + 1] = moved;
            if (moved) moved->parent = node;
            ++node->count;
            parent->keys[position] = std::move(right->keys[0]);
            for (int i = 0; i + 1 < right->count; ++i)
                right->keys[i] = std::move(right->keys[i + 1]);
            for (int i = 0; i < right->count; ++i)
                right->children[i] = right->children[i + 1];
            --right->count;
            right->keys[right->count] = T();
            right->children[right->count + 1] = nullptr;
            return;
        }

        // Merge with a sibling and the separator between them into the left one of the
        // pair; the parent loses a key and may underflow in turn.
        int separator = left ? position - 1 : position;
        Node* into = parent->children[separator];
        Node* from = parent->children[separator + 1];
        into->keys[into->count] = std::move(parent->keys[separator]);
        for (int i = 0; i < from->count; ++i) {
            into->keys[into->count + 1 + i] = std::move(from->keys[i]);
        }
        for (int i = 0; i <= from->count; ++i) {
            Node* child = from->children[i];
            into->children[into->count + 1 + i] = child;
            if (child) child->parent = into;
        }
        into->count += 1 + from->count;
        delete from;
        eraseFrom(parent, separator);
        node = parent;
    }
}
