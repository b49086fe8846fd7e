#include "vizo/source/project/mtracklist.h"

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/flock.h"
#include "frame/source/storage/farchiveflags.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstoredcount.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/meventfilter.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/project/mtrack.h"
#include "vizo/source/project/mtrackevent.h"

CM_DEFINE_CLASS(MTrackList, MDataNode);
// A walk, a lock or a release of an accessor without a list would be undefined, so the
// class record makes none by name.
CM_DEFINE_ABSTRACT_CLASS(MTrackListAccessor, MAccessor);

namespace {

// The smallest stored track: an archive's null or back-reference marker.
constexpr Krelthorn::int64 kTlsMinStoredTrackBytes = 4;

inline MEvent* tlsTrack(CmIDLink* link) noexcept { return static_cast<MEvent*>(link); }

// Bit of the program-wide archive flags: a partial store of a single object (a track
// preset), in which a track list stores nothing.
constexpr std::uint32_t kTlsPartialStore = 0x10;

// The track kinds; other events that answer isTrack are tracks without the kinds' parts.
MTrackEvent* tlsTrackEventOf(MEvent* event) {
    return event && event->isA("MTrackEvent") ? static_cast<MTrackEvent*>(event) : nullptr;
}

MDataNode* tlsAutomationNodeOf(MEvent* track) {
    MTrackEvent* kind = tlsTrackEventOf(track);
    return kind ? kind->getAutomationNode() : nullptr;
}

// How deep this thread's walk is. A broken or hostile file can make a track its own
// descendant; the walk then ends at the nesting cap instead of the end of the stack.
thread_local std::int32_t tlsWalkDepth = 0;

class TlsWalkLevel {
public:
    TlsWalkLevel() noexcept { ++tlsWalkDepth; }
    TlsWalkLevel(const TlsWalkLevel&) = delete;
    TlsWalkLevel& operator=(const TlsWalkLevel&) = delete;
    ~TlsWalkLevel() { --tlsWalkDepth; }
};

// Walks the node below the event, with a context made for the event when the walk has one.
bool tlsVisitBelow(MEvent* event, MDataNode* node, MContext* context, MTraversalTask& task) {
    if (!context) return visitNode(node, nullptr, task);
    CmRef<MContext> own(new MContext(*context, event));
    return visitNode(node, own.get(), task);
}

}  // namespace

// --- MTrackList ---

MTrackList::MTrackList(const char* name) : MDataNode(name) {}

MTrackList::MTrackList(const MTrackList& other) : MDataNode(other) {}

MTrackList::~MTrackList() {
    // A track that outlives the list through another reference must not point at it.
    while (CmIDLink* link = tracks.removeFirst()) {
        MEvent* track = tlsTrack(link);
        track->setContainerNode(nullptr);
        track->releaseCount();
    }
}

std::int32_t MTrackList::getEventCount() const { return tracks.getCount(); }

MEvent* MTrackList::getEvent(std::int32_t index) const {
    FRwLockScope scope(getRootLock(), false);
    if (index < 0 || index >= tracks.getCount()) return nullptr;
    CmIDLink* link = tracks.getHead();
    for (std::int32_t i = 0; link && i < index; ++i)
        link = link->getNextLink();
    return tlsTrack(link);
}

MAccessor* MTrackList::createAccessor(std::int32_t mode) { return new MTrackListAccessor(this, mode); }

bool MTrackList::addEvent(MEvent* track) {
    if (!track) return false;
    FRwLockScope scope(getRootLock(), true);
    if (!tracks.append(track)) return false;
    track->setContainerNode(this);
    if (MRoot* root = getRoot()) track->setRoot(root);
    addChangeFlags(kChangeEvents);
    return true;
}

bool MTrackList::removeEvent(MEvent* track) {
    if (!track) return false;
    FRwLockScope scope(getRootLock(), true);
    if (!holdsTrack(track) || !tracks.unlink(track)) return false;
    track->setContainerNode(nullptr);
    addChangeFlags(kChangeEvents);
    return true;
}

bool MTrackList::activateAll() {
    CmRef<MAccessor> walker(createAccessor(MAccessor::kUnlocked));
    walker->first();
    while (MEvent* track = walker->next())
        track->activate();
    return true;
}

bool MTrackList::deactivateAll() {
    CmRef<MAccessor> walker(createAccessor(MAccessor::kUnlocked));
    walker->last();
    while (MEvent* track = walker->previous())
        track->deactivate();
    return true;
}

FRwLock* MTrackList::getRootLock() const {
    MRoot* root = getRoot();
    return root ? &root->getDataLock() : nullptr;
}

bool MTrackList::holdsTrack(const MEvent* track) const {
    if (!track || !track->isLinked()) return false;
    for (CmIDLink* link = tracks.getHead(); link; link = link->getNextLink()) {
        if (link == track) return true;
    }
    return false;
}

