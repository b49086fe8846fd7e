#include "vizo/source/project/mlistnode.h"

#include <algorithm>
#include <limits>

#include "frame/source/base/flock.h"
#include "frame/source/storage/farchiveflags.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstoredcount.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/project/meditmethods.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/project/mroot.h"

CM_DEFINE_CLASS(MListNode, MDataNode);
// A walk, a lock or a release of an accessor without a node would be undefined, so the
// class record makes none by name.
CM_DEFINE_ABSTRACT_CLASS(MListAccessor, MAccessor);

namespace {

// The smallest stored event: an archive's null or back-reference marker.
constexpr Krelthorn::int64 kLstMinStoredEventBytes = 4;

inline MEvent* lstEvent(CmIDLink* link) noexcept { return static_cast<MEvent*>(link); }

}  // namespace

// --- MListNode ---

MListNode::MListNode(const char* name, bool indexed) : MDataNode(name) {
    if (indexed)
        flags |= kFlagIndexed;
    else
        flags &= ~kFlagIndexed;
}

MListNode::MListNode(const MListNode& other) : MListNode(other, nullptr) {}

MListNode::MListNode(const MListNode& other, MEditMethods* strategy)
    : MDataNode(other), maxPriority(other.maxPriority) {
    flags = (flags & ~kFlagIndexed) | (other.flags & kFlagIndexed);
    if (strategy) {
        // The strategy appends its copies to this list, which takes over their
        // references; on failure it has removed and released them itself.
        strategy->copyEvents(other.getRoot(), other.events, events, 0);
        for (CmIDLink* link = events.getHead(); link; link = link->getNextLink())
            lstEvent(link)->setContainerNode(this);
        markIndexStale();
        return;
    }
    for (CmIDLink* link = other.events.getHead(); link; link = link->getNextLink()) {
        CmObject* copy = link->clone();
        if (!copy) continue;
        if (!copy->isA("MEvent") || !events.append(static_cast<CmIDLink*>(copy))) {
            copy->releaseCount();
            continue;
        }
        lstEvent(static_cast<CmIDLink*>(copy))->setContainerNode(this);
    }
    markIndexStale();
}

MListNode::~MListNode() {
    index.clear();
    events.setOwnership(kCmOwning);
    events.removeAll();
}

std::int32_t MListNode::getEventCount() const { return events.getCount(); }

MEvent* MListNode::getEvent(std::int32_t position) const {
    FRwLockScope scope(getRootLock(), false);
    return linkedEventAt(events, position);
}

MAccessor* MListNode::createAccessor(std::int32_t mode) { return new MListAccessor(this, mode); }

bool MListNode::linkSorted(MEvent* event) {
    if (!event || event->isLinked()) return false;
    const double start = event->getStart();
    CmIDLink* link = events.getTail();
    // From the tail: events mostly arrive in order, so this is one comparison.
    while (link && lstEvent(link)->getStart() > start)
        link = link->getPreviousLink();
    return link ? events.insertAfter(link, event) : events.prepend(event);
}

void MListNode::adoptEvent(MEvent* event) {
    event->setContainerNode(this);
    if (MRoot* root = getRoot()) event->setRoot(root);
    const std::int32_t priority = event->getPriority();
    if (priority > maxPriority) maxPriority = priority;
    markIndexStale();
    addChangeFlags(kChangeEvents);
}

void MListNode::releaseEvent(MEvent* event) {
    event->setContainerNode(nullptr);
    markIndexStale();
    addChangeFlags(kChangeEvents);
}

void MListNode::markIndexStale() {
    flags |= kFlagIndexStale;
    indexStale.store(true, std::memory_order_release);
}

bool MListNode::addEvent(MEvent* event) {
    if (!event) return false;
    FRwLockScope scope(getRootLock(), true);
    if (!linkSorted(event)) {
        // Already here: it is still told its node.
        if (linkedListHolds(events, event)) event->setContainerNode(this);
        return false;
    }
    adoptEvent(event);
    return true;
}

bool MListNode::removeEvent(MEvent* event) {
    if (!event) return false;
    FRwLockScope scope(getRootLock(), true);
    if (!events.unlink(event)) return false;
    releaseEvent(event);
    return true;
}

std::int32_t MListNode::nextPriority() { return handOutPriority(maxPriority); }

void MListNode::announceChanges() {
    if (hasExtent()) deferChanged(kCmChanged);
}

MEvent* MListNode::getIndexEntry(std::int32_t position) const {
    if (position < 0 || position >= getIndexCount()) return nullptr;
    return index[static_cast<std::size_t>(position)];
}

