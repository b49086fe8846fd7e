#pragma once
// GTree, GTreeEntry, GContainerTree: the model behind every tree-shaped browser. A tree
// holds entries; an entry stands either for one model object (its data object) or for a
// folder of the tree's own with a plain name. Everything that depends on the data
// objects (texts, sub-objects, permissions, order) the tree asks its informer
// (GTreeInformer); children of an entry with a data object are asked for the first time
// they are needed (filling).
//
// Ownership: the tree owns its root (one reference); an entry's children list owns its
// children (one reference each) and is released when its last child goes. The parent
// pointer is not counted. An entry owns its data object only with entry flag 0x1.
//
// Walks over the entries go through GTreeIterator. The tree tells its live iterators
// when entries leave it, so a walk over entries removed or unloaded during the walk
// goes on with what follows them instead of touching freed entries.
//
// Threading: UI thread only. Nothing here locks.

#include <cstdint>
#include <functional>
#include <vector>

#include "frame/source/base/cmidlinkedlist.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"

class CmContainer;
class CmLinkedList;
class GTree;
class GTreeInformer;
class GTreeIterator;

class GTreeEntry : public CmIDLink {
    CM_DECLARE_CLASS(GTreeEntry, CmIDLink)
public:

    // Entry flags.
    static constexpr std::uint16_t kOwnsObject = 0x1;
    static constexpr std::uint16_t kSorted = 0x2;
    static constexpr std::uint16_t kFolderMark = 0x8;
    static constexpr std::uint16_t kOpen = 0x10;
    static constexpr std::uint16_t kRemovable = 0x20;
    static constexpr std::uint16_t kAcceptsChildren = 0x40;
    static constexpr std::uint16_t kFilled = 0x100;
    static constexpr std::uint16_t kMayHaveChildren = 0x200;
    static constexpr std::uint16_t kObserves = 0x400;
    static constexpr std::uint16_t kStoresFilled = 0x800;
    static constexpr std::uint16_t kMoved = 0x1000;
    static constexpr std::uint16_t kReloading = 0x2000;
    static constexpr std::uint16_t kNewEntryFlags = kRemovable | kAcceptsChildren | kMayHaveChildren;

    // No tree, parent, name or data object; flags 0x260.
    GTreeEntry() noexcept;
    // Name copied (null: empty); parent, or the tree when parent is null (a root). Flags
    // 0x260 plus what the tree's flags add; a reference on dataObject with tree flag 0x2,
    // the caller's taken over with 0x1; a dependent of dataObject with tree flag 0x8.
    GTreeEntry(GTree* tree, const char* name, GTreeEntry* parent, CmObject* dataObject);
    // The clone: same data object (a reference of its own when owning), the same children
    // list (shared), parent, name and flags; id 0, row span -1, sort order 0.
    GTreeEntry(const GTreeEntry& other);
    GTreeEntry& operator=(const GTreeEntry&) = delete;
    ~GTreeEntry() override;

    // Queries.
    std::int32_t getId() const noexcept { return id; }
    void setId(std::int32_t value) noexcept { id = value; }
    CmObject* getDataObject() const noexcept { return dataObject; }
    std::uint16_t getFlags() const noexcept { return flags; }
    bool hasFlag(std::uint16_t bits) const noexcept { return (flags & bits) != 0; }
    void setFlags(std::uint16_t bits, bool on) noexcept {
        flags = on ? static_cast<std::uint16_t>(flags | bits) : static_cast<std::uint16_t>(flags & ~bits);
    }
    std::int16_t getRowSpan() const noexcept { return rowSpan; }
    void setRowSpan(std::int16_t rows) noexcept { rowSpan = rows; }
    std::int16_t getSortOrder() const noexcept { return sortOrder; }
    void setSortOrder(std::int16_t value) noexcept { sortOrder = value; }
    // |sortOrder| - 1: -1 for no sort order.
    std::int32_t getSortColumn() const noexcept;

    // Null for an entry with a data object, otherwise its name ("" for none).
    const char* getName() const noexcept;
    // False for an entry with a data object.
    bool setName(const char* text);

    // The parent entry; null for the root (whose parent is the tree) and for an entry
    // made without one.
    GTreeEntry* getParentEntry() const noexcept { return parentEntry; }
    // The parent entry or, for a root, its tree.
    CmObject* getParent() const noexcept;
    // The tree, found upwards through entries that are linked under their parents; null
    // for an entry outside a tree (never made in one, or taken out of it).
    GTree* getTree() const noexcept;
    std::int32_t getDepth() const noexcept;

    bool hasChildren() const noexcept { return children && !children->isEmpty(); }
    bool isFolder() const noexcept { return hasChildren() || hasFlag(kMayHaveChildren); }
    bool isLast() const noexcept { return getNextLink() == nullptr; }
    GTreeEntry* firstChild() const noexcept;
    GTreeEntry* lastChild() const noexcept;
    GTreeEntry* childAt(std::int32_t index) const noexcept;
    GTreeEntry* nextSibling() const noexcept { return static_cast<GTreeEntry*>(getNextLink()); }
    GTreeEntry* previousSibling() const noexcept {
        return static_cast<GTreeEntry*>(getPreviousLink());
    }
    // Whether child is linked in this entry's children list.
    bool holdsChild(const GTreeEntry* child) const noexcept;

