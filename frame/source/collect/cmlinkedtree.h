#pragma once
// CmLinkedTree: a general tree whose nodes keep their children in linked lists. The
// iteration is depth first, parents before children. Elements are found by identity
// through a full walk, so every look-up is linear in the number of nodes; the tree is
// meant for small hierarchies (an imported mixer map).
//
// Ownership follows the container modes: a node adds a reference to its element in
// mode 2, and removing or destroying a node releases its element in modes 1 and 2.
// Removing an element removes its whole subtree.
//
// Threading: no locks; the owner guards a tree shared between threads.

#include <cstdint>
#include <memory>

#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/collect/cmtree.h"

class CmLinkedTree;

// One node: its element, its parent (null for the root) and its children, held in a
// mode-1 list (made with the first child), so that freeing a node frees its subtree.
class CmLinkedTreeNode : public CmObject {
public:
    // Takes no reference: the tree does, once the node is linked.
    CmLinkedTreeNode(CmLinkedTree* owner, CmLinkedTreeNode* parentNode, CmObject* held) noexcept
        : parent(parentNode), tree(owner), element(held) {}
    CmLinkedTreeNode(const CmLinkedTreeNode&) = delete;
    CmLinkedTreeNode& operator=(const CmLinkedTreeNode&) = delete;
    // Releases the element by the tree's mode, then frees the children.
    ~CmLinkedTreeNode() override;

    CmObject* getElement() const noexcept { return element; }
    CmLinkedTreeNode* getParentNode() const noexcept { return parent; }
    std::int32_t countChildNodes() const noexcept { return children ? children->getCount() : 0; }
    CmLinkedTreeNode* childNodeAt(std::int32_t index) const;
    CmLinkedTreeNode* lastChildNode() const;
    // The sibling after or before this node in its parent's list; null at the ends and
    // for the root.
    CmLinkedTreeNode* nextSibling() const;
    CmLinkedTreeNode* previousSibling() const;

private:
    friend class CmLinkedTree;

    CmLinkedTreeNode* parent;
    CmLinkedList* children = nullptr;
    CmLinkedTree* tree;
    CmObject* element;
};

class CmLinkedTree : public CmTree {
    CM_DECLARE_CLASS(CmLinkedTree, CmTree)
public:
    // Empty, in mode 0.
    CmLinkedTree() noexcept = default;
    // A tree of its own with the same shape, count and mode: its elements are the
    // other's (clones in mode 1, with a reference added in mode 2).
    CmLinkedTree(const CmLinkedTree& other);
    CmLinkedTree& operator=(const CmLinkedTree& other);
    ~CmLinkedTree() override;

    bool addUnder(CmObject* element, CmObject* parentElement) override;
    CmObject* getParent(const CmObject* element) const override;
    bool collectChildren(CmContainer& container, const CmObject* element) const override;
    std::int32_t countChildren(const CmObject* element) const override;
    CmObject* childAt(const CmObject* element, std::int32_t index) const override;

    // As a child of the parent of the last node in depth-first order (of the root when
    // that node is the root), or as the root of an empty tree.
    bool add(CmObject* element) override;
    // Removes the current element's subtree; an iterator of this tree standing on it
    // moves on to the node after that subtree.
    bool removeAtIterator(CmIterator& iterator) override;
    // Finds the node by identity and removes it with its subtree (the count drops by
    // the subtree's size); the root takes the whole tree with it.
    bool remove(CmObject* element) override;
    // The element at that position in depth-first order, with its subtree.
    bool removeAt(std::int32_t index) override;
    void removeAll() override;

    // A linked tree is not stored in binary archives.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;

    // On the root.
    std::unique_ptr<CmIterator> newIterator() const override;

    CmLinkedTreeNode* getRootNode() const noexcept { return root; }

private:
    friend class CmLinkedTreeNode;

    // The first node in depth-first order holding this very object.
    CmLinkedTreeNode* findNode(const CmObject* element) const;
    void removeNode(CmLinkedTreeNode* node);
    // Links a new node for the element as the last child of parentNode, or as the root
    // when parentNode is null; the element's reference follows the mode.
    CmLinkedTreeNode* attach(CmObject* element, CmLinkedTreeNode* parentNode);
    // Copies the other's nodes under `into` (the root when null); false when a node
    // could not be made.
    bool copyNodes(const CmLinkedTreeNode* source, CmLinkedTreeNode* into);

    CmLinkedTreeNode* root = nullptr;
};

class CmLinkedTreeIterator : public CmIterator {
public:
    // On the root.
    explicit CmLinkedTreeIterator(const CmLinkedTree* tree) noexcept;

    bool isDone() const override { return node == nullptr; }
    // Depth first: the first child, else the next sibling of the nearest node (this one
    // or an ancestor) that has one.
    CmObject* next() override;
    // The reverse: the previous sibling's deepest last descendant, else the parent.
    CmObject* previous() override;
    CmObject* current() const override { return node ? node->getElement() : nullptr; }
    void first() override;
    // From the root down the last children to a node without children.
    void last() override;

    // The node after the subtree of `from` in depth-first order (null at the end).
    static CmLinkedTreeNode* following(const CmLinkedTreeNode* from, bool intoChildren);

private:
    friend class CmLinkedTree;

    const CmLinkedTree* tree;
    CmLinkedTreeNode* node = nullptr;
};
