#include "frame/source/graphed/gtreeiterator.h"

#include <cstring>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/graphed/gtree.h"
#include "frame/source/graphed/gtreeinformer.h"

// ---------------------------------------------------------------------------------------
// GTreeIterator

GTreeIterator::GTreeIterator(GTree* walked, std::uint32_t walkFlags)
    : tree(walked), flags(walkFlags), start(walked ? walked->getRoot() : nullptr),
      startAtChildren(false) {
    branches.reserve(16);
    if (tree) tree->attachIterator(this);
    first();
}

GTreeIterator::GTreeIterator(GTree* walked, GTreeEntry* from, std::uint32_t walkFlags)
    : tree(walked), flags(walkFlags), start(from), startAtChildren(true) {
    branches.reserve(16);
    if (tree) tree->attachIterator(this);
    first();
}

GTreeIterator::~GTreeIterator() {
    if (tree) tree->detachIterator(this);
}

bool GTreeIterator::accepts(const GTreeEntry* entry) const {
    if (!entry) return false;
    if ((flags & kFoldersOnly) && !entry->hasFlag(GTreeEntry::kMayHaveChildren)) return false;
    if ((flags & kObjectsOnly) && !entry->getDataObject()) return false;
    if ((flags & kShownOnly) && tree) {
        GTreeInformer* informer = tree->getInformer();
        if (informer && !informer->showEntry(const_cast<GTreeEntry*>(entry))) return false;
    }
    return true;
}

bool GTreeIterator::opensFor(const GTreeEntry* entry) const {
    return !(flags & kOpenOnly) || entry->hasFlag(GTreeEntry::kOpen);
}

bool GTreeIterator::descendsInto(const GTreeEntry* entry) const {
    if (!(flags & kRecursive) || !entry->hasChildren() || !opensFor(entry)) return false;
    return !(flags & kShownOnly) || accepts(entry);
}

GTreeEntry* GTreeIterator::climbFrom(const GTreeEntry* entry) {
    // A walk that starts at the root covers its subtree only.
    GTreeEntry* following =
        (entry == start && !startAtChildren) ? nullptr : entry->nextSibling();
    while (!following) {
        if (branches.empty()) return nullptr;
        GTreeEntry* up = branches.back();
        branches.pop_back();
        following = (up == start && !startAtChildren) ? nullptr : up->nextSibling();
    }
    return following;
}

GTreeEntry* GTreeIterator::successor(GTreeEntry* entry) {
    if (descendsInto(entry)) {
        branches.push_back(entry);
        return entry->firstChild();
    }
    return climbFrom(entry);
}

GTreeEntry* GTreeIterator::descendToLast(GTreeEntry* entry) {
    while (opensFor(entry) && entry->hasChildren()) {
        branches.push_back(entry);
        entry = entry->lastChild();
    }
    return entry;
}

GTreeEntry* GTreeIterator::predecessor(GTreeEntry* entry) {
    GTreeEntry* before =
        (entry == start && !startAtChildren) ? nullptr : entry->previousSibling();
    if (before) {
        if (before->hasChildren() && (flags & kRecursive) && before != start)
            return descendToLast(before);
        return before;
    }
    if (branches.empty()) return nullptr;
    GTreeEntry* up = branches.back();
    branches.pop_back();
    return up;
}

void GTreeIterator::first() {
    backwards = false;
    branches.clear();
    currentEntry = start ? (startAtChildren ? start->firstChild() : start) : nullptr;
    while (currentEntry && !accepts(currentEntry))
        currentEntry = successor(currentEntry);
}

void GTreeIterator::last() {
    backwards = true;
    branches.clear();
    currentEntry = start ? (startAtChildren ? start->lastChild() : start) : nullptr;
    if (currentEntry && (flags & kRecursive) && opensFor(currentEntry) &&
        currentEntry->hasChildren())
        currentEntry = descendToLast(currentEntry);
    while (currentEntry && !accepts(currentEntry))
        currentEntry = predecessor(currentEntry);
}

GTreeEntry* GTreeIterator::next() {
    backwards = false;
    GTreeEntry* answered = currentEntry;
    if (!answered) return nullptr;
    do {
        currentEntry = successor(currentEntry);
    } while (currentEntry && !accepts(currentEntry));
    return answered;
}

GTreeEntry* GTreeIterator::previous() {
    backwards = true;
    GTreeEntry* answered = currentEntry;
    if (!answered) return nullptr;
    do {
        currentEntry = predecessor(currentEntry);
    } while (currentEntry && !accepts(currentEntry));
    return answered;
}

