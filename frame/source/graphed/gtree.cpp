#include "frame/source/graphed/gtree.h"

#include <algorithm>
#include <vector>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/graphed/gtreeinformer.h"
#include "frame/source/graphed/gtreeiterator.h"

CmClassRecord GTreeEntry::classRecord(
    "GTreeEntry", &CmIDLink::classRecord, []() -> CmObject* { return new GTreeEntry; },
    static_cast<std::uint16_t>(sizeof(GTreeEntry)), 3);
CmClassRecord GTree::classRecord(
    "GTree", &CmObject::classRecord, []() -> CmObject* { return new GTree; },
    static_cast<std::uint16_t>(sizeof(GTree)), 2);
CM_DEFINE_CLASS(GContainerTree, GTree);

namespace {

// Holds a reference on an entry across calls that may release it (informer answers,
// removals), so that the pointer stays valid until the holder goes.
using GTreeEntryHold = CmRef<GTreeEntry>;

GTreeEntryHold holdTreeEntry(GTreeEntry* entry) { return GTreeEntryHold::share(entry); }

std::int32_t treeCompareSign(std::int32_t value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// Whether the informer lets entry (and, as children, everything below it) go.
bool treeInformerAllowsRemoval(GTreeInformer* informer, GTreeEntry* entry, bool asChild) {
    if (entry->getDataObject() && !informer->canRemove(entry->getDataObject(), asChild))
        return false;
    for (GTreeEntry* child = entry->firstChild(); child; child = child->nextSibling()) {
        if (!treeInformerAllowsRemoval(informer, child, true)) return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// GTreeEntry

GTreeEntry::GTreeEntry() noexcept = default;

GTreeEntry::GTreeEntry(GTree* tree, const char* text, GTreeEntry* parent, CmObject* object)
    : dataObject(object), parentEntry(parent), ownerTree(parent ? nullptr : tree) {
    if (text && *text) name.assignChars(text);
    if (tree) {
        const std::uint32_t treeFlags = tree->getFlags();
        if (treeFlags & GTree::kSortedTree) flags |= kSorted;
        if (treeFlags & GTree::kObservesObjects) flags |= kObserves;
        if (treeFlags & GTree::kStoresFilledChildren) flags |= kStoresFilled;
        if (object && (treeFlags & (GTree::kTakesObjectReference | GTree::kSharesObjectReference)))
            flags |= kOwnsObject;
        if (object && (treeFlags & GTree::kSharesObjectReference)) object->addRefCount();
    }
    if (object && hasFlag(kObserves)) object->addDependent(this);
}

GTreeEntry::GTreeEntry(const GTreeEntry& other)
    : CmIDLink(),  // the clone is in no list, so it keeps no sibling links either
      dataObject(other.dataObject),
      children(other.children),
      parentEntry(other.parentEntry),
      name(other.name),
      flags(other.flags) {
    // A clone of a root is no root of that tree: the tree only knows its own.
    if (dataObject && hasFlag(kOwnsObject)) dataObject->addRefCount();
    if (children) children->addRefCount();
    if (dataObject && hasFlag(kObserves)) dataObject->addDependent(this);
}

GTreeEntry::~GTreeEntry() {
    if (dataObject && hasFlag(kObserves)) dataObject->removeDependent(this);
    if (children && children->getRefCount() == 1) {
        // Children that someone else still holds must not keep a pointer to this entry.
        for (GTreeEntry* child = firstChild(); child; child = child->nextSibling()) {
            if (child->parentEntry == this) child->parentEntry = nullptr;
        }
    }
    releaseChildrenList();
    if (dataObject && hasFlag(kOwnsObject)) dataObject->releaseCount();
}

std::int32_t GTreeEntry::getSortColumn() const noexcept {
    return (sortOrder < 0 ? -static_cast<std::int32_t>(sortOrder) : sortOrder) - 1;
}

const char* GTreeEntry::getName() const noexcept {
    return dataObject ? nullptr : name.getText();
}

bool GTreeEntry::setName(const char* text) {
    if (dataObject) return false;
    if (!text || !*text) {
        name = FString();
        return true;
    }
    return name.assignChars(text);
}

CmObject* GTreeEntry::getParent() const noexcept {
    if (parentEntry) return parentEntry;
    return ownerTree;
}

GTree* GTreeEntry::getTree() const noexcept {
    const GTreeEntry* entry = this;
    while (entry->parentEntry) {
        // Above an entry taken out of its list lies nothing that is sure to exist.
        if (!entry->isLinked()) return nullptr;
        entry = entry->parentEntry;
    }
    return entry->ownerTree;
}

std::int32_t GTreeEntry::getDepth() const noexcept {
    std::int32_t depth = 0;
    for (const GTreeEntry* up = linkedParent(); up; up = up->linkedParent())
        ++depth;
    return depth;
}

GTreeEntry* GTreeEntry::firstChild() const noexcept {
    return children ? static_cast<GTreeEntry*>(children->getHead()) : nullptr;
}

GTreeEntry* GTreeEntry::lastChild() const noexcept {
    return children ? static_cast<GTreeEntry*>(children->getTail()) : nullptr;
}

GTreeEntry* GTreeEntry::childAt(std::int32_t index) const noexcept {
    return children ? static_cast<GTreeEntry*>(children->at(index)) : nullptr;
}

bool GTreeEntry::holdsChild(const GTreeEntry* child) const noexcept {
    return child && children && child->isLinked() && child->parentEntry == this;
}

std::int32_t GTreeEntry::countChildren(bool recursive) const {
    std::int32_t count = 0;
    for (GTreeEntry* child = firstChild(); child; child = child->nextSibling()) {
        ++count;
        if (recursive && child->hasChildren()) count += child->countChildren(true);
    }
    return count;
}

std::int32_t GTreeEntry::countObjectChildren(bool recursive) const {
    std::int32_t count = 0;
    for (GTreeEntry* child = firstChild(); child; child = child->nextSibling()) {
        if (child->dataObject) ++count;
        if (recursive && child->hasChildren()) count += child->countObjectChildren(true);
    }
    return count;
}

std::int32_t GTreeEntry::countFolderChildren(bool recursive) const {
    std::int32_t count = 0;
    for (GTreeEntry* child = firstChild(); child; child = child->nextSibling()) {
        if (child->hasFlag(kMayHaveChildren)) ++count;
        if (recursive && child->hasChildren()) count += child->countFolderChildren(true);
    }
    return count;
}

bool GTreeEntry::containsEqual(const CmObject* object, bool recursive) const {
    if (!object) return false;
    for (GTreeEntry* child = firstChild(); child; child = child->nextSibling()) {
        if (child->dataObject && child->dataObject->isEqual(object)) return true;
        if (recursive && child->hasChildren() && child->containsEqual(object, true)) return true;
    }
    return false;
}

bool GTreeEntry::isAncestorOf(const GTreeEntry* entry, bool recursive) const noexcept {
    if (!entry) return false;
    for (const GTreeEntry* up = entry->linkedParent(); up; up = up->linkedParent()) {
        if (up == this) return true;
        if (!recursive) return false;
    }
    return false;
}

GTreeEntry* GTreeEntry::findChildByObject(const CmObject* object) const noexcept {
    if (!object) return nullptr;
    for (GTreeEntry* child = firstChild(); child; child = child->nextSibling()) {
        if (child->dataObject == object) return child;
    }
    return nullptr;
}

CmIDLinkedList& GTreeEntry::makeChildren() {
    if (!children) {
        children = new CmIDLinkedList;
        children->setOwnership(kCmOwning);
    }
    return *children;
}

void GTreeEntry::releaseChildrenList() {
    if (CmIDLinkedList* list = children) {
        children = nullptr;
        list->releaseCount();
    }
}

bool GTreeEntry::linkChild(GTree* tree, GTreeEntry* child, std::int32_t index, bool giveSorted) {
    CmIDLinkedList& list = makeChildren();
    bool linked = false;
    if (index >= 0) {
        linked = list.insertAt(index, child);
    } else if (hasFlag(kSorted)) {
        if (giveSorted) child->setFlags(kSorted, true);
        linked = insertSorted(tree, child);
    } else {
        linked = list.append(child);
    }
    if (!linked && list.isEmpty()) releaseChildrenList();
    return linked;
}

GTreeEntry* GTreeEntry::addChild(GTree* tree, const char* text, CmObject* object,
                                 std::int32_t index) {
    if (!tree) return nullptr;
    auto* entry = new GTreeEntry(tree, text, this, object);
    entry->id = tree->takeNextId();
    GTreeInformer* informer = tree->getInformer();
    if (informer && object && !informer->hasSubEntries(object, this))
        entry->setFlags(kMayHaveChildren, false);
    if (!linkChild(tree, entry, index, true)) {
        entry->releaseCount();
        return nullptr;
    }
    tree->setModified();
    invalidateRow();
    return entry;
}

bool GTreeEntry::insertChild(GTree* tree, GTreeEntry* entry, std::int32_t index) {
    // A root stays a root, and an entry never goes below itself: either would leave
    // an entry reachable from itself.
    if (!entry || entry->ownerTree || entry->isLinked()) return false;
    for (const GTreeEntry* up = this; up; up = up->linkedParent()) {
        if (up == entry) return false;
    }
    // The parent is set first: a sorted insertion compares by the parent's sort order.
    GTreeEntry* oldParent = entry->parentEntry;
    entry->parentEntry = this;
    if (!linkChild(tree, entry, index, false)) {
        entry->parentEntry = oldParent;
        return false;
    }
    invalidateRow();
    return true;
}

bool GTreeEntry::insertSorted(GTree* tree, GTreeEntry* child) {
    if (!child || child->isLinked()) return false;
    CmIDLinkedList& list = makeChildren();
    GTreeInformer* informer = tree ? tree->getInformer() : nullptr;
    // Without an informer an unnamed object entry has nothing to be compared by.
    if ((!informer && child->dataObject && child->name.length() == 0) || list.isEmpty())
        return list.append(child);
    GTreeEntry* last = lastChild();
    if (GTree::compareWith(informer, last, child) <= 0) return list.append(child);
    GTreeEntry* first = firstChild();
    if (GTree::compareWith(informer, child, first) <= 0) return list.prepend(child);
    // Behind the last sibling not greater than the child: equal siblings keep their order.
    for (GTreeEntry* sibling = last->previousSibling(); sibling;
         sibling = sibling->previousSibling()) {
        if (GTree::compareWith(informer, sibling, child) <= 0)
            return list.insertAfter(sibling, child);
    }
    return list.insertAfter(first, child);
}

bool GTreeEntry::removeChild(GTreeEntry* child) {
    if (!children || !child) return false;
    GTree* tree = getTree();
    if (!holdsChild(child)) {
        // An observed entry may already have left while its object was reported
        // destroyed; that removal is done.
        return tree && (tree->getFlags() & GTree::kObservesObjects) && child->parentEntry == this;
    }
    if (tree) tree->entriesLeaving(this, child);
    if (!children->unlink(child)) return false;
    if (children->isEmpty()) releaseChildrenList();
    invalidateRow();
    return true;
}

void GTreeEntry::sortChildren(GTree* tree) {
    if (!hasChildren() || !hasFlag(kSorted)) return;
    const std::int32_t count = children->getCount();
    if (count > 1) {
        std::vector<GTreeEntry*> items;
        items.reserve(static_cast<std::size_t>(count));
        for (GTreeEntry* child = firstChild(); child; child = child->nextSibling())
            items.push_back(child);
        // Taken out and put back without touching their references.
        children->setOwnership(kCmReferencesOnly);
        children->removeAll();
        GTreeInformer* informer = tree ? tree->getInformer() : nullptr;
        if (count <= kInsertionSortLimit) {
            for (GTreeEntry* item : items) {
                if (!insertSorted(tree, item)) children->append(item);
            }
        } else {
            // A merge sort: it stays inside the array whatever order an informer's
            // compare describes, as long as it answers alike for the same pair.
            std::stable_sort(items.begin(), items.end(),
                             [informer](const GTreeEntry* a, const GTreeEntry* b) {
                                 return GTree::compareWith(informer, a, b) < 0;
                             });
            for (GTreeEntry* item : items)
                children->append(item);
        }
        children->setOwnership(kCmOwning);
    }
    invalidateRow();
}

void GTreeEntry::resortChild(GTree* tree, GTreeEntry* child) {
    if (!hasFlag(kSorted) || !hasChildren() || !holdsChild(child)) return;
    children->setOwnership(kCmReferencesOnly);
    children->unlink(child);
    children->setOwnership(kCmOwning);
    if (!insertSorted(tree, child)) children->append(child);
    invalidateRow();
}

void GTreeEntry::reverseOrder() {
    if (!hasChildren() || !hasFlag(kSorted)) return;
    sortOrder = static_cast<std::int16_t>(-sortOrder);
    std::vector<GTreeEntry*> items;
    items.reserve(static_cast<std::size_t>(children->getCount()));
    for (GTreeEntry* child = firstChild(); child; child = child->nextSibling())
        items.push_back(child);
    children->setOwnership(kCmReferencesOnly);
    children->removeAll();
    for (GTreeEntry* item : items)
        children->prepend(item);
    children->setOwnership(kCmOwning);
    invalidateRow();
}

void GTreeEntry::unloadChildren() {
    setFlags(kFilled, false);
    invalidateRow();
    if (!children) return;
    if (GTree* tree = getTree()) tree->entriesLeaving(this, nullptr);
    releaseChildrenList();
}

void GTreeEntry::invalidateRow() noexcept {
    for (GTreeEntry* entry = this; entry; entry = entry->linkedParent())
        entry->rowSpan = -1;
}

bool GTreeEntry::isEqual(const CmObject* other) const {
    if (other == this) return true;
    if (!other) return false;
    if (!other->isA("GTreeEntry")) return dataObject && dataObject->isEqual(other);
    const auto* entry = static_cast<const GTreeEntry*>(other);
    if ((dataObject == nullptr) != (entry->dataObject == nullptr)) return false;
    if (hasChildren() && countChildren(false) != entry->countChildren(false)) return false;
    return dataObject && dataObject->isEqual(entry->dataObject);
}

void GTreeEntry::forgetDataObject() {
    // The object is inside its destructor: its reference dies with it, and releasing
    // it here would destroy it a second time.
    CmObject* old = dataObject;
    dataObject = nullptr;
    setFlags(kOwnsObject, false);
    if (hasFlag(kObserves)) old->removeDependent(this);
}

void GTreeEntry::update(CmObject* changedObject, std::int32_t message) {
    if (!changedObject || changedObject != dataObject) return;
    GTree* tree = getTree();
    GTreeInformer* informer = tree ? tree->getInformer() : nullptr;
    const bool reported =
        informer && (tree->getFlags() & GTree::kObservesObjects) != 0;
    if (message == kCmDestroyed) {
        // Whatever else happens, the entry must not touch the object again.
        GTreeEntry* parent = linkedParent();
        forgetDataObject();
        if (!reported || !parent) return;
        GTreeEntryHold keepParent = holdTreeEntry(parent);
        parent->removeChild(this);  // may destroy this entry
        informer->updateEntry(parent, true, true);
        return;
    }
    if (reported) informer->updateEntry(dataObject, true, true);
}

// ---------------------------------------------------------------------------------------
// GTree

GTree::GTree(const char* name, CmObject* dataObject, std::uint32_t treeFlags)
    : flags(treeFlags) {
    root = new GTreeEntry(this, name, nullptr, dataObject);
}

GTree::GTree(const GTree& other)
    : CmObject(other), flags(other.flags), nextId(other.nextId), root(other.root) {
    if (root) root->addRefCount();
}

GTree::~GTree() {
    while (GTreeIterator* iterator = iterators) {
        iterators = iterator->nextOfTree;
        iterator->nextOfTree = nullptr;
        iterator->abandon();
        iterator->tree = nullptr;
    }
    dropRoot();
}

void GTree::attachIterator(GTreeIterator* iterator) noexcept {
    iterator->nextOfTree = iterators;
    iterators = iterator;
}

void GTree::detachIterator(GTreeIterator* iterator) noexcept {
    for (GTreeIterator** link = &iterators; *link; link = &(*link)->nextOfTree) {
        if (*link == iterator) {
            *link = iterator->nextOfTree;
            iterator->nextOfTree = nullptr;
            return;
        }
    }
}

void GTree::entriesLeaving(const GTreeEntry* parent, const GTreeEntry* child) {
    for (GTreeIterator* iterator = iterators; iterator; iterator = iterator->nextOfTree)
        iterator->entriesLeaving(parent, child);
}

void GTree::rootLeaving() noexcept {
    for (GTreeIterator* iterator = iterators; iterator; iterator = iterator->nextOfTree)
        iterator->abandon();
}

void GTree::dropRoot() {
    rootLeaving();
    GTreeEntry* old = root;
    if (!old) return;
    root = nullptr;
    // A clone may still hold the root; it must not point at a tree that is gone.
    if (old->ownerTree == this) old->ownerTree = nullptr;
    old->releaseCount();
}

void GTree::setRootObject(CmObject* dataObject) {
    dropRoot();
    nextId = 0;
    root = new GTreeEntry(this, nullptr, nullptr, dataObject);
    setModified();
}

void GTree::takeRoot(GTree* otherTree) {
    if (!otherTree || otherTree == this) return;
    otherTree->rootLeaving();
    dropRoot();
    root = otherTree->root;
    otherTree->root = nullptr;
    nextId = otherTree->nextId;
    flags = otherTree->flags;
    if (root) {
        root->ownerTree = this;
        expandEntry(root, true);
    }
    deferUpdate(kCmChanged);
}

const char* GTree::getEntryText(const GTreeEntry* entry) const {
    if (!entry) return nullptr;
    if (entry->dataObject) return informer ? informer->getText(entry->dataObject) : nullptr;
    return entry->name.getText();
}

bool GTree::collectSelection(CmContainer* container) {
    if (!informer || !container) return false;
    return informer->collectSelection(container, false, nullptr);
}

GTreeEntry* GTree::addEntry(GTreeEntry* parent, CmObject* dataObject, const char* name,
                            std::int32_t index) {
    return parent ? parent->addChild(this, name, dataObject, index) : nullptr;
}

GTreeEntry* GTree::addEntry(GTreeEntry* parent, const char* name, std::int32_t index) {
    return addEntry(parent, static_cast<CmObject*>(nullptr), name, index);
}

bool GTree::insertEntry(GTreeEntry* parent, GTreeEntry* entry, std::int32_t index) {
    if (!parent || !entry) return false;
    if (informer && entry->dataObject && !informer->hasSubEntries(entry->dataObject, parent))
        entry->setFlags(GTreeEntry::kMayHaveChildren, false);
    return parent->insertChild(this, entry, index);
}

bool GTree::insertObjects(GTreeEntry* parent, CmContainer* objects) {
    if (!informer || !parent || !parent->dataObject || !objects) return false;
    if (!informer->acceptSubObjects(objects, parent) || objects->isEmpty()) return false;
    GTreeEntryHold keepParent = holdTreeEntry(parent);
    for (auto walk = objects->newIterator(); !walk->isDone();)
        parent->addChild(this, nullptr, walk->next(), -1);
    return true;
}

bool GTree::removeEntry(GTreeEntry* entry) {
    if (!entry || !entry->parentEntry) return false;
    // An entry already taken out has nothing left to remove (and its parent pointer
    // may be stale); an observed tree counts that as done, as removeChild does.
    if (!entry->isLinked()) return (flags & kObservesObjects) != 0;
    GTreeEntry* parent = entry->parentEntry;
    GTreeEntryHold keepEntry = holdTreeEntry(entry);
    if (informer && entry->dataObject && parent->dataObject) {
        CmLinkedList objects;
        objects.add(entry->dataObject);
        if (!informer->removeObjects(&objects, parent->dataObject)) return false;
    } else {
        setModified();
    }
    return parent->removeChild(entry);
}

GTreeEntry* GTree::collectSiblings(CmContainer* entries, const GTreeEntry* moveTarget,
                                   std::vector<CmRef<GTreeEntry>>& held, CmLinkedList& objects) {
    GTreeEntry* parent = nullptr;
    for (auto walk = entries->newIterator(); !walk->isDone();) {
        CmObject* item = walk->next();
        if (!item || !item->isA("GTreeEntry")) return nullptr;
        auto* entry = static_cast<GTreeEntry*>(item);
        if (!entry->parentEntry || !entry->isLinked()) return nullptr;
        if (!parent) parent = entry->parentEntry;
        if (entry->parentEntry != parent) return nullptr;
        if (moveTarget && (entry == moveTarget || entry->isAncestorOf(moveTarget, true)))
            return nullptr;
        // Held, so that an entry listed twice is still there to be refused the second time.
        held.push_back(holdTreeEntry(entry));
        if (entry->dataObject) objects.add(entry->dataObject);
    }
    return parent;
}

bool GTree::removeEntries(CmContainer* entries) {
    if (!entries || entries->isEmpty()) return false;
    std::vector<GTreeEntryHold> held;
    CmLinkedList objects;
    GTreeEntry* parent = collectSiblings(entries, nullptr, held, objects);
    if (!parent) return false;
    if (informer) {
        if (!parent->dataObject)
            setModified();
        else if (!informer->removeObjects(&objects, parent->dataObject))
            return false;
    } else {
        setModified();
    }
    GTreeEntryHold keepParent = holdTreeEntry(parent);
    for (GTreeEntryHold& entry : held)
        parent->removeChild(entry.get());
    return true;
}

void GTree::fillBeforeMove(GTreeEntry* newParent) {
    if (newParent->hasFlag(GTreeEntry::kMayHaveChildren) && !newParent->hasFlag(GTreeEntry::kFilled))
        fillEntry(newParent);
}

bool GTree::moveOne(GTreeEntry* entry, GTreeEntry* oldParent, GTreeEntry* newParent) {
    GTreeEntryHold hold = holdTreeEntry(entry);
    if (!oldParent->removeChild(entry)) return false;
    if (newParent->insertChild(this, entry, -1)) {
        (void)hold.detach();  // the new parent's list took it over
        return true;
    }
    if (oldParent->insertChild(this, entry, -1)) (void)hold.detach();
    return false;
}

bool GTree::moveEntry(GTreeEntry* entry, GTreeEntry* newParent) {
    if (!entry || !newParent || !entry->parentEntry || !entry->isLinked()) return false;
    // Below itself the entry would become its own ancestor and drop out of the tree.
    if (newParent == entry || entry->isAncestorOf(newParent, true)) return false;
    GTreeEntry* oldParent = entry->parentEntry;
    GTreeEntryHold keepEntry = holdTreeEntry(entry);
    GTreeEntryHold keepOld = holdTreeEntry(oldParent);
    GTreeEntryHold keepNew = holdTreeEntry(newParent);
    if (informer && entry->dataObject && oldParent->dataObject && newParent->dataObject) {
        fillBeforeMove(newParent);
        CmLinkedList objects;
        objects.add(entry->dataObject);
        if (!informer->moveObjects(&objects, oldParent->dataObject, newParent->dataObject))
            return false;
    }
    if (!moveOne(entry, oldParent, newParent)) return false;
    setModified();
    return true;
}

bool GTree::moveEntries(CmContainer* entries, GTreeEntry* newParent) {
    if (!entries || !newParent || entries->isEmpty()) return false;
    std::vector<GTreeEntryHold> held;
    CmLinkedList objects;
    GTreeEntry* parent = collectSiblings(entries, newParent, held, objects);
    if (!parent) return false;
    GTreeEntryHold keepOld = holdTreeEntry(parent);
    GTreeEntryHold keepNew = holdTreeEntry(newParent);
    if (informer && parent->dataObject && newParent->dataObject) {
        fillBeforeMove(newParent);
        if (!informer->moveObjects(&objects, parent->dataObject, newParent->dataObject))
            return false;
        if (flags & kObservesObjects) {
            setModified();
            return true;
        }
        if (parent->hasFlag(GTreeEntry::kFilled) && newParent->hasFlag(GTreeEntry::kFilled)) {
            // Decided before either reload, which may drop the other entry.
            const bool reloadNew = !parent->isAncestorOf(newParent, true);
            const bool reloadOld = !newParent->isAncestorOf(parent, true);
            if (reloadNew) informer->updateEntry(newParent, false, true);
            if (reloadOld && informer) informer->updateEntry(parent, false, true);
            return true;
        }
    }
    for (GTreeEntryHold& entry : held)
        moveOne(entry.get(), parent, newParent);
    setModified();
    return true;
}

bool GTree::canRemoveEntry(GTreeEntry* entry, bool asChild) {
    if (!entry || !entry->parentEntry || !entry->hasFlag(GTreeEntry::kRemovable)) return false;
    if (!informer) return true;
    return treeInformerAllowsRemoval(informer, entry, asChild);
}

bool GTree::canMoveEntry(GTreeEntry* entry, GTreeEntry* target) {
    if (!entry || !target || !entry->parentEntry) return false;
    if (target == entry || target == entry->parentEntry) return false;
    if (!entry->hasFlag(GTreeEntry::kRemovable) || !target->hasFlag(GTreeEntry::kAcceptsChildren))
        return false;
    if (informer) {
        if (informer->getFlags() & GTreeInformer::kNoMoves) return false;
        CmObject* moved = entry->dataObject ? entry->dataObject : entry;
        CmObject* into = target->dataObject ? target->dataObject : target;
        if (!informer->canInsert(moved, into)) return false;
    }
    return !entry->isAncestorOf(target, true);
}

bool GTree::canInsert(GTreeEntry* target, CmObject* object) {
    if (!target || !target->hasFlag(GTreeEntry::kAcceptsChildren)) return false;
    if (!informer) return true;
    return informer->canInsert(object, target->dataObject ? target->dataObject : target);
}

bool GTree::fillEntry(GTreeEntry* entry) {
    if (!informer || !entry || !entry->hasFlag(GTreeEntry::kMayHaveChildren) ||
        !entry->dataObject || entry->hasChildren())
        return false;
    // Filled before and nothing came: not asked again until reloaded or unloaded.
    if (entry->hasFlag(GTreeEntry::kFilled)) return true;
    CmLinkedList objects;
    std::int32_t fillFlags = 0;
    if (!informer->getSubEntries(entry, &objects, fillFlags)) {
        objects.removeAll();
        if (!informer->getSubObjects(entry->dataObject, &objects, fillFlags)) return false;
    }
    entry->setFlags(GTreeEntry::kFilled, true);
    bool sorted = (flags & kSortedTree) != 0;
    if (fillFlags & 0x1) sorted = !sorted;
    const bool finalOrder = (fillFlags & 0x2) != 0;
    if (!objects.isEmpty()) {
        GTreeEntryHold keepEntry = holdTreeEntry(entry);
        entry->setFlags(GTreeEntry::kSorted, finalOrder ? false : sorted);
        for (auto walk = objects.newIterator(); !walk->isDone();)
            entry->addChild(this, nullptr, walk->next(), -1);
        if (finalOrder) entry->setFlags(GTreeEntry::kSorted, sorted);
    } else {
        entry->setFlags(GTreeEntry::kSorted, sorted);
    }
    return true;
}

bool GTree::hasChildren(GTreeEntry* entry, bool foldersOnly) {
    if (!entry) return false;
    if (!entry->hasChildren()) {
        if (informer && entry->dataObject) {
            const std::int32_t count = informer->countSubObjects(entry->dataObject, foldersOnly);
            if (count >= 0) return count != 0;
        }
        if (!fillEntry(entry)) return false;
    }
    if (!foldersOnly) return entry->hasChildren();
    for (GTreeEntry* child = entry->firstChild(); child; child = child->nextSibling()) {
        if (child->hasFlag(GTreeEntry::kMayHaveChildren)) return true;
    }
    return false;
}

bool GTree::expandEntry(GTreeEntry* entry, bool open) {
    if (!entry) return false;
    if (open && !entry->hasChildren()) {
        if (!fillEntry(entry) || !entry->hasChildren()) return false;
    }
    if (entry->hasFlag(GTreeEntry::kOpen) != open) entry->invalidateRow();
    entry->setFlags(GTreeEntry::kOpen, open);
    return true;
}

bool GTree::markFolder(GTreeEntry* entry, bool on) {
    if (!entry) return true;
    if (on) {
        fillEntry(entry);
        entry->setFlags(GTreeEntry::kFolderMark, true);
    } else {
        entry->setFlags(GTreeEntry::kFolderMark, false);
    }
    return true;
}

bool GTree::reloadEntry(GTreeEntry* entry) {
    if (!entry || !entry->hasFlag(GTreeEntry::kMayHaveChildren)) return true;
    GTreeEntryHold keepEntry = holdTreeEntry(entry);
    entry->unloadChildren();
    if (!entry->hasFlag(GTreeEntry::kOpen)) {
        fillEntry(entry);
        return true;
    }
    entry->setFlags(GTreeEntry::kOpen, false);
    fillEntry(entry);
    if (entry->hasChildren()) expandEntry(entry, true);
    if (entry->hasFlag(GTreeEntry::kSorted)) entry->sortChildren(this);
    return true;
}

void GTree::unloadRoot() {
    if (root) root->unloadChildren();
    setModified();
}

std::int32_t GTree::compareWith(GTreeInformer* informer, const GTreeEntry* a,
                                const GTreeEntry* b) {
    const GTreeEntry* parent = a->parentEntry;
    const bool descending = parent && parent->sortOrder < 0;
    if (informer && a->dataObject && b->dataObject) {
        const std::int32_t order = treeCompareSign(
            informer->compare(const_cast<GTreeEntry*>(a), const_cast<GTreeEntry*>(b)));
        return descending ? -order : order;
    }
    // Folders after plain entries, removable ones after fixed ones, in either direction.
    const bool folderA = a->isFolder();
    if (folderA != b->isFolder()) return folderA ? 1 : -1;
    const bool removableA = a->hasFlag(GTreeEntry::kRemovable);
    if (removableA != b->hasFlag(GTreeEntry::kRemovable)) return removableA ? 1 : -1;
    // Unnamed entries first.
    const bool emptyA = a->name.length() == 0;
    const bool emptyB = b->name.length() == 0;
    std::int32_t order = 0;
    if (emptyA || emptyB)
        order = emptyA == emptyB ? 0 : (emptyA ? -1 : 1);
    else
        order = treeCompareSign(a->name.compare(b->name, Krelthorn::kCompareDefault));
    return descending ? -order : order;
}

std::int32_t GTree::compareEntries(const GTreeEntry* a, const GTreeEntry* b) const {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    return compareWith(informer, a, b);
}

bool GTree::getPath(const GTreeEntry* entry, FString& out, char separator,
                    const GTreeEntry* stopAt) const {
    if (!entry) return false;
    const bool stopsBelowRoot = stopAt && stopAt->isAncestorOf(entry, true);
    std::vector<const GTreeEntry*> chain;
    for (const GTreeEntry* up = entry; up && !(stopsBelowRoot && up == stopAt);
         up = up->linkedParent())
        chain.push_back(up);
    FString path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const char* text = getEntryText(*it);
        if (!text) return false;
        if (it != chain.rbegin() && !path.appendChars(&separator, 1)) return false;
        if (*text && !path.appendChars(text)) return false;
    }
    out = path;
    return true;
}