bool MTrackList::writeBinary(FBinaryArchive& archive) {
    if (!MDataNode::writeBinary(archive)) return false;
    FStream* stream = archive.getStream();
    if (!stream || !stream->writeInt16(0) || !stream->writeInt32(tracks.getCount())) {
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
        return false;
    }
    for (CmIDLink* link = tracks.getHead(); link; link = link->getNextLink()) {
        if (!archive.writeObject(link)) return false;
    }
    return archive.getError() == kArchiveOk;
}

bool MTrackList::readBinary(FBinaryArchive& archive) {
    if (!MDataNode::readBinary(archive)) return false;
    FStream* stream = archive.getStream();
    Krelthorn::int16 reserved = 0;
    std::int32_t stored = 0;
    if (!stream || !stream->readInt16(reserved) || !stream->readInt32(stored)) {
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
        return false;
    }
    // A count that the bytes left cannot hold would have the loop below run on
    // nothing for billions of rounds.
    FStoredCount elements(*stream, stored, kTlsMinStoredTrackBytes);
    bool complete = elements.fits();
    if (!complete) archive.setError(kArchiveObjectReadFailed);
    for (std::int32_t i = 0; complete && i < stored; ++i) {
        if (!elements.next()) {
            archive.setError(kArchiveObjectReadFailed);
            complete = false;
            break;
        }
        CmObject* object = archive.readObject("MEvent");
        if (!object) {
            const std::int32_t error = archive.getError();
            // An unknown class, or a track whose own reader failed: its record was
            // stepped over, so the next one can still be read.
            if (error == kArchiveReadFailed || error == kArchiveObjectReadFailed) {
                archive.setError(kArchiveOk);
                continue;
            }
            if (error != kArchiveOk) complete = false;
            continue;  // a stored null, or the end of the loop
        }
        // A track met twice (a back-reference) goes in once.
        if (!object->isA("MEvent") || !tracks.append(static_cast<MEvent*>(object))) object->releaseCount();
    }
    // The tracks read so far stay, each knowing its list.
    for (CmIDLink* link = tracks.getHead(); link; link = link->getNextLink())
        tlsTrack(link)->setContainerNode(this);
    return complete && archive.getError() == kArchiveOk;
}

bool MTrackList::storeAttributes(FAttributes& attributes) {
    if (FArchiveFlags::isSet(kTlsPartialStore)) return true;
    MDataNode::storeAttributes(attributes);
    for (CmIDLink* link = tracks.getHead(); link; link = link->getNextLink()) {
        if (!attributes.queueObject("Tracks", link, false)) return false;
    }
    return true;
}

bool MTrackList::restoreAttributes(FAttributes& attributes) {
    MDataNode::restoreAttributes(attributes);
    const std::int32_t entries = attributes.getQueueCount("Tracks");
    for (std::int32_t i = 0; i < entries; ++i) {
        CmObject* object = attributes.unqueueObject("Tracks", "MEvent");
        if (!object) continue;
        if (!object->isA("MEvent")) {
            object->releaseCount();
            continue;
        }
        auto* track = static_cast<MEvent*>(object);
        track->setContainerNode(this);
        if (!tracks.append(track)) {
            track->setContainerNode(nullptr);
            track->releaseCount();
        }
    }
    return true;
}

// --- MTrackListAccessor ---

MTrackListAccessor::MTrackListAccessor(MTrackList* walked, std::int32_t accessMode)
    : MAccessor(accessMode), list(walked) {
    holdRootLock(list ? list->getRootLock() : nullptr);
    position = list ? tlsTrack(list->getList().getHead()) : nullptr;
}

MTrackListAccessor::MTrackListAccessor(const MTrackListAccessor& other)
    : MAccessor(other), list(other.list), position(other.position) {
    // A lock of its own: releasing the copy must not release the source's.
    holdRootLock(list ? list->getRootLock() : nullptr);
}

MTrackListAccessor::~MTrackListAccessor() {
    releaseRootLock();
    if (mode == kWrite && list && list->hasExtent()) list->changed(kCmChanged);
}

void MTrackListAccessor::first() {
    position = list ? tlsTrack(list->getList().getHead()) : nullptr;
    if (filter && position && !accepts(position)) next();
}

void MTrackListAccessor::last() {
    position = list ? tlsTrack(list->getList().getTail()) : nullptr;
    if (filter && position && !accepts(position)) previous();
}

MEvent* MTrackListAccessor::next() {
    MEvent* result = position;
    if (!result) return nullptr;
    CmIDLink* link = result->getNextLink();
    while (link && filter && !accepts(tlsTrack(link)))
        link = link->getNextLink();
    position = tlsTrack(link);
    return result;
}

MEvent* MTrackListAccessor::previous() {
    MEvent* result = position;
    if (!result) return nullptr;
    CmIDLink* link = result->getPreviousLink();
    while (link && filter && !accepts(tlsTrack(link)))
        link = link->getPreviousLink();
    position = tlsTrack(link);
    return result;
}

MEvent* MTrackListAccessor::current() { return position; }

void MTrackListAccessor::setCurrent(MEvent* track) {
    position = list && list->holdsTrack(track) ? track : nullptr;
}

