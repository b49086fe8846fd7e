#pragma once
// CmBTree: a balanced multiway search tree of objects kept in ascending order of their
// compare operation. The order (the most children a node may have) is chosen at
// construction, at least 3. Equal elements are all kept; a new one goes after those
// already present. Searches, insertions and removals visit a number of nodes
// proportional to the height; countEqual, contains, at and indexOf walk the whole tree.
//
// Ownership follows the container modes: mode 2 adds a reference on insertion, every
// removal path releases in modes 1 and 2.
//
// Threading: no locks; the owner guards a tree shared between threads. An iterator
// belongs to the thread that made it and must not outlive its tree.

#include <cstdint>
#include <memory>

#include "frame/source/base/cmcontainer.h"

// One node: keys ascend by compare; every key of child i compares at most equal to key
// i, and key i at most equal to every key of child i + 1. The arrays have room for one
// key and one child more than a node keeps, for the moment before a split. A leaf has
// only null children.
struct CmBTreeNode {
    std::int32_t keyCount = 0;
    CmBTreeNode* parent = nullptr;
    CmObject** keys = nullptr;         // order slots
    CmBTreeNode** children = nullptr;  // order + 1 slots

    bool isLeaf() const noexcept { return children[0] == nullptr; }
};

class CmBTree : public CmContainer {
    CM_DECLARE_CLASS(CmBTree, CmContainer)
public:
    // Orders below 3 become 3.
    explicit CmBTree(std::int32_t order = 3) noexcept;
    // The same order, then copyFrom the other.
    CmBTree(const CmBTree& other);
    // Order 3, then copyFrom the other.
    explicit CmBTree(const CmContainer& other);
    // Unless it is this very tree: removeAll, take the other's order, copyFrom.
    CmBTree& operator=(const CmBTree& other);
    ~CmBTree() override;

    std::int32_t getOrder() const noexcept { return order; }
    // The least number of keys of a node other than the root.
    std::int32_t minimumKeys() const noexcept { return order / 2 - (order % 2 == 0 ? 1 : 0); }

    // Ordered insertion, after the elements equal to it. False for a null element or
    // when a node cannot be allocated; the tree is then unchanged.
    bool add(CmObject* element) override;
    // Removes the iterator's current element (this very object); an iterator of this
    // tree then stands on the element that followed it.
    bool removeAtIterator(CmIterator& iterator) override;
    // Removes one element that compares equal to the argument.
    bool remove(CmObject* element) override;
    // Removes the element at that position in ascending order (this very object).
    bool removeAt(std::int32_t index) override;
    void removeAll() override;

    // The element for which probe.compare(element) is 0, met first on the way down.
    CmObject* findEqual(const CmObject* probe) const override;
    bool containsEqual(const CmObject* probe) const override;
    // Counted over the whole tree.
    std::int32_t countEqual(const CmObject* probe) const override;
    // On the smallest element.
    std::unique_ptr<CmIterator> newIterator() const override;

    const CmBTreeNode* getRootNode() const noexcept { return root; }

protected:
    // Removes this very object; false when it is not held.
    bool removeIdentical(CmObject* element);

private:
    friend class CmBTreeIterator;

    struct Position {
        CmBTreeNode* node = nullptr;
        std::int32_t index = 0;
    };

    CmBTreeNode* newNode() const;
    static void freeNode(CmBTreeNode* node);
    void freeSubtree(CmBTreeNode* node);
    // Where the element goes among a node's keys (after equal ones).
    static std::int32_t positionIn(const CmBTreeNode* node, const CmObject* element);
    static std::int32_t childIndex(const CmBTreeNode* parent, const CmBTreeNode* child);
    Position findEqualPosition(const CmObject* probe) const;
    Position findIdentical(CmBTreeNode* node, const CmObject* element) const;
    std::int32_t countEqualIn(const CmBTreeNode* node, const CmObject* probe) const;
    // Releases the key at the position and takes it out, rebalancing.
    bool removeAtPosition(Position position);
    void rebalance(CmBTreeNode* node);

    static Position leftmost(CmBTreeNode* node);
    static Position rightmost(CmBTreeNode* node);
    static Position successor(Position position);
    static Position predecessor(Position position);

    std::int32_t order = 3;
    CmBTreeNode* root = nullptr;
};

class CmBTreeIterator : public CmIterator {
public:
    // On the smallest element.
    explicit CmBTreeIterator(const CmBTree* tree) noexcept;

    bool isDone() const override { return position.node == nullptr; }
    // In ascending order of compare.
    CmObject* next() override;
    CmObject* previous() override;
    CmObject* current() const override;
    void first() override;
    void last() override;

private:
    friend class CmBTree;

    const CmBTree* tree;
    CmBTree::Position position;
};
