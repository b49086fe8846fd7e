#pragma once
// FNode: a named node of the framework's object trees. A node has a name, a parent and
// an ordered list of children; names stay unique among siblings ("Bus", "Bus 2",
// "Bus 3"), and a node is found by a path of names separated by backslashes. Names are
// compared with the program's default comparison.
//
// Ownership: a node holds one reference per child, taken over from whoever inserts
// it, and releases them when the children are removed with removeAllChildren or the
// node is destroyed. The parent is not owned; a released child that lives on is
// detached first, so it never points to a dead parent. A node refuses itself and its
// ancestors as children, so the tree never has a cycle.
//
// Threading: none; a tree belongs to one thread.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"

class CmArray;
class CmContainer;

class FNode : public CmObject {
    CM_DECLARE_CLASS(FNode, CmObject)
public:
    // No name, no parent.
    FNode() noexcept = default;
    // The name passes through setName, so that it is made unique under the parent. The
    // parent is only remembered: the caller still inserts the node (addChild).
    explicit FNode(const char* name, FNode* parent = nullptr);
    // The name, without parent or children.
    FNode(const FNode& other);
    FNode& operator=(const FNode&) = delete;
    // Releases the children.
    ~FNode() override;

    virtual bool hasSameName(const FNode* node) const;
    virtual const Krelthorn::String& getName() const { return name; }
    // Null sets the empty name. Without a parent an empty text changes nothing. Under a
    // parent a name another child bears becomes "<text> <n>" with the lowest free n
    // from 2; when that search meets this node's own name first, or every number up to
    // 99999998 is taken, the name stays as it was.
    virtual void setName(const char* text);
    // The names from below `stopNode` (or below the top node) down to this one, joined
    // by backslashes; empty for the top node and the stop node.
    virtual void getPath(Krelthorn::String& out, const FNode* stopNode = nullptr) const;
    // The first child bearing the name; null when none does.
    virtual FNode* findChild(const char* childName) const;
    virtual FNode* getParent() const { return parent; }
    virtual Krelthorn::int32 countChildren() const;
    // Null outside 0 .. count - 1.
    virtual FNode* getChild(Krelthorn::int32 index) const;
    // Takes over the caller's reference and appends. True when the node is a child
    // afterwards: a node that already was one stays where it is and the duplicate
    // reference is released. False, with the reference still the caller's, for null,
    // for this node or one of its ancestors, and when the array cannot be made. A node
    // still listed by another parent is taken out there first (that parent's
    // reference is released).
    virtual bool addChild(FNode* node);
    // As addChild, but at the index (appends for a negative index or one past the end).
    virtual bool insertChild(FNode* node, Krelthorn::int32 index);
    // Takes the node out and clears its parent; the node's reference goes to the caller.
    // False without children array, for null and for a node that is no child.
    virtual bool removeChild(FNode* node);
    virtual Krelthorn::int32 indexOfChild(const FNode* node) const;
    // Detaches and releases the children, last first.
    virtual void removeAllChildren();
    // -1 without a parent.
    virtual Krelthorn::int32 getIndexInParent() const;

    // The string "IDString" with the name, then each child queued (borrowed) under
    // "Children".
    bool storeAttributes(FAttributes& attributes) override;
    // Adds every FNode queued under "Children" as a child, then takes the name from
    // "IDString"; true.
    bool restoreAttributes(FAttributes& attributes) override;

    // Remembers the parent; when that parent already has a child of this node's name,
    // the name is made unique. False, and nothing changed, for this node itself or one
    // of its descendants.
    bool setParent(FNode* newParent);
    // The first child bearing exactly the name.
    FNode* findChildByName(const char* childName) const;
    // Names separated by backslashes, from this node down. An empty or null path gives
    // this node when `selfForEmpty`, else null; an empty part (a trailing backslash,
    // for example) finds nothing.
    FNode* findByPath(const char* path, bool selfForEmpty = false) const;
    // Every later child whose name equals an earlier one's takes its name with the
    // non-letters at both ends removed (so "Bus 3" becomes "Bus") and is numbered again.
    // True when the names were already distinct.
    bool makeChildNamesUnique();
    // 1 for a node that never had children; otherwise the sum over the children.
    Krelthorn::int32 countLeaves() const;
    // Appends this node when asked, then for each child its descendants (when
    // `recursive`) followed by the child itself. The list's mode decides references.
    void collectNodes(CmContainer& list, bool recursive, bool includeSelf);
    // True when this node is the parent of the node or of one of its ancestors.
    bool isAncestorOf(const FNode* node) const;

private:
    // The first child other than `except` whose name equals the text.
    FNode* findNamed(const char* text, const FNode* except) const;
    bool takeChild(FNode* node, Krelthorn::int32 index);

    Krelthorn::String name;
    FNode* parent = nullptr;
    // Made on the first insertion and kept; holds no references of its own (mode 0), the
    // node counts them.
    CmArray* children = nullptr;
};