    std::int32_t countChildren(bool recursive) const;
    std::int32_t countObjectChildren(bool recursive) const;
    std::int32_t countFolderChildren(bool recursive) const;
    // A child's (with recursive: a descendant's) data object is equal to object.
    bool containsEqual(const CmObject* object, bool recursive) const;
    // entry is a child (with recursive: a descendant) of this entry.
    bool isAncestorOf(const GTreeEntry* entry, bool recursive) const noexcept;
    GTreeEntry* findChildByObject(const CmObject* object) const noexcept;

    // Structure changes.
    // A new child; its id is the tree's next id (used even when the insertion fails).
    // index: 0..count a position, negative: sorted when this entry is sorted, else the end.
    GTreeEntry* addChild(GTree* tree, const char* name, CmObject* dataObject, std::int32_t index);
    // Links an existing entry; the list takes over the caller's reference on success.
    bool insertChild(GTree* tree, GTreeEntry* entry, std::int32_t index);
    bool insertSorted(GTree* tree, GTreeEntry* child);
    // Unlinks and releases the child; the list goes with the last child.
    bool removeChild(GTreeEntry* child);
    void sortChildren(GTree* tree);
    void resortChild(GTree* tree, GTreeEntry* child);
    void reverseOrder();
    // Drops the children (clears 0x100 so that the entry is filled again).
    void unloadChildren();
    // Row span -1 on this entry and every ancestor entry.
    void invalidateRow() noexcept;

    // CmObject
    bool isEqual(const CmObject* other) const override;
    void update(CmObject* changedObject, std::int32_t message) override;

    // Entries with at most this many children are sorted by insertion, larger ones by a
    // general sort.
    static constexpr std::int32_t kInsertionSortLimit = 40;

    // The parent as far as the entry is still in its list: null for the root and for an
    // entry taken out (whose parent pointer may be stale). Climbs use this.
    GTreeEntry* linkedParent() const noexcept { return isLinked() ? parentEntry : nullptr; }

private:
    friend class GTree;
    CmIDLinkedList& makeChildren();
    // Links child by position as addChild and insertChild do.
    bool linkChild(GTree* tree, GTreeEntry* child, std::int32_t index, bool giveSorted);
    void releaseChildrenList();
    // The data object is being destroyed: the entry lets go of it without touching it.
    void forgetDataObject();

    std::int32_t id = 0;
    CmObject* dataObject = nullptr;
    CmIDLinkedList* children = nullptr;
    GTreeEntry* parentEntry = nullptr;  // not counted
    GTree* ownerTree = nullptr;         // set for a root only; not counted
    FString name;
    std::int16_t rowSpan = -1;
    std::uint16_t flags = kNewEntryFlags;
    std::int16_t sortOrder = 0;
};

class GTree : public CmObject {
    CM_DECLARE_CLASS(GTree, CmObject)
public:

    // Tree flags.
    static constexpr std::uint32_t kTakesObjectReference = 0x1;
    static constexpr std::uint32_t kSharesObjectReference = 0x2;
    static constexpr std::uint32_t kSortedTree = 0x4;
    static constexpr std::uint32_t kObservesObjects = 0x8;
    static constexpr std::uint32_t kStoresFilledChildren = 0x10;
    static constexpr std::uint32_t kModified = 0x100;

    // Reference count 1, next id 0, no informer; the root carries name and dataObject.
    explicit GTree(const char* name = nullptr, CmObject* dataObject = nullptr,
                   std::uint32_t treeFlags = 0);
    // Same flags and next id, the same root (a reference of its own); no informer.
    GTree(const GTree& other);
    GTree& operator=(const GTree&) = delete;
    ~GTree() override;

    GTreeEntry* getRoot() const noexcept { return root; }
    std::uint32_t getFlags() const noexcept { return flags; }
    void setFlags(std::uint32_t bits, bool on) noexcept { flags = on ? (flags | bits) : (flags & ~bits); }
    bool isModified() const noexcept { return (flags & kModified) != 0; }
    void setModified(bool on = true) noexcept { setFlags(kModified, on); }
    std::int32_t getNextId() const noexcept { return nextId; }
    void setNextId(std::int32_t value) noexcept { nextId = value; }
    // Counts up and answers the new value.
    std::int32_t takeNextId() noexcept { return ++nextId; }

    GTreeInformer* getInformer() const noexcept { return informer; }
    // Only the informer sets itself here.
    void setInformer(GTreeInformer* newInformer) noexcept { informer = newInformer; }

    // A new root for dataObject (no name); next id 0; modified.
    void setRootObject(CmObject* dataObject);
    // Takes the other tree's root, next id and flags; the other keeps no root. The root
    // is then opened and a deferred change (message 1) posted.
    void takeRoot(GTree* otherTree);

    // For an entry with a data object the informer's text (null without informer),
    // otherwise its name ("" for none).
    const char* getEntryText(const GTreeEntry* entry) const;
    bool collectSelection(CmContainer* container);