void GTreeIterator::abandon() noexcept {
    currentEntry = nullptr;
    branches.clear();
    start = nullptr;
}

void GTreeIterator::entriesLeaving(const GTreeEntry* parent, const GTreeEntry* child) {
    // child null: every child of parent leaves (its list is dropped).
    auto leaves = [parent, child](const GTreeEntry* entry) {
        return child ? entry == child : (entry->getParentEntry() == parent && entry->isLinked());
    };
    if (!start) return;
    // A walk whose start leaves has nothing left to walk, now or after first().
    for (const GTreeEntry* up = start; up; up = up->linkedParent()) {
        if (leaves(up)) {
            abandon();
            return;
        }
    }
    if (!currentEntry) return;
    // The branches are the current entry's ancestors below the start, outermost first.
    std::size_t level = 0;
    while (level < branches.size() && !leaves(branches[level]))
        ++level;
    const GTreeEntry* leaving = nullptr;
    if (level < branches.size()) {
        leaving = branches[level];
        branches.resize(level);
    } else if (leaves(currentEntry)) {
        leaving = currentEntry;
    } else {
        return;
    }
    // What leaves is still linked now: go on from its place as if it had been stepped over.
    if (!child) leaving = backwards ? parent->firstChild() : parent->lastChild();
    GTreeEntry* resume = nullptr;
    if (backwards) {
        resume = predecessor(const_cast<GTreeEntry*>(leaving));
        while (resume && !accepts(resume))
            resume = predecessor(resume);
    } else {
        resume = climbFrom(leaving);
        while (resume && !accepts(resume))
            resume = successor(resume);
    }
    currentEntry = resume;
}

// ---------------------------------------------------------------------------------------
// GTree: the tree-wide walks

namespace {

// Texts of path segments match in the program's default compare mode.
bool treePathSegmentMatches(const char* segment, std::int32_t length, const char* text) {
    Krelthorn::String part(segment, length);
    return part.compareChars(text, Krelthorn::kCompareDefault) == 0;
}

}  // namespace

GTreeEntry* GTree::findEntryEqualTo(const CmObject* object) {
    if (!object) return nullptr;
    for (GTreeIterator walk(this, GTreeIterator::kAllEntries); !walk.isDone();) {
        GTreeEntry* entry = walk.next();
        if (entry->getDataObject() && entry->getDataObject()->isEqual(object)) return entry;
    }
    return nullptr;
}

GTreeEntry* GTree::findParentEntryEqualTo(const CmObject* object) {
    GTreeEntry* entry = findEntryEqualTo(object);
    return entry ? entry->linkedParent() : nullptr;
}

GTreeEntry* GTree::findEntryByData(const CmObject* object) {
    if (!object) return nullptr;
    for (GTreeIterator walk(this, GTreeIterator::kAllEntries); !walk.isDone();) {
        GTreeEntry* entry = walk.next();
        if (entry->getDataObject() == object) return entry;
    }
    return nullptr;
}

GTreeEntry* GTree::findEntryById(std::int32_t entryId) {
    for (GTreeIterator walk(this, GTreeIterator::kAllEntries); !walk.isDone();) {
        GTreeEntry* entry = walk.next();
        if (entry->getId() == entryId) return entry;
    }
    return nullptr;
}

bool GTree::removeObjectEqualTo(const CmObject* object) {
    GTreeEntry* entry = findEntryEqualTo(object);
    return entry && removeEntry(entry);
}

bool GTree::removeObject(const CmObject* object) {
    GTreeEntry* entry = findEntryByData(object);
    return entry && removeEntry(entry);
}

bool GTree::collectEntries(const std::function<bool(GTreeEntry*)>& predicate,
                           CmContainer* container) {
    if (!predicate || !container) return false;
    bool added = false;
    for (GTreeIterator walk(this, GTreeIterator::kAllEntries); !walk.isDone();) {
        GTreeEntry* entry = walk.next();
        if (predicate(entry) && container->add(entry)) added = true;
    }
    return added;
}

bool GTree::containsEqual(const CmObject* object) {
    if (!object) return false;
    for (GTreeIterator walk(this, GTreeIterator::kAllObjects); !walk.isDone();) {
        if (walk.next()->getDataObject()->isEqual(object)) return true;
    }
    return false;
}

std::int32_t GTree::countEntries(std::uint32_t walkFlags) {
    std::int32_t count = 0;
    for (GTreeIterator walk(this, walkFlags); !walk.isDone(); walk.next())
        ++count;
    return count;
}

