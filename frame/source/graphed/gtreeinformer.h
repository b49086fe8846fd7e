#pragma once
// GTreeInformer: what a tree (GTree) and its viewers ask about the model objects behind
// the entries: texts, sub-objects, whether an object may be inserted, moved or removed,
// and how two entries sort. The tree never looks into its data objects itself.
//
// This header declares the operations the tree calls; the informers of the browsers
// derive from it and answer them. The tree keeps a plain pointer to its informer: an
// informer made over a tree that has none becomes the tree's informer, holds a
// reference on the tree while it lives and clears the tree's pointer when it goes.
//
// Threading: UI thread only, like the tree.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/graphed/gtree.h"

class CmContainer;
class GTreeViewerBase;

class GTreeInformer : public CmObject {
public:
    // Informer flags.
    static constexpr std::uint32_t kNoRenameInPlace = 0x1;
    static constexpr std::uint32_t kNoMoves = 0x2;  // the tree refuses every move

    explicit GTreeInformer(GTree* informedTree = nullptr, std::uint32_t informerFlags = 0)
        : tree(informedTree), flags(informerFlags) {
        if (tree) {
            if (!tree->getInformer()) tree->setInformer(this);
            tree->addRefCount();
        }
    }
    GTreeInformer(const GTreeInformer&) = delete;
    GTreeInformer& operator=(const GTreeInformer&) = delete;
    ~GTreeInformer() override {
        if (tree) {
            tree->setInformer(nullptr);
            tree->releaseCount();
        }
    }

    const char* getClassName() const override { return "GTreeInformer"; }
    bool isTypeOf(const char* name) const override { return cmNameEquals(name, "GTreeInformer"); }
    bool isA(const char* name) const override {
        return cmNameEquals(name, "GTreeInformer") || CmObject::isA(name);
    }
    // An informer copies itself together with its derived state, so each kind clones.
    CmObject* clone() const override = 0;
    using CmObject::compare;

    // The text shown for a data object; null when the informer has none.
    virtual const char* getText(CmObject* object) = 0;
    // Whether the entry made for object under parentEntry may have children.
    virtual bool hasSubEntries(CmObject* object, GTreeEntry* parentEntry) = 0;
    // False hides the entry from filtered walks (GTreeIterator flag 0x20) and the viewers.
    virtual bool showEntry(GTreeEntry* entry) = 0;
    // Append the child objects to list; fillFlags receives 0x1 (invert the tree's sorted
    // setting) and 0x2 (the objects come in their final order). True when answered.
    virtual bool getSubObjects(CmObject* object, CmContainer* list, std::int32_t& fillFlags) = 0;
    virtual bool getSubEntries(GTreeEntry* entry, CmContainer* list, std::int32_t& fillFlags) = 0;
    // The number of children (only possible folders when foldersOnly); -1 when unknown.
    virtual std::int32_t countSubObjects(CmObject* object, bool foldersOnly) = 0;
    // Whether the tree may add an entry under entry for each object of list.
    virtual bool acceptSubObjects(CmContainer* list, GTreeEntry* entry) = 0;
    // Asked before the entries of these objects leave or move; false refuses.
    virtual bool removeObjects(CmContainer* list, CmObject* parentObject) = 0;
    virtual bool moveObjects(CmContainer* list, CmObject* fromParentObject,
                             CmObject* toParentObject) = 0;
    // Whether object (a data object, or an entry without one) may go under target (the
    // target entry's data object, or the entry itself when it has none).
    virtual bool canInsert(CmObject* object, CmObject* target) = 0;
    virtual bool canRemove(CmObject* object, bool asChild) = 0;
    // Order of two sibling entries that both have data objects (negative: a first).
    virtual std::int32_t compare(GTreeEntry* a, GTreeEntry* b) = 0;

    // A change of an entry (or of the data object of one) reaches the viewers; reload
    // refills an entry whose children came from the informer.
    virtual void updateEntry(CmObject* entryOrObject, bool repaint, bool reload) = 0;
    // Adds what the viewers (only viewer, when given) have selected: the objects, or the
    // entries themselves. True when the container grew.
    virtual bool collectSelection(CmContainer* list, bool objects, GTreeViewerBase* viewer) = 0;

    virtual GTree* getTree() const { return tree; }
    std::uint32_t getFlags() const noexcept { return flags; }

protected:
    GTree* tree = nullptr;
    std::uint32_t flags = 0;
};
