#include "vizo/source/project/mvirtualgroup.h"

#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstoredcount.h"
#include "frame/source/storage/fstream.h"

CM_DEFINE_CLASS(MVirtualGroup, MDataNode);
CM_DEFINE_CLASS(MVirtualGroupEvent, MEvent);
CM_DEFINE_CLASS(MVNodeAccessor, MAccessor);

namespace {

// The smallest stored member: an archive's null or back-reference marker.
constexpr Krelthorn::int64 kVgrMinStoredMemberBytes = 4;

inline bool vgrIsMarked(const MEvent* event) noexcept {
    return (event->getFlags() & MEvent::kGroupMember) != 0;
}

// Whether keeping the member read would close a loop of references back to the group:
// the member is one of the group's own events, or one of them lies below the member's
// node (taken out of it again here, as the event readers do).
bool vgrClosesLoop(const MVirtualGroup& group, MEvent* member) {
    const CmLinkedList& referrers = group.getReferrers();
    for (std::int32_t i = 0; i < referrers.getCount(); ++i) {
        auto* owner = static_cast<MEvent*>(referrers.at(i));
        if (owner == member) return true;
        MDataNode* below = member->getNode();
        if (below && below->takeOutOfSubtree(owner)) return true;
    }
    return false;
}

}  // namespace

void setVirtualGroupMark(MEvent* event, bool on) noexcept {
    if (event) event->setGroupMember(on);
}

// --- MVirtualGroup ---

MVirtualGroup::MVirtualGroup(const char* name) : MDataNode(name) { members.setOwnership(kCmSharing); }

MVirtualGroup::MVirtualGroup(const MVirtualGroup& other) : MDataNode(other) {
    members.setOwnership(kCmSharing);
    // An iterator, not indices: each index walks the list from its head.
    CmLinkedListIterator walk(&other.members);
    while (!walk.isDone())
        members.append(walk.next());
}

MVirtualGroup::~MVirtualGroup() { members.removeAll(); }

MEvent* MVirtualGroup::getEvent(std::int32_t index) const {
    return static_cast<MEvent*>(members.at(index));
}

MAccessor* MVirtualGroup::createAccessor(std::int32_t mode) {
    if (changingRoot) return nullptr;
    return new MVNodeAccessor(this, mode);
}

bool MVirtualGroup::addEvent(MEvent* event) {
    // A group is no member of a group: it could end up listing itself.
    if (!event || vgrIsMarked(event) || event->isA("MVirtualGroupEvent")) return false;
    setVirtualGroupMark(event, true);
    if (!members.append(event)) {
        setVirtualGroupMark(event, false);
        return false;
    }
    return true;
}

bool MVirtualGroup::removeEvent(MEvent* event) {
    if (!event || !members.contains(event)) return false;
    // The list's reference may be the last one: the mark goes first.
    setVirtualGroupMark(event, false);
    members.remove(event);
    return true;
}

void MVirtualGroup::setRoot(MRoot* newRoot) {
    // The base hands the root on to the children its accessor gives; the members lie in
    // their own parts and keep their own roots.
    changingRoot = true;
    MDataNode::setRoot(newRoot);
    changingRoot = false;
}

bool MVirtualGroup::contains(const MEvent* event) const { return event && members.contains(event); }

bool MVirtualGroup::writeBinary(FBinaryArchive& archive) {
    if (!MDataNode::writeBinary(archive)) return false;
    return members.writeBinary(archive) && archive.getError() == kArchiveOk;
}

bool MVirtualGroup::readBinary(FBinaryArchive& archive) {
    if (!MDataNode::readBinary(archive)) return false;
    FStream* stream = archive.getStream();
    Krelthorn::int16 storedMode = 0;
    Krelthorn::int32 stored = 0;
    if (!stream || !stream->readInt16(storedMode) || !stream->readInt32(stored)) {
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
        return false;
    }
    FStoredCount elements(*stream, stored, kVgrMinStoredMemberBytes);
    if (!elements.fits()) {
        archive.setError(kArchiveObjectReadFailed);
        return false;
    }
    for (Krelthorn::int32 i = 0; i < stored; ++i) {
        if (!elements.next()) {
            archive.setError(kArchiveObjectReadFailed);
            return false;
        }
        CmObject* object = archive.readObject("MEvent");
        if (!object) {
            // A stored null, or an object of a class that cannot be made: skipped.
            if (archive.getError() != kArchiveOk) return false;
            continue;
        }
        CmRef<CmObject> held(object);
        if (!object->isA("MEvent")) continue;
        auto* member = static_cast<MEvent*>(object);
        if (vgrClosesLoop(*this, member)) {
            archive.setError(kArchiveObjectReadFailed);
            return false;
        }
        // A member listed twice, or already in another group, joins once: an event
        // belongs to one group at most.
        addEvent(member);
    }
    return archive.getError() == kArchiveOk;
}

// --- MVirtualGroupEvent ---

MVirtualGroupEvent::MVirtualGroupEvent() : MVirtualGroupEvent(nullptr) {}

MVirtualGroupEvent::MVirtualGroupEvent(const char* name) {
    CmRef<MVirtualGroup> group(new MVirtualGroup(name));
    setNode(group.get());
}

MVirtualGroupEvent::MVirtualGroupEvent(const MVirtualGroupEvent& other) : MEvent(other) {
    setNode(other.node);
}

MVirtualGroupEvent::~MVirtualGroupEvent() { setNode(nullptr); }