GTreeEntry* GTree::entryAt(std::int32_t index, std::uint32_t walkFlags) {
    if (index < 0) return nullptr;
    for (GTreeIterator walk(this, walkFlags); !walk.isDone(); --index) {
        GTreeEntry* entry = walk.next();
        if (index == 0) return entry;
    }
    return nullptr;
}

CmObject* GTree::objectAt(std::int32_t index, std::uint32_t walkFlags) {
    GTreeEntry* entry = entryAt(index, walkFlags);
    return entry ? entry->getDataObject() : nullptr;
}

std::int32_t GTree::indexOfEntry(const GTreeEntry* entry, std::uint32_t walkFlags) {
    if (!entry) return -1;
    std::int32_t index = 0;
    for (GTreeIterator walk(this, walkFlags); !walk.isDone(); ++index) {
        if (walk.next() == entry) return index;
    }
    return -1;
}

std::int32_t GTree::indexOfObject(const CmObject* object, std::uint32_t walkFlags) {
    if (!object) return -1;
    std::int32_t index = 0;
    for (GTreeIterator walk(this, walkFlags); !walk.isDone(); ++index) {
        if (walk.next()->getDataObject() == object) return index;
    }
    return -1;
}

// The walks that change the tree act on the current entry's children before stepping on.

void GTree::fillAll() {
    for (GTreeIterator walk(this, GTreeIterator::kAllEntries); !walk.isDone(); walk.next())
        fillEntry(walk.current());
}

void GTree::unloadAll() {
    for (GTreeIterator walk(this, GTreeIterator::kAllEntries); !walk.isDone(); walk.next()) {
        GTreeEntry* entry = walk.current();
        entry->setRowSpan(-1);
        if (entry->hasFlag(GTreeEntry::kFilled)) {
            entry->unloadChildren();
            entry->setFlags(GTreeEntry::kOpen, false);
        }
    }
}

void GTree::expandAll(bool open) {
    for (GTreeIterator walk(this, GTreeIterator::kAllEntries); !walk.isDone(); walk.next()) {
        GTreeEntry* entry = walk.current();
        bool opens = false;
        if (open) {
            opens = entry->hasChildren() || (fillEntry(entry) && entry->hasChildren());
            if (!opens) continue;  // nothing to show: left as it is
        } else if (entry == root) {
            continue;
        }
        if (entry->hasFlag(GTreeEntry::kOpen) != opens) {
            entry->setFlags(GTreeEntry::kOpen, opens);
            entry->invalidateRow();
        }
    }
}

void GTree::invalidateRows() {
    for (GTreeIterator walk(this, GTreeIterator::kAllObjects); !walk.isDone();)
        walk.next()->invalidateRow();
}

void GTree::resortAll() {
    if (!root) return;
    std::vector<CmRef<GTreeEntry>> entries;
    for (GTreeIterator walk(this, GTreeIterator::kAllEntries); !walk.isDone();)
        entries.push_back(CmRef<GTreeEntry>::share(walk.next()));
    const std::int16_t order = root->getSortOrder();
    for (CmRef<GTreeEntry>& entry : entries) {
        if (entry.get() != root) entry->setSortOrder(order);
    }
    for (CmRef<GTreeEntry>& entry : entries)
        entry->sortChildren(this);
}

GTreeEntry* GTree::findEntryByPath(const char* path, char separator, GTreeEntry* parent,
                                   bool noFill) {
    if (!path || !*path) return nullptr;
    const char* segment = path;
    for (;;) {
        const char* end = separator ? std::strchr(segment, separator) : nullptr;
        const auto length =
            static_cast<std::int32_t>(end ? end - segment : std::strlen(segment));
        GTreeEntry* found = nullptr;
        if (!parent) {
            const char* rootText = getEntryText(root);
            if (rootText && treePathSegmentMatches(segment, length, rootText)) found = root;
        } else {
            if (!noFill) fillEntry(parent);
            // Only the first child of that text is tried, never a later one.
            for (GTreeIterator walk(this, parent, 0x1); !walk.isDone();) {
                GTreeEntry* child = walk.next();
                const char* text = getEntryText(child);
                if (text && treePathSegmentMatches(segment, length, text)) {
                    found = child;
                    break;
                }
            }
        }
        if (!found || !end) return found;
        segment = end + 1;
        // A path that ends with a separator names nothing.
        if (!*segment) return nullptr;
        parent = found;
    }
}
