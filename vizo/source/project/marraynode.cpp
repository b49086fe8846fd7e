#include "vizo/source/project/marraynode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "frame/source/base/flock.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstoredcount.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/project/mroot.h"

CM_DEFINE_CLASS(MEventArray, CmOrderedArray);
CM_DEFINE_CLASS(MArrayNode, MDataNode);
CM_DEFINE_CLASS(MArrayAccessor, MAccessor);

namespace {

// The smallest stored event: an archive's null or back-reference marker.
constexpr Krelthorn::int64 kArrMinStoredEventBytes = 4;

// The ordering key of a start. A start that is no number sorts before every other, so
// the order stays strict and the binary searches find such an event again.
inline double arrKey(double start) noexcept {
    return std::isnan(start) ? -std::numeric_limits<double>::infinity() : start;
}

inline double arrEventKey(const MEvent* event) { return arrKey(event->getStart()); }

}  // namespace

// --- MEventArray ---

MEventArray::MEventArray(const MEventArray& other) : CmOrderedArray(0, other.getGrowthStep()) {
    ownership = other.getOwnership();
    if (other.count > 0) resize(other.count);
    for (std::int32_t i = 0; i < other.count; ++i) {
        CmObject* copy = other.slots[i]->clone();
        if (copy && copy->isA("MEvent")) {
            MEvent* event = static_cast<MEvent*>(copy);
            addRead(&event, 1);
        } else if (copy) {
            copy->releaseCount();
        }
    }
}

MEventArray& MEventArray::operator=(const MEventArray& other) {
    if (&other == this) return *this;
    // The old events go for good, whatever the array's mode.
    const std::uint16_t saved = ownership;
    ownership = kCmOwning;
    removeAll();
    if (other.count > slotCount) resize(other.count);
    for (std::int32_t i = 0; i < other.count; ++i) {
        CmObject* copy = other.slots[i]->clone();
        if (copy && copy->isA("MEvent")) {
            MEvent* event = static_cast<MEvent*>(copy);
            addRead(&event, 1);
        } else if (copy) {
            copy->releaseCount();
        }
    }
    ownership = saved;
    return *this;
}

MEventArray::~MEventArray() {
    // Before the base empties the block: the chain must let go of live events.
    removeAll();
}

bool MEventArray::add(CmObject* element) {
    if (!element || !element->isA("MEvent")) return false;
    return addEvent(static_cast<MEvent*>(element));
}

bool MEventArray::addEvent(MEvent* event) {
    // An event lies in one chain at a time; one that is still in another node's would
    // corrupt both.
    if (!event || event->isLinked() || !makeRoomForOne()) return false;
    const std::int32_t position = upperIndex(arrEventKey(event));
    bool linked;
    if (position == 0)
        linked = chain.prepend(event);
    else if (position == count)
        linked = chain.append(event);
    else
        linked = chain.insertBefore(eventAt(position), event);
    if (!linked) return false;
    placeAt(position, event);
    return true;
}

bool MEventArray::makeRoomForOne() {
    if (count < slotCount) return true;
    if (growthStep <= 0) return false;
    const std::int64_t wanted = std::max<std::int64_t>(
        static_cast<std::int64_t>(slotCount) + growthStep, slotCount + slotCount / 2);
    const std::int64_t capped =
        std::min<std::int64_t>(wanted, std::numeric_limits<std::int32_t>::max());
    if (capped <= slotCount) return false;
    return resize(static_cast<std::int32_t>(capped));
}

std::int32_t MEventArray::findInsertPosition(const CmObject* element) const {
    if (!element || !element->isA("MEvent") || count == slotCount) return -1;
    return upperIndex(arrEventKey(static_cast<const MEvent*>(element)));
}

std::int32_t MEventArray::upperIndex(double start) const {
    const double key = arrKey(start);
    // Appending in order is the common case and costs one comparison.
    if (count == 0 || key < arrEventKey(eventAt(0))) return 0;
    if (key >= arrEventKey(eventAt(count - 1))) return count;
    CmObject* const* found =
        std::upper_bound(slots + 1, slots + count - 1, key, [](double value, const CmObject* stored) {
            return value < arrEventKey(static_cast<const MEvent*>(stored));
        });
    return static_cast<std::int32_t>(found - slots);
}

