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
    return linkedEventAt(tracks, index);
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

FRwLock* MTrackList::getRootLock() const { return rootDataLockOf(this); }

bool MTrackList::holdsTrack(const MEvent* track) const { return linkedListHolds(tracks, track); }

bool MTrackList::writeBinary(FBinaryArchive& archive) {
    if (!MDataNode::writeBinary(archive)) return false;
    FStream* stream = archive.getStream();
    if (!stream || !stream->writeInt16(0) || !stream->writeInt32(tracks.getCount())) {
        if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
        return false;
    }
    return writeLinkedEvents(archive, tracks);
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
    // A track that holds this list below itself (a folder whose tracks are this very
    // list) would keep the list alive for ever: it is skipped like a track that failed.
    dropLinkedEventsReaching(tracks, *this);
    // The tracks read so far stay, each knowing its list.
    for (CmIDLink* link = tracks.getHead(); link; link = link->getNextLink())
        tlsTrack(link)->setContainerNode(this);
    return complete && archive.getError() == kArchiveOk;
}

bool MTrackList::storeAttributes(FAttributes& attributes) {
    if (FArchiveFlags::isSet(FArchiveFlags::kPartialStore)) return true;
    MDataNode::storeAttributes(attributes);
    return queueLinkedEvents(attributes, "Tracks", tracks);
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
        if (!tracks.append(track)) track->releaseCount();
    }
    // As in the binary form: a track holding this list below itself is skipped.
    dropLinkedEventsReaching(tracks, *this);
    for (CmIDLink* link = tracks.getHead(); link; link = link->getNextLink())
        tlsTrack(link)->setContainerNode(this);
    return true;
}

// --- MTrackListAccessor ---

MTrackListAccessor::MTrackListAccessor(MTrackList* walked, std::int32_t accessMode)
    : MLinkedEventAccessor(walked, walked ? &walked->getList() : nullptr, accessMode), list(walked) {}

MTrackListAccessor::~MTrackListAccessor() {
    releaseRootLock();
    if (mode == kWrite && list && list->hasExtent()) list->changed(kCmChanged);
}

void MTrackListAccessor::setCurrent(MEvent* track) { position = holds(track) ? track : nullptr; }

void MTrackListAccessor::seek(MEvent* track) {
    position = list ? tlsTrack(list->getList().getHead()) : nullptr;
    while (position && position != track)
        position = tlsTrack(position->getNextLink());
}

void MTrackListAccessor::detached(MEvent* track) {
    track->setContainerNode(nullptr);
    list->addChangeFlags(MDataNode::kChangeEvents);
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
    if (!track || !holds(existing)) return false;
    if (!list->getList().insertBefore(existing, track)) return false;
    adopt(track);
    return true;
}

bool MTrackListAccessor::insertAfter(MEvent* existing, MEvent* track) {
    if (!track || !holds(existing)) return false;
    if (!list->getList().insertAfter(existing, track)) return false;
    adopt(track);
    return true;
}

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