    // Structure changes.
    GTreeEntry* addEntry(GTreeEntry* parent, CmObject* dataObject, const char* name = nullptr,
                         std::int32_t index = -1);
    GTreeEntry* addEntry(GTreeEntry* parent, const char* name, std::int32_t index = -1);
    bool insertEntry(GTreeEntry* parent, GTreeEntry* entry, std::int32_t index = -1);
    bool insertObjects(GTreeEntry* parent, CmContainer* objects);
    bool removeEntry(GTreeEntry* entry);
    bool removeEntries(CmContainer* entries);
    bool moveEntry(GTreeEntry* entry, GTreeEntry* newParent);
    bool moveEntries(CmContainer* entries, GTreeEntry* newParent);
    bool canRemoveEntry(GTreeEntry* entry, bool asChild);
    bool canMoveEntry(GTreeEntry* entry, GTreeEntry* target);
    bool canInsert(GTreeEntry* target, CmObject* object);

    bool fillEntry(GTreeEntry* entry);
    virtual bool hasChildren(GTreeEntry* entry, bool foldersOnly);
    bool expandEntry(GTreeEntry* entry, bool open);
    bool markFolder(GTreeEntry* entry, bool on);
    bool reloadEntry(GTreeEntry* entry);
    void unloadRoot();

    // Negative when a sorts before b.
    std::int32_t compareEntries(const GTreeEntry* a, const GTreeEntry* b) const;
    // The texts from the topmost entry below stopAt (or the root) down to entry, joined
    // by separator. False when a text is missing.
    bool getPath(const GTreeEntry* entry, FString& out, char separator,
                 const GTreeEntry* stopAt = nullptr) const;

    // Tree-wide walks (each over one GTreeIterator).
    GTreeEntry* findEntryEqualTo(const CmObject* object);
    GTreeEntry* findParentEntryEqualTo(const CmObject* object);
    GTreeEntry* findEntryByData(const CmObject* object);
    GTreeEntry* findEntryById(std::int32_t entryId);
    bool removeObjectEqualTo(const CmObject* object);
    bool removeObject(const CmObject* object);
    // Adds every entry the predicate accepts; true when at least one was added.
    bool collectEntries(const std::function<bool(GTreeEntry*)>& predicate, CmContainer* container);
    bool containsEqual(const CmObject* object);
    std::int32_t countEntries(std::uint32_t walkFlags);
    GTreeEntry* entryAt(std::int32_t index, std::uint32_t walkFlags);
    CmObject* objectAt(std::int32_t index, std::uint32_t walkFlags);
    std::int32_t indexOfEntry(const GTreeEntry* entry, std::uint32_t walkFlags);
    std::int32_t indexOfObject(const CmObject* object, std::uint32_t walkFlags);
    void fillAll();
    void unloadAll();
    void expandAll(bool open);
    void invalidateRows();
    void resortAll();
    // The reverse of getPath: segments matched against entry texts from the root (or
    // below parent). A later sibling with the same text is never tried.
    GTreeEntry* findEntryByPath(const char* path, char separator, GTreeEntry* parent = nullptr,
                                bool noFill = false);

private:
    friend class GTreeEntry;
    friend class GTreeIterator;

    void attachIterator(GTreeIterator* iterator) noexcept;
    void detachIterator(GTreeIterator* iterator) noexcept;
    // Before child (or, when null, every child of parent) leaves the tree.
    void entriesLeaving(const GTreeEntry* parent, const GTreeEntry* child);
    // Before the root goes: every walk over this tree ends.
    void rootLeaving() noexcept;
    void dropRoot();
    // Removes, takes a reference on entry before, and puts it back on failure.
    bool moveOne(GTreeEntry* entry, GTreeEntry* oldParent, GTreeEntry* newParent);
    void fillBeforeMove(GTreeEntry* newParent);
    // The common parent of a list of entries, each held and its data object listed; null
    // for anything but linked entries of one parent, or, with a move target, for an entry
    // that is the target or lies above it.
    static GTreeEntry* collectSiblings(CmContainer* entries, const GTreeEntry* moveTarget,
                                       std::vector<CmRef<GTreeEntry>>& held,
                                       CmLinkedList& objects);
    static std::int32_t compareWith(GTreeInformer* informer, const GTreeEntry* a,
                                    const GTreeEntry* b);

    std::uint32_t flags = 0;
    std::int32_t nextId = 0;
    GTreeEntry* root = nullptr;
    GTreeInformer* informer = nullptr;  // not counted
    GTreeIterator* iterators = nullptr;  // live walks over this tree
};

// A tree without behaviour of its own; trees stored under this class stay of it.
class GContainerTree : public GTree {
    CM_DECLARE_CLASS(GContainerTree, GTree)
public:
    explicit GContainerTree(const char* name = nullptr, CmObject* dataObject = nullptr,
                            std::uint32_t treeFlags = 0)
        : GTree(name, dataObject, treeFlags) {}
    GContainerTree(const GContainerTree& other) = default;
    ~GContainerTree() override = default;
};