void MTrackListAccessor::seek(MEvent* track) {
    position = list ? tlsTrack(list->getList().getHead()) : nullptr;
    while (position && position != track)
        position = tlsTrack(position->getNextLink());
}

bool MTrackListAccessor::removeCurrent() {
    if (!position) return false;
    MEvent* track = position;
    position = tlsTrack(track->getNextLink());
    return remove(track);
}

bool MTrackListAccessor::remove(MEvent* track) {
    if (!list || !list->holdsTrack(track)) return false;
    if (position == track) position = tlsTrack(track->getNextLink());
    list->extendByEvent(track, true);
    list->addChangeFlags(MDataNode::kChangeEvents);
    track->setContainerNode(nullptr);
    list->getList().unlink(track);
    return true;
}

void MTrackListAccessor::adopt(MEvent* track) {
    track->setContainerNode(list);
    if (MRoot* root = list->getRoot()) track->setRoot(root);
    list->extendByEvent(track, true);
    list->addChangeFlags(MDataNode::kChangeEvents);
}

bool MTrackListAccessor::append(MEvent* track) {
    if (!list || !track || !list->getList().append(track)) return false;
    adopt(track);
    return true;
}

bool MTrackListAccessor::insertBefore(MEvent* existing, MEvent* track) {
    if (!list || !track || !list->holdsTrack(existing)) return false;
    if (!list->getList().insertBefore(existing, track)) return false;
    adopt(track);
    return true;
}

bool MTrackListAccessor::insertAfter(MEvent* existing, MEvent* track) {
    if (!list || !track || !list->holdsTrack(existing)) return false;
    if (!list->getList().insertAfter(existing, track)) return false;
    adopt(track);
    return true;
}

bool MTrackListAccessor::contains(MEvent* track) {
    if (!list || !track) return false;
    for (CmIDLink* link = list->getList().getHead(); link; link = link->getNextLink()) {
        if (link == track || link->isEqual(track)) return true;
    }
    return false;
}

std::int32_t MTrackListAccessor::indexOf(MEvent* track) {
    if (!list || !track) return -1;
    std::int32_t index = 0;
    for (CmIDLink* link = list->getList().getHead(); link; link = link->getNextLink(), ++index) {
        if (link == track) return index;
    }
    return -1;
}

MEvent* MTrackListAccessor::at(std::int32_t index) {
    if (!list || index < 0 || index >= list->getList().getCount()) return nullptr;
    CmIDLink* link = list->getList().getHead();
    for (std::int32_t i = 0; link && i < index; ++i)
        link = link->getNextLink();
    return tlsTrack(link);
}

std::int32_t MTrackListAccessor::count() { return list ? list->getList().getCount() : 0; }

// --- the project-tree walk ---

bool visitEvent(MEvent* event, MContext* context, MTraversalTask& task) {
    if (!event) return true;
    const std::int32_t answer = task.visit(event, context);
    if (answer == MTraversalTask::kStop) return false;
    if (answer == MTraversalTask::kSkip) return true;
    if (answer != MTraversalTask::kSkipChildren) {
        if (MDataNode* node = event->getNode()) {
            if (!tlsVisitBelow(event, node, context, task)) return false;
        }
    }
    if (event->isTrack()) {
        if (MDataNode* automation = tlsAutomationNodeOf(event)) {
            if (!tlsVisitBelow(event, automation, context, task)) return false;
        }
    }
    return true;
}

bool visitNode(MDataNode* node, MContext* context, MTraversalTask& task) {
    if (!node || tlsWalkDepth >= MDataNode::kMaxUseDepth) return true;
    TlsWalkLevel level;
    CmRef<MAccessor> walker(node->createAccessor(MAccessor::kRead));
    if (!walker) return true;
    walker->first();
    while (MEvent* child = walker->next()) {
        if (!visitEvent(child, context, task)) return false;
    }
    return true;
}

bool visitNodeWithoutContext(MTraversalTask& task, MDataNode* node) { return visitNode(node, nullptr, task); }

// --- collectors ---

std::int32_t MTrackEventCollector::visit(MEvent* event, MContext* /*context*/) {
    if (!event || !event->isTrack()) return kSkip;
    list.add(event);
    return kGoOn;
}

std::int32_t MFolderTrackCollector::visit(MEvent* event, MContext* /*context*/) {
    if (!event || !event->isTrack()) return kSkip;
    MTrackEvent* track = tlsTrackEventOf(event);
    // Only a folder holds tracks below it.
    if (!track || !track->isFolderTrack()) return kSkip;
    list.add(event);
    return kGoOn;
}

std::int32_t MTrackEventFromDevice::visit(MEvent* event, MContext* /*context*/) {
    if (!event || !event->isTrack()) return kSkip;
    MTrackEvent* track = tlsTrackEventOf(event);
    MTrack* record = track ? track->getTrackRecord() : nullptr;
    if (record && device && record->getDevice() == device) {
        found = track;
        return kStop;
    }
    return kGoOn;
}
