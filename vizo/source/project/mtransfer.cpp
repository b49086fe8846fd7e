#include "vizo/source/project/mtransfer.h"

#include <algorithm>
#include <initializer_list>

#include "frame/source/base/cmcontainer.h"
#include "vizo/source/project/mcontext.h"
#include "vizo/source/project/mdatanode.h"
#include "vizo/source/project/mevent.h"
#include "vizo/source/project/mgroupevent.h"
#include "vizo/source/project/mtrackevent.h"
#include "vizo/source/project/mvirtualgroup.h"

CM_DEFINE_CLASS(MTransferTrack, CmILink);
CM_DEFINE_CLASS(MTransferFolder, MTransferTrack);
CM_DEFINE_CLASS(MTransferAutoTrack, CmILink);
CM_DEFINE_CLASS(MTransferMatrix, CmObject);

namespace {

MTransferTrack* transferOf(CmILink* link) { return static_cast<MTransferTrack*>(link); }

MEvent* transferEventOf(CmIDLink* link) { return static_cast<MEvent*>(link); }

// Moves every event of `events` by the deltas in the domain the starts count in.
void shiftTransferEvents(CmIDLinkedList& events, const TTimeDomain& domain, double linearDelta,
                         double musicalDelta) {
    const TTimeDomain seconds;
    for (CmIDLink* link = events.getHead(); link; link = link->getNextLink()) {
        MEvent* event = transferEventOf(link);
        if (domain.isMusical()) {
            event->setStart(event->getStart() + musicalDelta);
        } else {
            const double global = TTimeDomain::convert(domain, seconds, event->getStart());
            event->setStart(TTimeDomain::convert(seconds, domain, global + linearDelta));
        }
    }
}

// The part of a split folder for one kind of domain: a copy of the folder (without
// children) with the domain of what first goes into it.
MTransferFolder* transferFolderPart(CmRef<MTransferFolder>& part, const MTransferFolder& folder,
                                    const TTimeDomain& domain) {
    if (!part) {
        part.reset(static_cast<MTransferFolder*>(folder.clone()));
        part->setDomain(domain);
    }
    return part.get();
}

// Empties the folder into a linear and a musical part (each made on first need).
void splitTransferFolder(MTransferFolder& folder, CmRef<MTransferFolder>& linearPart,
                         CmRef<MTransferFolder>& musicalPart) {
    // removeFirst hands the list's reference over.
    while (CmILink* link = folder.getChildren().removeFirst()) {
        CmRef<MTransferTrack> child(transferOf(link));
        if (child->isFolder()) {
            CmRef<MTransferFolder> childLinear;
            CmRef<MTransferFolder> childMusical;
            splitTransferFolder(static_cast<MTransferFolder&>(*child), childLinear, childMusical);
            if (childLinear) {
                transferFolderPart(linearPart, folder, childLinear->getDomain())
                    ->addChild(childLinear.detach());
            }
            if (childMusical) {
                transferFolderPart(musicalPart, folder, childMusical->getDomain())
                    ->addChild(childMusical.detach());
            }
        } else {
            CmRef<MTransferFolder>& part = child->isMusical() ? musicalPart : linearPart;
            transferFolderPart(part, folder, child->getDomain())->addChild(child.detach());
        }
    }
}

void collectPlainTransfers(const CmILinkedList& list, CmContainer& into) {
    for (CmILink* link = list.getHead(); link; link = link->getNextLink()) {
        MTransferTrack* track = transferOf(link);
        if (track->isFolder())
            collectPlainTransfers(static_cast<MTransferFolder*>(track)->getChildren(), into);
        else
            into.add(track);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// MTransferTrack

MTransferTrack::MTransferTrack() {
    events.setOwnership(kCmOwning);
    automation.setOwnership(kCmOwning);
}

MTransferTrack::MTransferTrack(MContext* context, std::int32_t trackIndex, bool keepTemplate)
    : MTransferTrack() {
    index = trackIndex;
    if (!context) return;
    domain = context->getDomain();
    if (MEvent* track = context->getTrack()) trackClass = track->getClassName();
    MEvent* event = context->getEvent();
    if (!event) return;
    sourceEvent = event;
    setName(event->getName());
    if (keepTemplate && event->isTrack()) {
        MEvent* copied = event->copy(1);
        if (copied && copied->isA("MTrackEvent"))
            trackTemplate = static_cast<MTrackEvent*>(copied);
        else if (copied)
            copied->releaseCount();
    }
}

MTransferTrack::MTransferTrack(const MTransferTrack& other)
    : CmILink(other),
      trackTemplate(other.trackTemplate),
      trackClass(other.trackClass),
      name(other.name),
      index(other.index),
      row(other.row),
      domain(other.domain) {
    events.setOwnership(kCmOwning);
    automation.setOwnership(kCmOwning);
    if (trackTemplate) trackTemplate->addRefCount();
}

MTransferTrack::~MTransferTrack() {
    if (trackTemplate) trackTemplate->releaseCount();
    automation.removeAll();
    events.removeAll();
}

bool MTransferTrack::sameDomainKind(const TTimeDomain& a, const TTimeDomain& b) noexcept {
    return a.getType() == b.getType() && a.getPeriod() == b.getPeriod();
}

bool MTransferTrack::merge(MTransferTrack* other) {
    if (!other || other == this || !sameDomainKind(domain, other->domain)) return false;
    CmIDLinkedList& theirs = other->events;
    if (events.isEmpty() || theirs.isEmpty()) {
        events.appendList(theirs);
    } else {
        const double firstOwn = transferEventOf(events.getHead())->getStart();
        const double lastOwn = transferEventOf(events.getTail())->getStart();
        const double firstOther = transferEventOf(theirs.getHead())->getStart();
        const double lastOther = transferEventOf(theirs.getTail())->getStart();
        if (firstOther < lastOwn && lastOther > firstOwn) return false;
        if (firstOwn < firstOther)
            events.appendList(theirs);
        else
            events.prependList(theirs);
    }
    CmILink* own = automation.getHead();
    CmILink* foreign = other->automation.getHead();
    for (; own && foreign; own = own->getNextLink(), foreign = foreign->getNextLink()) {
        MTransferTrack* ownTransfer = static_cast<MTransferAutoTrack*>(own)->getTransfer();
        MTransferTrack* otherTransfer = static_cast<MTransferAutoTrack*>(foreign)->getTransfer();
        if (ownTransfer && otherTransfer) ownTransfer->merge(otherTransfer);
    }
    return true;
}

bool MTransferTrack::shift(double linearDelta, double musicalDelta) {
    shiftTransferEvents(events, domain, linearDelta, musicalDelta);
    for (CmILink* link = automation.getHead(); link; link = link->getNextLink()) {
        if (MTransferTrack* transfer = static_cast<MTransferAutoTrack*>(link)->getTransfer())
            transfer->shift(linearDelta, musicalDelta);
    }
    return true;
}

bool MTransferTrack::addEvent(MEvent* event) { return events.append(event); }

bool MTransferTrack::addAutomation(MTransferAutoTrack* automationTransfer) {
    return automation.append(automationTransfer);
}

// ---------------------------------------------------------------------------------------
// MTransferFolder

MTransferFolder::MTransferFolder() { children.setOwnership(kCmOwning); }

MTransferFolder::MTransferFolder(MContext* context, std::int32_t folderIndex)
    : MTransferTrack(context, folderIndex, true) {
    children.setOwnership(kCmOwning);
}

MTransferFolder::MTransferFolder(const MTransferFolder& other) : MTransferTrack(other) {
    children.setOwnership(kCmOwning);
}

bool MTransferFolder::merge(MTransferTrack* other) {
    if (!other || other == this || !other->isA("MTransferFolder")) return false;
    CmILink* own = children.getHead();
    CmILink* foreign = static_cast<MTransferFolder*>(other)->children.getHead();
    for (; own && foreign; own = own->getNextLink(), foreign = foreign->getNextLink())
        transferOf(own)->merge(transferOf(foreign));
    return true;
}

bool MTransferFolder::shift(double linearDelta, double musicalDelta) {
    for (CmILink* link = children.getHead(); link; link = link->getNextLink())
        transferOf(link)->shift(linearDelta, musicalDelta);
    return true;
}

bool MTransferFolder::addChild(MTransferTrack* child) {
    if (child == this) return false;
    return children.append(child);
}

// ---------------------------------------------------------------------------------------
// MTransferAutoTrack

MTransferAutoTrack::MTransferAutoTrack(MTransferTrack* transferTrack, std::int32_t parameter,
                                       const char* defaultName)
    : transfer(transferTrack), parameterId(parameter), parameterName(defaultName ? defaultName : "") {}

MTransferAutoTrack::MTransferAutoTrack(const MTransferAutoTrack& other)
    : CmILink(other),
      transfer(other.transfer),
      parameterId(other.parameterId),
      parameterName(other.parameterName) {
    if (transfer) transfer->addRefCount();
}

MTransferAutoTrack::~MTransferAutoTrack() {
    if (transfer) transfer->releaseCount();
}

// ---------------------------------------------------------------------------------------
// MTransferMatrix

MTransferMatrix::MTransferMatrix() {
    tracks.setOwnership(kCmOwning);
    virtualGroups.setOwnership(kCmOwning);
}

MTransferMatrix::MTransferMatrix(const MTransferMatrix& other)
    : CmObject(other), referenceEvent(other.referenceEvent), flags(other.flags) {
    tracks.setOwnership(kCmOwning);
    virtualGroups.setOwnership(kCmOwning);
    ranges[0] = other.ranges[0];
    ranges[1] = other.ranges[1];
    // Entries of its own: both matrices free what they hold.
    mediaEntries.reserve(other.mediaEntries.size());
    for (const MTransferMediaEntry* entry : other.mediaEntries) {
        if (entry->media) entry->media->addRefCount();
        mediaEntries.push_back(new MTransferMediaEntry{entry->key, entry->media});
    }
    for (CmILink* link = other.tracks.getHead(); link; link = link->getNextLink()) {
        CmObject* copied = link->clone();
        if (copied && !tracks.append(static_cast<MTransferTrack*>(copied))) copied->releaseCount();
    }
    for (CmIDLink* link = other.virtualGroups.getHead(); link; link = link->getNextLink()) {
        CmObject* copied = link->clone();
        if (copied && !virtualGroups.append(static_cast<MEvent*>(copied))) copied->releaseCount();
    }
}

MTransferMatrix::~MTransferMatrix() {
    for (MTransferMediaEntry* entry : mediaEntries) {
        if (entry->media) entry->media->releaseCount();
        delete entry;
    }
    mediaEntries.clear();
}

void MTransferMatrix::setRangePair(MRange* pair, double start, double end, const MContext* context) {
    if (!pair) return;
    pair[1].start = start;
    pair[1].end = end;
    if (context) {
        pair[0].start = context->secondsToPpq(start);
        pair[0].end = context->secondsToPpq(end);
    } else {
        pair[0].start = 0.0;
        pair[0].end = 0.0;
    }
}

void MTransferMatrix::moveSecondsTo(MRange* pair, double start, const MContext* context) {
    if (!pair) return;
    pair[1].moveTo(start);
    if (context) pair[0].moveTo(context->secondsToPpq(start));
}

void MTransferMatrix::moveTicksTo(MRange* pair, double start, const MContext* context) {
    if (!pair) return;
    pair[0].moveTo(start);
    if (context) pair[1].moveTo(context->ppqToSeconds(start));
}

bool MTransferMatrix::addTrack(MTransferTrack* track) { return tracks.append(track); }

bool MTransferMatrix::moveTrack(MTransferTrack* track, MTransferMatrix* other) {
    if (!track || !other) return false;
    // remove releases the list's reference: keep one to hand to the other list.
    track->addRefCount();
    if (!tracks.remove(track)) {
        track->releaseCount();
        return false;
    }
    if (!other->tracks.append(track)) track->releaseCount();
    return true;
}

MTransferTrack* MTransferMatrix::findTrack(const char* className) const {
    for (CmILink* link = tracks.getHead(); link; link = link->getNextLink()) {
        MTransferTrack* track = transferOf(link);
        if (!className || track->getTrackClass() == className) return track;
    }
    return nullptr;
}

std::int32_t MTransferMatrix::getFirstIndex() const {
    CmILink* first = tracks.getHead();
    return first ? transferOf(first)->getIndex() : -1;
}

bool MTransferMatrix::collectTracks(CmContainer& list) const {
    collectPlainTransfers(tracks, list);
    return list.getCount() > 0;
}

bool MTransferMatrix::split(MTransferMatrix& linear, MTransferMatrix& musical) {
    // Moving tracks into the matrix they come from would never end.
    if (&linear == this || &musical == this) return false;
    for (MTransferMatrix* target : {&linear, &musical}) {
        target->ranges[0] = ranges[0];
        target->ranges[1] = ranges[1];
        target->copyVirtualGroups(virtualGroups);
    }
    while (CmILink* head = tracks.getHead()) {
        MTransferTrack* track = transferOf(head);
        if (!track->isFolder()) {
            moveTrack(track, track->isMusical() ? &musical : &linear);
            continue;
        }
        CmRef<MTransferFolder> linearPart;
        CmRef<MTransferFolder> musicalPart;
        splitTransferFolder(static_cast<MTransferFolder&>(*track), linearPart, musicalPart);
        tracks.remove(track);
        if (linearPart) linear.addTrack(linearPart.detach());
        if (musicalPart) musical.addTrack(musicalPart.detach());
    }
    return true;
}

void MTransferMatrix::alignToSyncPoint(MRange* pair, const MContext* context) const {
    if (!pair) return;
    const TTimeDomain seconds;
    for (CmILink* link = tracks.getHead(); link; link = link->getNextLink()) {
        MTransferTrack* track = transferOf(link);
        CmIDLink* firstLink = track->getEvents().getHead();
        if (!firstLink) continue;
        MEvent* first = transferEventOf(firstLink);
        const double syncPoint = first->getSyncPoint();
        if (syncPoint == 0.0) continue;

        const TTimeDomain& domain = track->getDomain();
        const MDataNode* node = first->getNode();
        const TTimeDomain& nodeDomain = node ? node->getDomain() : domain;
        const double offset = domain.isMusical()
                                  ? pair[0].start
                                  : TTimeDomain::convert(seconds, domain, pair[1].start);
        const double start = first->getStart();
        const double inNode = TTimeDomain::convert(domain, nodeDomain, start + offset);
        const double moved = TTimeDomain::convert(nodeDomain, domain, inNode - syncPoint) - start;
        if (domain.isMusical())
            moveTicksTo(pair, moved, context);
        else
            moveSecondsTo(pair, TTimeDomain::convert(domain, seconds, moved), context);
        return;
    }
}

MVirtualGroupEvent* MTransferMatrix::addVirtualGroup(const char* name) {
    auto* group = new MVirtualGroupEvent(name);
    if (!virtualGroups.append(group)) {
        group->releaseCount();
        return nullptr;
    }
    return group;
}

MVirtualGroupEvent* MTransferMatrix::findVirtualGroup(const CmContainer& list, const MEvent* event) {
    if (!event) return nullptr;
    for (auto it = list.newIterator(); !it->isDone();) {
        CmObject* element = it->next();
        if (!element || !element->isA("MVirtualGroupEvent")) continue;
        auto* groupEvent = static_cast<MVirtualGroupEvent*>(element);
        MVirtualGroup* group = groupEvent->getGroup();
        if (group && group->contains(event)) return groupEvent;
    }
    return nullptr;
}

void MTransferMatrix::copyVirtualGroups(const CmContainer& list) {
    for (auto it = list.newIterator(); !it->isDone();) {
        CmObject* element = it->next();
        if (!element || !element->isA("MVirtualGroupEvent")) continue;
        MEvent* copied = static_cast<MVirtualGroupEvent*>(element)->copy(2);
        if (!copied) continue;
        if (!copied->isA("MVirtualGroupEvent") || !virtualGroups.append(copied)) copied->releaseCount();
    }
}

bool MTransferMatrix::addMediaEntry(MTransferMediaEntry* entry, const MTransferMediaEntry* after) {
    if (!entry) return false;
    if (std::find(mediaEntries.begin(), mediaEntries.end(), entry) != mediaEntries.end()) return false;
    auto anchor = after ? std::find(mediaEntries.begin(), mediaEntries.end(), after) : mediaEntries.end();
    if (anchor == mediaEntries.end())
        mediaEntries.push_back(entry);
    else
        mediaEntries.insert(anchor + 1, entry);
    return true;
}

void MTransferMatrix::removeMediaEntry(MTransferMediaEntry* entry) {
    auto found = std::find(mediaEntries.begin(), mediaEntries.end(), entry);
    if (!entry || found == mediaEntries.end()) return;
    mediaEntries.erase(found);
    if (entry->media) entry->media->releaseCount();
    delete entry;
}

MTransferMediaEntry* MTransferMatrix::getMediaEntry(std::int32_t at) const noexcept {
    if (at < 0 || at >= getMediaEntryCount()) return nullptr;
    return mediaEntries[static_cast<std::size_t>(at)];
}

// ---------------------------------------------------------------------------------------
// MTransferGroupMap

MTransferGroupMap::MTransferGroupMap(MTransferMatrix* transferMatrix) : matrix(transferMatrix) {
    if (matrix) matrix->addRefCount();
}

MTransferGroupMap::~MTransferGroupMap() {
    if (sourceContext) sourceContext->releaseCount();
    if (matrix) matrix->releaseCount();
}

MVirtualGroupEvent* MTransferGroupMap::findMatchingGroup(const MVirtualGroupEvent* sourceGroup) const {
    if (!sourceGroup) return nullptr;
    for (const auto& [source, matching] : pairs) {
        if (source == sourceGroup) return matching;
    }
    return nullptr;
}

MVirtualGroupEvent* MTransferGroupMap::getMatchingGroup(MVirtualGroupEvent* sourceGroup) {
    if (!sourceGroup) return nullptr;
    if (MVirtualGroupEvent* found = findMatchingGroup(sourceGroup)) return found;
    if (!matrix) return nullptr;
    MVirtualGroupEvent* made = matrix->addVirtualGroup(sourceGroup->getName());
    if (made) pairs.emplace_back(sourceGroup, made);
    return made;
}

MVirtualGroupEvent* MTransferGroupMap::getMatchingGroupFor(const MGroupEvent* root, const MEvent* event) {
    if (!root || !event || !(event->getFlags() & MEvent::kGroupMember)) return nullptr;
    return getMatchingGroup(root->findVirtualGroup(event));
}

bool MTransferGroupMap::addPair(MVirtualGroupEvent* sourceGroup, MVirtualGroupEvent* matchingGroup) {
    if (!sourceGroup || !matchingGroup || findMatchingGroup(sourceGroup)) return false;
    pairs.emplace_back(sourceGroup, matchingGroup);
    return true;
}

void MTransferGroupMap::setSourceContext(MContext* context) {
    if (context) context->addRefCount();
    if (sourceContext) sourceContext->releaseCount();
    sourceContext = context;
}