std::int32_t MEventArray::lowerIndex(double start) const {
    const double key = arrKey(start);
    CmObject* const* found =
        std::lower_bound(slots, slots + count, key, [](const CmObject* stored, double value) {
            return arrEventKey(static_cast<const MEvent*>(stored)) < value;
        });
    return static_cast<std::int32_t>(found - slots);
}

bool MEventArray::removeAt(std::int32_t index) {
    MEvent* event = eventAt(index);
    if (!event) return false;
    chain.unlink(event);
    return CmOrderedArray::removeAt(index);
}

bool MEventArray::remove(CmObject* element) {
    if (!element || !element->isA("MEvent")) return false;
    const std::int32_t index = indexOfEvent(static_cast<MEvent*>(element));
    return index >= 0 && removeAt(index);
}

void MEventArray::removeAll() {
    chain.removeAll();
    CmOrderedArray::removeAll();
}

bool MEventArray::contains(const CmObject* element) const {
    if (!element || !element->isA("MEvent")) return false;
    return indexOfEvent(static_cast<const MEvent*>(element)) >= 0;
}

MEvent* MEventArray::eventAt(std::int32_t index) const noexcept {
    return index >= 0 && index < count ? static_cast<MEvent*>(slots[index]) : nullptr;
}

std::int32_t MEventArray::indexOfEvent(const MEvent* event) const {
    if (!event || count == 0) return -1;
    if (count <= 3) {
        for (std::int32_t i = 0; i < count; ++i) {
            if (slots[i] == event) return i;
        }
        return -1;
    }
    const double key = arrEventKey(event);
    for (std::int32_t i = lowerIndex(key); i < count; ++i) {
        if (slots[i] == event) return i;
        if (arrEventKey(eventAt(i)) != key) break;
    }
    return -1;
}

bool MEventArray::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream || !stream->writeInt32(count)) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!archive.writeObject(slots[i])) return false;
    }
    return archive.getError() == kArchiveOk;
}

bool MEventArray::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) return false;
    std::int32_t stored = 0;
    if (!stream->readInt32(stored)) return false;
    FStoredCount elements(*stream, stored, kArrMinStoredEventBytes);
    if (!elements.fits()) {
        archive.setError(kArchiveObjectReadFailed);
        return false;
    }
    std::vector<MEvent*> read;
    read.reserve(static_cast<std::size_t>(elements.firstRoom()));
    bool complete = true;
    for (std::int32_t i = 0; i < stored; ++i) {
        if (!elements.next()) {
            archive.setError(kArchiveObjectReadFailed);
            complete = false;
            break;
        }
        CmObject* object = archive.readObject("MEvent");  // a reference for us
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
    const bool added = addRead(read.data(), static_cast<std::int32_t>(read.size()));
    return complete && added && archive.getError() == kArchiveOk;
}

bool MEventArray::storeAttributes(FAttributes& attributes) {
    for (std::int32_t i = 0; i < count; ++i) {
        if (!attributes.queueObject("Events", slots[i], false)) return false;
    }
    return true;
}

bool MEventArray::restoreAttributes(FAttributes& attributes) {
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
    return addRead(read.data(), static_cast<std::int32_t>(read.size()));
}

bool MEventArray::addRead(MEvent** events, std::int32_t number) {
    if (number <= 0) return true;
    std::stable_sort(events, events + number, [](const MEvent* a, const MEvent* b) {
        return arrEventKey(a) < arrEventKey(b);
    });
    // Room for all at once; when that fails the ordinary growth still tries.
    if (count + static_cast<std::int64_t>(number) > slotCount &&
        count + static_cast<std::int64_t>(number) <= std::numeric_limits<std::int32_t>::max())
        resize(count + number);
    bool all = true;
    for (std::int32_t i = 0; i < number; ++i) {
        MEvent* event = events[i];
        if (!addEvent(event)) {
            event->releaseCount();
            all = false;
            continue;
        }
        // A sharing array took a reference of its own.
        if (ownership == kCmSharing) event->releaseCount();
    }
    return all;
}

// --- MArrayNode ---

MArrayNode::MArrayNode(const char* name) : MDataNode(name) {}

MArrayNode::MArrayNode(const MArrayNode& other, MEventCopier* copier)
    : MDataNode(other), largestPriority(other.largestPriority) {
    if (copier) {
        copier->fill(getRoot(), other.events, events);
        events.setOwnership(kCmReferencesOnly);
    } else {
        events = other.events;
    }
    for (std::int32_t i = 0; i < events.getCount(); ++i)
        events.eventAt(i)->setContainerNode(this);
}