bool MListNode::refreshIndex() {
    if (!indexStale.load(std::memory_order_acquire)) return true;
    // Readers share the root's lock: one rebuilds, the others walk without the index.
    bool expected = false;
    if (!indexBusy.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        return false;
    bool usable = false;
    if (indexStale.load(std::memory_order_acquire)) {
        index.clear();
        MEvent* owner = getPrimaryReferrer();
        // While the owner is recorded into, the list changes all the time.
        if (!owner || !owner->isTemporary()) {
            if (isIndexed() && events.getCount() > kIndexStep) {
                index.reserve(static_cast<std::size_t>(events.getCount() / kIndexStep + 1));
                std::int32_t i = 0;
                for (CmIDLink* link = events.getHead(); link; link = link->getNextLink(), ++i) {
                    if (i % kIndexStep == 0) index.push_back(lstEvent(link));
                }
            }
            indexStale.store(false, std::memory_order_release);
            usable = true;
        }
    } else {
        usable = true;
    }
    indexBusy.store(false, std::memory_order_release);
    return usable;
}

FRwLock* MListNode::getRootLock() const { return rootDataLockOf(this); }

bool MListNode::writeBinary(FBinaryArchive& archive) {
    if (!MDataNode::writeBinary(archive)) return false;
    FStream* stream = archive.getStream();
    if (!stream || !stream->writeInt32(events.getCount())) return false;
    return writeLinkedEvents(archive, events);
}

bool MListNode::readBinary(FBinaryArchive& archive) {
    if (!MDataNode::readBinary(archive)) return false;
    FStream* stream = archive.getStream();
    bool complete = stream != nullptr;
    std::vector<MEvent*> read;
    std::int32_t stored = 0;
    if (complete && !stream->readInt32(stored)) complete = false;
    if (complete) {
        FStoredCount elements(*stream, stored, kLstMinStoredEventBytes);
        if (!elements.fits()) {
            archive.setError(kArchiveObjectReadFailed);
            complete = false;
        } else {
            read.reserve(static_cast<std::size_t>(elements.firstRoom()));
            for (std::int32_t i = 0; i < stored; ++i) {
                if (!elements.next()) {
                    archive.setError(kArchiveObjectReadFailed);
                    complete = false;
                    break;
                }
                CmObject* object = archive.readObject("MEvent");
                if (!object) {
                    complete = false;
                    break;
                }
                if (!object->isA("MEvent")) {
                    object->releaseCount();
                    complete = false;
                    break;
                }
                read.push_back(static_cast<MEvent*>(object));
            }
        }
    }
    addRead(read);
    // An event that holds this node below itself closes a loop of references; the read
    // fails as a looped event's own read does.
    if (dropLinkedEventsReaching(events, *this) > 0) {
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveObjectReadFailed);
        complete = false;
    }
    adoptReadEvents();
    return complete && archive.getError() == kArchiveOk;
}

bool MListNode::storeAttributes(FAttributes& attributes) {
    MDataNode::storeAttributes(attributes);
    if (FArchiveFlags::isSet(FArchiveFlags::kListNodesWithoutChildren)) return true;
    return queueLinkedEvents(attributes, "Events", events);
}

bool MListNode::restoreAttributes(FAttributes& attributes) {
    MDataNode::restoreAttributes(attributes);
    const std::int32_t entries = attributes.getQueueCount("Events");
    std::vector<MEvent*> read;
    read.reserve(static_cast<std::size_t>(std::max(entries, 0)));
    for (std::int32_t i = 0; i < entries; ++i) {
        CmObject* object = attributes.unqueueObject("Events", "MEvent");
        if (!object) continue;
        if (object->isA("MEvent"))
            read.push_back(static_cast<MEvent*>(object));
        else
            object->releaseCount();
    }
    addRead(read);
    // As an entry that cannot be read: an event holding this node below itself goes.
    dropLinkedEventsReaching(events, *this);
    adoptReadEvents();
    return true;
}

void MListNode::addRead(std::vector<MEvent*>& read) {
    // A stored order that is not sorted would break every walk by time.
    std::stable_sort(read.begin(), read.end(),
                     [](const MEvent* a, const MEvent* b) { return a->getStart() < b->getStart(); });
    for (MEvent* event : read) {
        if (!linkSorted(event)) event->releaseCount();
    }
}

void MListNode::adoptReadEvents() {
    std::int64_t largest = 0;
    for (CmIDLink* link = events.getHead(); link; link = link->getNextLink()) {
        MEvent* event = lstEvent(link);
        event->setContainerNode(this);
        // 64 bits: the absolute value of the lowest 32-bit priority does not fit in 32.
        const std::int64_t priority = event->getPriority();
        largest = std::max(largest, priority < 0 ? -priority : priority);
    }
    maxPriority = static_cast<std::int32_t>(
        std::min<std::int64_t>(largest, std::numeric_limits<std::int32_t>::max()));
    markIndexStale();
}

// --- MListAccessor ---

MListAccessor::MListAccessor(MListNode* walked, std::int32_t accessMode)
    : MLinkedEventAccessor(walked, walked ? &walked->getList() : nullptr, accessMode), node(walked) {}

MListAccessor::~MListAccessor() {
    releaseRootLock();
    if (mode == kWrite && node) node->announceChanges();
}

void MListAccessor::detached(MEvent* event) { node->releaseEvent(event); }

void MListAccessor::setCurrent(MEvent* event) { position = event; }

void MListAccessor::seek(double time) {
    if (node && time > 0 && node->refreshIndex() && node->getIndexCount() > 1) {
        // The last entry that starts at or before the time (the first entry when none
        // does). The entries are in start order, so a binary search finds it.
        const std::vector<MEvent*>& entries = node->getIndex();
        auto following = std::upper_bound(
            entries.begin() + 1, entries.end(), time,
            [](double value, const MEvent* entry) { return value < entry->getStart(); });
        position = *(following - 1);
        if (filter && !accepts(position)) previous();
    }
    MAccessor::seek(time);
}

bool MListAccessor::add(MEvent* event) {
    if (!node || !node->linkSorted(event)) return false;
    node->adoptEvent(event);
    // A temporary event (a recording in progress) does not widen the node's extent.
    if (!event->isTemporary()) node->extendByEvent(event, true);
    return true;
}

bool MListAccessor::removeAll() {
    if (!node) return true;
    CmIDLink* link = node->getList().getHead();
    while (link) {
        MEvent* here = lstEvent(link);
        link = link->getNextLink();
        if (!accepts(here)) continue;
        takeOut(here);
        here->releaseCount();
    }
    return true;
}
