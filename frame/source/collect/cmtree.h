#pragma once
// CmTree: the abstract general tree of the object containers, in which every element
// has a parent element and an ordered list of child elements. CmLinkedTree is the one
// concrete form. CmTreeElement is what an element offers when addHierarchy is to add
// its sub-elements below it.
//
// Threading: no locks; the owner guards a tree shared between threads.

#include <cstdint>

#include "frame/source/base/cmcontainer.h"

// An element that has sub-elements of its own, for CmTree::addHierarchy. Elements that
// do not derive from it have none.
class CmTreeElement {
public:
    virtual ~CmTreeElement() = default;
    virtual std::int32_t countSubElements() const = 0;
    // Null for an index out of range.
    virtual CmObject* subElementAt(std::int32_t index) const = 0;
};

class CmTree : public CmContainer {
    CM_DECLARE_ABSTRACT_CLASS(CmTree, CmContainer)
public:
    ~CmTree() override = default;

    // Adds the element as the last child of the node holding parentElement (found by
    // identity); with no such parent, only an empty tree takes it, as its root.
    virtual bool addUnder(CmObject* element, CmObject* parentElement) = 0;
    // The parent's element; null for the root and for elements not in the tree.
    virtual CmObject* getParent(const CmObject* element) const = 0;
    // Adds each child element, in order, to the container with its add; true, also
    // when the element is absent or has no children.
    virtual bool collectChildren(CmContainer& container, const CmObject* element) const = 0;
    virtual std::int32_t countChildren(const CmObject* element) const = 0;
    // Null for a negative index, an absent element or an index out of range.
    virtual CmObject* childAt(const CmObject* element, std::int32_t index) const = 0;

    // addUnder(element, parentElement), then the same for each sub-element of the
    // element (when it is a CmTreeElement) below it, depth first. True when every step
    // succeeded; a null sub-element counts as a failure.
    bool addHierarchy(CmObject* element, CmObject* parentElement);

protected:
    CmTree() noexcept = default;
    CmTree(const CmTree& other) noexcept : CmContainer(other) {}
    CmTree& operator=(const CmTree&) noexcept { return *this; }
};