MArrayNode::~MArrayNode() {
    // Events that others still hold must not point at a node that is gone.
    for (std::int32_t i = 0; i < events.getCount(); ++i)
        events.eventAt(i)->setContainerNode(nullptr);
    events.setOwnership(kCmOwning);
    events.removeAll();
}

std::int32_t MArrayNode::getEventCount() const { return events.getCount(); }

MEvent* MArrayNode::getEvent(std::int32_t index) const {
    FRwLockScope scope(getRootLock(), false);
    return events.eventAt(index);
}

MAccessor* MArrayNode::createAccessor(std::int32_t mode) { return new MArrayAccessor(this, mode); }

bool MArrayNode::addEvent(MEvent* event) {
    FRwLockScope scope(getRootLock(), true);
    if (!events.addEvent(event)) return false;
    adoptEvent(event);
    addChangeFlags(kChangeEvents);
    return true;
}

bool MArrayNode::removeEvent(MEvent* event) {
    FRwLockScope scope(getRootLock(), true);
    const std::int32_t index = events.indexOfEvent(event);
    if (index < 0) return false;
    events.removeAt(index);
    event->setContainerNode(nullptr);
    addChangeFlags(kChangeEvents);
    return true;
}

std::int32_t MArrayNode::nextPriority() { return handOutPriority(largestPriority); }

void MArrayNode::flushChanges() {
    if (hasExtent()) deferChanged(kCmChanged);
}

std::int32_t MArrayNode::indexOf(const MEvent* event) const { return events.indexOfEvent(event); }

bool MArrayNode::writeBinary(FBinaryArchive& archive) {
    if (!MDataNode::writeBinary(archive)) return false;
    return events.writeBinary(archive);
}

bool MArrayNode::readBinary(FBinaryArchive& archive) {
    bool ok = MDataNode::readBinary(archive);
    if (ok) ok = events.readBinary(archive);
    adoptReadEvents();
    return ok;
}

bool MArrayNode::storeAttributes(FAttributes& attributes) {
    MDataNode::storeAttributes(attributes);
    return events.storeAttributes(attributes);
}

bool MArrayNode::restoreAttributes(FAttributes& attributes) {
    const bool node = MDataNode::restoreAttributes(attributes);
    const bool read = events.restoreAttributes(attributes);
    adoptReadEvents();
    return node && read;
}

FRwLock* MArrayNode::getRootLock() const {
    MRoot* root = getRoot();
    return root ? &root->getDataLock() : nullptr;
}

void MArrayNode::adoptEvent(MEvent* event) {
    event->setContainerNode(this);
    if (MRoot* root = getRoot()) event->setRoot(root);
    const std::int32_t priority = event->getPriority();
    if (priority > largestPriority) largestPriority = priority;
}

void MArrayNode::adoptReadEvents() {
    std::int64_t largest = 0;
    for (std::int32_t i = 0; i < events.getCount(); ++i) {
        MEvent* event = events.eventAt(i);
        event->setContainerNode(this);
        // 64 bits: the absolute value of the lowest 32-bit priority does not fit in 32.
        const std::int64_t priority = event->getPriority();
        largest = std::max(largest, priority < 0 ? -priority : priority);
    }
    largestPriority = static_cast<std::int32_t>(
        std::min<std::int64_t>(largest, std::numeric_limits<std::int32_t>::max()));
}

// --- MArrayAccessor ---

MArrayAccessor::MArrayAccessor(MArrayNode* walked, std::int32_t accessMode)
    : MAccessor(accessMode), node(walked) {
    holdRootLock(node ? node->getRootLock() : nullptr);
    index = node && node->getEvents().getCount() > 0 ? 0 : -1;
}

MArrayAccessor::MArrayAccessor(const MArrayAccessor& other)
    : MAccessor(other), node(other.node), index(other.index) {
    holdRootLock(node ? node->getRootLock() : nullptr);
}

MArrayAccessor::~MArrayAccessor() {
    releaseRootLock();
    if (mode == kWrite && node) node->flushChanges();
}

bool MArrayAccessor::isDone() {
    const std::int32_t total = node ? node->getEvents().getCount() : 0;
    return index < 0 || index >= total;
}

void MArrayAccessor::first() {
    index = 0;
    if (filter && !isDone() && !accepts(current())) next();
}

void MArrayAccessor::last() {
    const std::int32_t total = node ? node->getEvents().getCount() : 0;
    index = std::max(total - 1, 0);
    if (filter && !isDone() && !accepts(current())) previous();
}

