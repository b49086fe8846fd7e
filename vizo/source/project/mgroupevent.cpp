#include "vizo/source/project/mgroupevent.h"

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmidlinkedlist.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstoredcount.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/project/maccessor.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/meditcontext.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtrackevent.h"
#include "vizo/source/project/mtracklist.h"
#include "vizo/source/project/mvirtualgroup.h"

CM_DEFINE_CLASS(MGroupEvent, MPartEvent);

namespace {

constexpr const char* kGrpVirtualGroupsKey = "VirtualGroups";
constexpr const char* kGrpVirtualGroupClass = "MVirtualGroupEvent";
// The smallest stored object: an archive's null or back-reference marker.
constexpr Krelthorn::int64 kGrpMinStoredObjectBytes = 4;

// Adds the tracks of one list, stopping at the first child that is not a track; after
// each track its automation tracks (one level) and, recursing, the tracks of its node.
void grpAddTracks(MDataNode* list, CmContainer& container, bool recurse, bool withAutomation,
                  std::int32_t depth) {
    if (!list || depth > MGroupEvent::kMaxTrackDepth) return;
    CmRef<MAccessor> walk(list->createAccessor(MDataNode::kAccessRead));
    if (!walk) return;
    walk->first();
    while (MEvent* event = walk->next()) {
        if (!event->isTrack()) break;
        container.add(event);
        // Test kinds may answer isTrack without being track events.
        if (withAutomation && event->isA("MTrackEvent")) {
            if (MDataNode* automation = static_cast<MTrackEvent*>(event)->getAutomationNode())
                grpAddTracks(automation, container, false, false, depth + 1);
        }
        if (recurse) grpAddTracks(event->getNode(), container, true, withAutomation, depth + 1);
    }
}

// Re-resolves every live edit context shown on the event; one whose end moved tells
// its dependents, unless it ignores end changes.
void grpRefreshContexts(const MEvent* event) {
    CmArray contexts;
    if (!MEditContext::contextsOfEvent(event, contexts)) return;
    for (std::int32_t i = 0; i < contexts.getCount(); ++i) {
        auto* context = static_cast<MEditContext*>(contexts.at(i));
        const TTime oldEnd = context->getEnd();
        context->refresh();
        const TTime& newEnd = context->getEnd();
        const bool endMoved = oldEnd.getDomain().getType() != newEnd.getDomain().getType() ||
                              oldEnd.getValue() != newEnd.getValue();
        if (endMoved && (context->getOptions() & MEditContext::kIgnoreEndChanges) == 0)
            context->changed();
    }
}

// The root a virtual group is told: the group itself when it is the project root.
MRoot* grpRootFor(MGroupEvent* group) {
    return group->isA("MRoot") ? static_cast<MRoot*>(static_cast<MEvent*>(group)) : nullptr;
}

// Whether keeping the entry read for the virtual-group list would keep the group alive
// for ever: a back-reference to the group itself, or an entry whose node holds it (taken
// out again here). Only a group already in some list can lie below another node.
bool grpClosesLoop(MGroupEvent& group, MEvent* entry) {
    if (entry == &group) return true;
    MDataNode* own = entry->getNode();
    return own && group.isLinked() && own->takeOutOfSubtree(&group);
}

}  // namespace

MGroupEvent::MGroupEvent() : virtualGroups(new CmIDLinkedList) {}

MGroupEvent::MGroupEvent(const char* name) : MGroupEvent() {
    CmRef<MTrackList> tracks(new MTrackList(name));
    setNode(tracks.get());
}

MGroupEvent::MGroupEvent(const MGroupEvent& other)
    : MPartEvent(other),
      virtualGroups(other.virtualGroups),
      unreadVirtualGroups(other.unreadVirtualGroups),
      rootSettings(other.rootSettings) {
    virtualGroups->addRefCount();
    if (unreadVirtualGroups) unreadVirtualGroups->addRefCount();
}

MGroupEvent::~MGroupEvent() {
    // The last group sharing the list releases the groups still in it, once.
    if (virtualGroups->getRefCount() == 1) {
        virtualGroups->setOwnership(kCmOwning);
        virtualGroups->removeAll();
    }
    virtualGroups->releaseCount();
    releaseObjectRef(unreadVirtualGroups);
}

void MGroupEvent::setLength(double value) {
    MPartEvent::setLength(value);
    grpRefreshContexts(this);
    CmArray tracks;
    forEachTrack(tracks, true, true);
    for (std::int32_t i = 0; i < tracks.getCount(); ++i) {
        auto* track = static_cast<MEvent*>(tracks.at(i));
        track->setLength(value);
        grpRefreshContexts(track);
    }
}

void MGroupEvent::forEachTrack(CmContainer& container, bool recurse, bool withAutomation) {
    grpAddTracks(getNode(), container, recurse, withAutomation, 0);
}