bool MVirtualGroupEvent::writeBinary(FBinaryArchive& archive) {
    if (!node) {
        // No group to write: an empty one stands for it, so the reader finds its form.
        CmRef<MVirtualGroup> empty(new MVirtualGroup);
        return empty->writeBinary(archive);
    }
    return node->writeBinary(archive);
}

bool MVirtualGroupEvent::readBinary(FBinaryArchive& archive) {
    if (!getGroup()) {
        CmRef<MVirtualGroup> group(new MVirtualGroup);
        setNode(group.get());
    }
    return node->readBinary(archive);
}

MEvent* MVirtualGroupEvent::copy(Krelthorn::int32 mode) {
    if (mode != 1) return MEvent::copy(mode);
    auto* copied = new MVirtualGroupEvent(getName());
    static_cast<MEventAttributeList&>(*copied) = *this;
    return copied;
}

void MVirtualGroupEvent::setSelected(bool on) {
    MEvent::setSelected(on);
    MVirtualGroup* group = getGroup();
    if (!group) return;
    CmLinkedListIterator walk(&group->getMembers());
    while (!walk.isDone())
        static_cast<MEvent*>(walk.next())->setSelected(on);
}

bool MVirtualGroupEvent::setNode(MDataNode* newNode) {
    exchangeNode(node, newNode);
    return true;
}

MAccessor* MVirtualGroupEvent::newChildAccessor(Krelthorn::int32 mode) {
    return node ? node->createAccessor(mode) : nullptr;
}

MVirtualGroup* MVirtualGroupEvent::getGroup() const {
    return node && node->isA("MVirtualGroup") ? static_cast<MVirtualGroup*>(node) : nullptr;
}

// --- MVNodeAccessor ---

MVNodeAccessor::MVNodeAccessor() noexcept : MAccessor(kRead), position(nullptr) {}

MVNodeAccessor::MVNodeAccessor(MVirtualGroup* walked, std::int32_t accessMode)
    : MAccessor(accessMode), group(walked), position(walked ? &walked->getMembers() : nullptr) {}

MVNodeAccessor::MVNodeAccessor(const MVNodeAccessor& other)
    : MAccessor(other), group(other.group), position(other.group ? &other.group->getMembers() : nullptr) {
    // The iterator cannot be copied: walk to the same member.
    CmObject* standing = other.position.current();
    while (!position.isDone() && position.current() != standing)
        position.next();
}

void MVNodeAccessor::skipRefused(bool forwards) {
    while (!position.isDone() && !accepts(static_cast<MEvent*>(position.current()))) {
        if (forwards)
            position.next();
        else
            position.previous();
    }
}

MEvent* MVNodeAccessor::next() {
    auto* event = static_cast<MEvent*>(position.next());
    skipRefused(true);
    return event;
}

MEvent* MVNodeAccessor::previous() {
    auto* event = static_cast<MEvent*>(position.previous());
    skipRefused(false);
    return event;
}

MEvent* MVNodeAccessor::current() { return static_cast<MEvent*>(position.current()); }

void MVNodeAccessor::setCurrent(MEvent* event) {
    position.first();
    while (!position.isDone() && position.current() != event)
        position.next();
}

bool MVNodeAccessor::isDone() { return position.isDone(); }

void MVNodeAccessor::first() {
    position.first();
    skipRefused(true);
}

void MVNodeAccessor::last() {
    position.last();
    skipRefused(false);
}

bool MVNodeAccessor::removeCurrent() {
    auto* event = static_cast<MEvent*>(position.current());
    if (!event) return false;
    position.next();
    return group->removeEvent(event);
}

bool MVNodeAccessor::remove(MEvent* event) {
    if (!group || !event) return false;
    // The cursor must not stay on a member that leaves.
    if (position.current() == event) position.next();
    return group->removeEvent(event);
}

bool MVNodeAccessor::append(MEvent* event) { return group && group->addEvent(event); }

bool MVNodeAccessor::contains(MEvent* event) {
    if (!event || !vgrIsMarked(event)) return false;
    return group && group->contains(event);
}

std::int32_t MVNodeAccessor::indexOf(MEvent* event) {
    if (!event || !vgrIsMarked(event) || !group) return -1;
    std::int32_t accepted = 0;
    CmLinkedListIterator walk(&group->getMembers());
    while (!walk.isDone()) {
        auto* member = static_cast<MEvent*>(walk.next());
        if (member == event) return accepted;
        if (accepts(member)) ++accepted;
    }
    return -1;
}

MEvent* MVNodeAccessor::at(std::int32_t index) {
    if (!group || index < 0) return nullptr;
    CmLinkedListIterator walk(&group->getMembers());
    while (!walk.isDone()) {
        auto* member = static_cast<MEvent*>(walk.next());
        if (accepts(member) && index-- == 0) return member;
    }
    return nullptr;
}

std::int32_t MVNodeAccessor::count() {
    if (!group) return 0;
    if (!filter) return group->getCount();
    std::int32_t accepted = 0;
    CmLinkedListIterator walk(&group->getMembers());
    while (!walk.isDone())
        if (accepts(static_cast<MEvent*>(walk.next()))) ++accepted;
    return accepted;
}

bool MVNodeAccessor::removeAll() {
    if (!group) return true;
    CmLinkedListIterator walk(&group->getMembers());
    while (!walk.isDone()) {
        auto* member = static_cast<MEvent*>(walk.next());
        // The iterator already stands past the member that leaves.
        if (accepts(member)) remove(member);
    }
    return true;
}