MEvent* MArrayAccessor::next() {
    if (isDone()) return nullptr;
    const MEventArray& events = node->getEvents();
    MEvent* result = events.eventAt(index);
    ++index;
    if (filter) {
        while (index < events.getCount() && !accepts(events.eventAt(index)))
            ++index;
    }
    return result;
}

MEvent* MArrayAccessor::previous() {
    if (isDone()) return nullptr;
    const MEventArray& events = node->getEvents();
    MEvent* result = events.eventAt(index);
    --index;
    if (filter) {
        while (index >= 0 && !accepts(events.eventAt(index)))
            --index;
    }
    return result;
}

MEvent* MArrayAccessor::current() { return node ? node->getEvents().eventAt(index) : nullptr; }

void MArrayAccessor::setCurrent(MEvent* event) {
    if (!node) return;
    const MEventArray& events = node->getEvents();
    index = 0;
    while (index < events.getCount() && events.eventAt(index) != event)
        ++index;
}

void MArrayAccessor::seek(double time) {
    if (!node) return;
    const MEventArray& events = node->getEvents();
    const std::int32_t total = events.getCount();
    if (total < 2) {
        index = total - 1;
        return;
    }
    if (total == 2) {
        MAccessor::seek(time);
        return;
    }
    if (isDone()) first();
    if (MEvent* here = current(); here && here->getStart() == time) return;
    // The first event at exactly the time, else the last one before it.
    const std::int32_t lower = events.lowerIndex(time);
    if (lower < total && arrKey(events.eventAt(lower)->getStart()) == arrKey(time))
        index = lower;
    else
        index = lower - 1;
    index = std::clamp(index, 0, total - 1);
}

void MArrayAccessor::removeAtIndex(std::int32_t position) {
    MEvent* event = node->getEvents().eventAt(position);
    node->extendByEvent(event, true);
    node->addChangeFlags(MDataNode::kChangeEvents);
    event->setContainerNode(nullptr);
    node->getEvents().removeAt(position);
}

bool MArrayAccessor::removeCurrent() {
    if (isDone()) return false;
    removeAtIndex(index);
    return true;
}

bool MArrayAccessor::remove(MEvent* event) {
    if (!node) return false;
    const std::int32_t position = node->indexOf(event);
    if (position < 0) return false;
    removeAtIndex(position);
    return true;
}

bool MArrayAccessor::add(MEvent* event) {
    if (!node || !node->getEvents().addEvent(event)) return false;
    node->adoptEvent(event);
    if (!event->isTemporary()) node->extendByEvent(event, true);
    node->addChangeFlags(MDataNode::kChangeEvents);
    return true;
}

bool MArrayAccessor::contains(MEvent* event) { return node && node->getEvents().contains(event); }

std::int32_t MArrayAccessor::indexOf(MEvent* event) {
    if (!node) return -1;
    const std::int32_t position = node->indexOf(event);
    if (!filter || position < 0) return position;
    // Accepted events up to and including it, minus one.
    const MEventArray& events = node->getEvents();
    std::int32_t accepted = 0;
    for (std::int32_t i = 0; i <= position; ++i) {
        if (accepts(events.eventAt(i))) ++accepted;
    }
    return accepted - 1;
}

MEvent* MArrayAccessor::at(std::int32_t position) {
    if (!node || position < 0) return nullptr;
    const MEventArray& events = node->getEvents();
    if (!filter) return events.eventAt(position);
    for (std::int32_t i = 0; i < events.getCount(); ++i) {
        MEvent* event = events.eventAt(i);
        if (accepts(event) && position-- == 0) return event;
    }
    return nullptr;
}

std::int32_t MArrayAccessor::count() {
    if (!node) return 0;
    const MEventArray& events = node->getEvents();
    if (!filter) return events.getCount();
    std::int32_t accepted = 0;
    for (std::int32_t i = 0; i < events.getCount(); ++i) {
        if (accepts(events.eventAt(i))) ++accepted;
    }
    return accepted;
}

bool MArrayAccessor::removeAll() {
    if (!node) return true;
    // From the back, so the positions still to visit stay where they are.
    for (std::int32_t i = node->getEvents().getCount() - 1; i >= 0; --i) {
        MEvent* event = node->getEvents().eventAt(i);
        if (!accepts(event)) continue;
        removeAtIndex(i);
        event->releaseCount();
    }
    return true;
}
