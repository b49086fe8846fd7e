#pragma once
// FTree: the base of the objects that own a tree of FNode (device tree, preset banks,
// category trees). The concrete tree says which node is its root.
//
// Threading: none; the owner's thread.

#include "frame/source/base/cmobject.h"

class FNode;

class FTree : public CmObject {
    CM_DECLARE_CLASS(FTree, CmObject)
public:
    FTree() noexcept = default;
    ~FTree() override = default;

    // The tree's root node, borrowed; none here.
    virtual FNode* getRootNode() const { return nullptr; }
};