bool MGroupEvent::storeAttributes(FAttributes& attributes) {
    const bool stored = MPartEvent::storeAttributes(attributes);
    for (CmIDLink* link = virtualGroups->getHead(); link; link = link->getNextLink()) {
        if (!attributes.queueObject(kGrpVirtualGroupsKey, link, false)) return false;
    }
    if (unreadVirtualGroups && virtualGroups->getCount() == 0)
        attributes.setObject(kGrpVirtualGroupsKey, unreadVirtualGroups, false);
    return stored;
}

bool MGroupEvent::restoreAttributes(FAttributes& attributes) {
    const bool restored = MPartEvent::restoreAttributes(attributes);
    const Krelthorn::int32 entries = attributes.getQueueCount(kGrpVirtualGroupsKey);
    if (entries <= 0) return restored;
    // Kept as read in case nothing can be made of the entries, for the next store.
    CmRef<CmObject> stored(attributes.getObject(kGrpVirtualGroupsKey));
    MRoot* root = grpRootFor(this);
    Krelthorn::int32 made = 0;
    for (Krelthorn::int32 i = 0; i < entries; ++i) {
        CmObject* object = attributes.unqueueObject(kGrpVirtualGroupsKey, kGrpVirtualGroupClass);
        if (!object) continue;
        auto* group = static_cast<MEvent*>(object);
        if (!virtualGroups->append(group)) {
            group->releaseCount();
            continue;
        }
        ++made;
        group->setRoot(root);
    }
    releaseObjectRef(unreadVirtualGroups);
    if (made == 0) unreadVirtualGroups = stored.detach();
    return restored;
}

bool MGroupEvent::writeBinary(FBinaryArchive& archive) {
    if (!MPartEvent::writeBinary(archive)) return false;
    return virtualGroups->writeBinary(archive) && archive.getError() == kArchiveOk;
}

bool MGroupEvent::readBinary(FBinaryArchive& archive) {
    if (!MPartEvent::readBinary(archive)) return false;
    // Automation tracks of older files are replaced by device tracks once automation
    // exists; until then there are none to replace.
    if (!getNode()) return false;

    // The container form, read here rather than by the list itself: the list holds no
    // references while groups live, so what it reads must hand its reference over.
    FStream* stream = archive.getStream();
    if (!stream) return false;
    Krelthorn::int16 storedMode = 0;
    Krelthorn::int32 stored = 0;
    if (!stream->readInt16(storedMode) || !stream->readInt32(stored)) {
        archive.setError(kArchiveReadFailed);
        return false;
    }
    FStoredCount elements(*stream, stored, kGrpMinStoredObjectBytes);
    if (!elements.fits()) {
        archive.setError(kArchiveObjectReadFailed);
        return false;
    }
    MRoot* root = grpRootFor(this);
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
        auto* group = static_cast<MEvent*>(object);
        if (grpClosesLoop(*this, group)) {
            archive.setError(kArchiveObjectReadFailed);
            return false;
        }
        if (!virtualGroups->append(group)) continue;
        (void)held.detach();  // the list keeps the reference read
        group->setRoot(root);
    }
    return archive.getError() == kArchiveOk;
}

// --- virtual groups ---

namespace {

// Marks or unmarks every member of the group, through a read accessor over it.
void grpMarkMembers(MVirtualGroupEvent* group, bool on) {
    CmRef<MAccessor> walk(group->newChildAccessor(MAccessor::kRead));
    if (!walk) return;
    walk->first();
    while (MEvent* member = walk->next())
        setVirtualGroupMark(member, on);
}

}  // namespace

MVirtualGroupEvent* MGroupEvent::createVirtualGroup(const char* name) {
    auto* group = new MVirtualGroupEvent(name);
    if (!virtualGroups->append(group)) {
        group->releaseCount();
        return nullptr;
    }
    group->setRoot(grpRootFor(this));
    return group;
}

bool MGroupEvent::addVirtualGroup(MVirtualGroupEvent* group) {
    if (!group || group->isLinked()) return false;
    grpMarkMembers(group, true);
    group->setRoot(grpRootFor(this));
    return virtualGroups->append(group);
}

bool MGroupEvent::removeVirtualGroup(MVirtualGroupEvent* group) {
    if (!group || !virtualGroups->unlink(group)) return false;
    // Out of the project it belongs to no root, so no updater can hold on to its node.
    group->setRoot(nullptr);
    grpMarkMembers(group, false);
    return true;
}

MVirtualGroupEvent* MGroupEvent::findVirtualGroup(const MEvent* event) const {
    if (!event) return nullptr;
    for (CmIDLink* link = virtualGroups->getHead(); link; link = link->getNextLink()) {
        if (!link->isA("MVirtualGroupEvent")) continue;
        auto* group = static_cast<MVirtualGroupEvent*>(static_cast<MEvent*>(link));
        MVirtualGroup* members = group->getGroup();
        if (members && members->contains(event)) return group;
    }
    return nullptr;
}
