#pragma once
// GTreeIterator: a depth-first walk over the entries of a GTree, forwards and backwards,
// with a filter. Made on the stack or the heap by whoever walks; the usual loop is
//     GTreeIterator it(tree, flags); while (!it.isDone()) use(it.next());
//
// The walk keeps no per-entry state: each step looks at the current entry, its siblings,
// its first or last child and the stack of entered branches. The tree tells its live
// iterators when entries leave it (removed, moved away, unloaded, a new root), and a walk
// standing in what leaves goes on with what follows it (backwards: what precedes it).
// A walk over a tree that is destroyed ends.
//
// Threading: UI thread only, like the tree.

#include <cstdint>
#include <vector>

class GTree;
class GTreeEntry;

class GTreeIterator {
public:
    // Filter flags.
    static constexpr std::uint32_t kFoldersOnly = 0x2;   // entry flag 0x200
    static constexpr std::uint32_t kObjectsOnly = 0x4;   // entries with a data object
    static constexpr std::uint32_t kRecursive = 0x8;     // descend into children
    static constexpr std::uint32_t kOpenOnly = 0x10;     // descend only into open entries
    static constexpr std::uint32_t kShownOnly = 0x20;    // the informer's showEntry; prunes
    // Every entry from the root, closed branches too (the tree-wide walks).
    static constexpr std::uint32_t kAllEntries = 0x9;
    static constexpr std::uint32_t kAllObjects = 0xC;

    // From the root, the root included.
    GTreeIterator(GTree* tree, std::uint32_t flags);
    // Over start's descendants, start excluded.
    GTreeIterator(GTree* tree, GTreeEntry* start, std::uint32_t flags);
    GTreeIterator(const GTreeIterator&) = delete;
    GTreeIterator& operator=(const GTreeIterator&) = delete;
    ~GTreeIterator();

    void first();
    void last();
    // The current entry (null when done); then moves to the next accepted entry.
    GTreeEntry* next();
    // The current entry; then moves to the previous accepted entry.
    GTreeEntry* previous();
    bool isDone() const noexcept { return currentEntry == nullptr; }
    GTreeEntry* current() const noexcept { return currentEntry; }
    // Entered branches: 0 for the start (or its children), 1 below them, and so on.
    std::int32_t depth() const noexcept { return static_cast<std::int32_t>(branches.size()); }
    bool accepts(const GTreeEntry* entry) const;

    GTree* getTree() const noexcept { return tree; }
    std::uint32_t getFlags() const noexcept { return flags; }

private:
    friend class GTree;

    GTreeEntry* successor(GTreeEntry* entry);
    // The next sibling of entry or of the nearest entered branch; pops what it climbs.
    GTreeEntry* climbFrom(const GTreeEntry* entry);
    GTreeEntry* predecessor(GTreeEntry* entry);
    GTreeEntry* descendToLast(GTreeEntry* entry);
    bool descendsInto(const GTreeEntry* entry) const;
    bool opensFor(const GTreeEntry* entry) const;

    // Called by the tree before child (or every child of parent, when null) leaves it.
    void entriesLeaving(const GTreeEntry* parent, const GTreeEntry* child);
    // The walk ends and cannot be started again (its start left the tree).
    void abandon() noexcept;

    GTreeEntry* currentEntry = nullptr;
    GTree* tree;
    std::uint32_t flags;
    std::vector<GTreeEntry*> branches;
    GTreeEntry* start = nullptr;
    bool startAtChildren;
    bool backwards = false;  // the direction of the last step, for repositioning
    GTreeIterator* nextOfTree = nullptr;
};
